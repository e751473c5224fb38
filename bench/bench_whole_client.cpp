// The whole client under live traffic: the real store with the process's
// crash reporter and note registry, the desktop notification service on a
// private session bus answered by a small daemon that timestamps each Notify
// (bench_notify_daemon), and the screens (tray panel and main window,
// offscreen), against the loopback office service in a process of its own
// (this program again) holding 200, 2,000 and 20,000 active signals on a
// member computer. The resident memory is this process's alone; for the
// growth from one size to another, run each size in a process of its own
// (--size), as the first size also pays for what any client loads once.
//
// For each size, with the main window closed and then shown: signal.created
// for the computer's member at a steady rate (20 a second), in a burst, and
// in a long series at the same rate (1,200) that fills the member's own
// queue; printed in the same run: frame sent -> Notify at the daemon (p50,
// p99; for the steady series also the p50 of its first and last third,
// which part when a backlog builds), the main thread's CPU time per signal
// (its idle rate taken off), the client's resident memory, and as the unit
// one bare QJsonDocument::fromJson of the frame. For the long series also
// the anonymous memory (RssAnon) and the allocated heap it added per
// signal, while its signals are in the queue and once they have ended (as
// the client left it, nothing trimmed by the bench), not counting the frames
// the bench made for the series.
//
//   bench_whole_client [--size N] [--steady N] [--burst N] [--own N]
//                      [--rate per second] [--window closed|shown|both]
//
// Runs itself inside a private session bus (dbus-run-session) with a
// throw-away home folder, on the offscreen platform unless QT_QPA_PLATFORM
// says otherwise.

#include "bench_support.h"
#include "support/fake_token_store.h"
#include "support/test_env.h"

#include "office_peer.h"
#include "peer_socket.h"
#include "test_certificates.h"

#include "crash/crash_reporter.h"
#include "platform/clock.h"
#include "platform/memory_release.h"
#include "platform/testing/memory_user_defaults.h"
#include "server/app_check.h"
#include "shell/tray_controller.h"
#include "shell/window_presenters.h"
#include "store/app_store.h"
#include "store/crash_reporting.h"
#include "store/notification_service.h"
#include "update/desktop_update_service.h"
#include "views/repaint_pacer.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSocketNotifier>
#include <QSslCertificate>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <pthread.h>
#include <string>
#include <sys/prctl.h>
#include <unistd.h>
#include <vector>

using namespace qbk;
using namespace qbk::test;

namespace {

const QString kMember = QStringLiteral("mem-00001");

qint64 nowNs(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

qint64 monotonicNs() { return nowNs(CLOCK_MONOTONIC); }

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(double(v.size()) * p))];
}

// Runs the main event loop until `done` holds or `timeoutMs` passed.
bool runUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    // A wake-up now and then, so that the time limit is seen.
    QTimer wake;
    wake.start(50);
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// The generated office with exactly `active` open signals; this computer
// is the member computer of mem-00001.
QJsonObject officeWith(int active)
{
    return bench::officeWithActiveSignals(
        active, QJsonObject{{"id", "dev-12ab"}, {"kind", "desktop_mac"}, {"memberId", kMember}});
}

QJsonObject benchSignal(const QString &id, int i)
{
    return QJsonObject{
        {"id", id},
        {"roomId", QStringLiteral("room-%1").arg(i % 100, 4, 10, QLatin1Char('0'))},
        {"typeId", QStringLiteral("type-%1").arg(i % 8)},
        {"status", "waiting"},
        {"createdAt", QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)},
        {"requesterId", "mem-00002"},
        {"providerId", kMember},
        {"note", QStringLiteral("Patient %1 is seated in the left chair, chart on the desk").arg(i)},
    };
}

QByteArray frameOf(const char *type, const QJsonObject &signal)
{
    return PeerSocket::officeEventMessage(QString::fromLatin1(type), signal);
}

struct Series {
    int sent = 0;
    int arrived = 0;
    std::vector<double> latenciesMs; // in sending order, arrived ones only
    double wallMs = 0;
    double mainCpuMs = 0;
};

// ---- the office service, a process of its own ---------------------------------

// The loopback office service with the office of `active` signals, in this
// program run as a second process, so that neither the client's main thread
// nor its memory carry any of it. It reads commands, one a line, from
// standard input and answers on standard output:
//   open                      -> "open <live sockets>"
//   series <ms apart> <timeout ms> <n>, then n lines "<signal id> <frame>"
//                             -> sends the frames (all at once when 0 ms
//                                apart), waits for the daemon's Notify of
//                                each, "done <sent> <arrived> <wall ns>
//                                <latency ns>..." (arrived ones, in order)
//   send <n>, then n lines "<frame>" -> sends them, "sent"
class OfficeService {
public:
    OfficeService(int active, const QString &notifyLog)
        : m_notifyLog(notifyLog), m_input(STDIN_FILENO, QSocketNotifier::Read)
    {
        m_peer.setSnapshot(officeWith(active));
        m_socket.setAnswerPings(true);
        QObject::connect(&m_input, &QSocketNotifier::activated, &m_peer, [this] { read(); });
    }
    OfficePeer &peer() { return m_peer; }

private:
    void say(const QByteArray &line)
    {
        std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
    void read()
    {
        char chunk[65536];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n <= 0) {
            QCoreApplication::quit();
            return;
        }
        m_pending.append(chunk, qsizetype(n));
        qsizetype end;
        while ((end = m_pending.indexOf('\n')) >= 0) {
            const QByteArray line = m_pending.left(end);
            m_pending.remove(0, end + 1);
            take(line);
        }
    }
    void take(const QByteArray &line)
    {
        if (m_expect > 0) {
            if (m_sending) {
                m_socket.sendText(line);
            } else {
                const qsizetype space = line.indexOf(' ');
                m_ids.append(QString::fromUtf8(line.left(space)));
                m_frames.append(line.mid(space + 1));
            }
            if (--m_expect == 0) {
                if (m_sending)
                    say("sent");
                else
                    startSeries();
            }
            return;
        }
        const QList<QByteArray> words = line.split(' ');
        if (words.value(0) == "open") {
            say("open " + QByteArray::number(m_socket.openCount()));
        } else if (words.value(0) == "series" && words.size() == 4) {
            m_interval = words.at(1).toInt();
            m_timeout = words.at(2).toInt();
            m_expect = words.at(3).toInt();
            m_sending = false;
            m_ids.clear();
            m_frames.clear();
        } else if (words.value(0) == "send" && words.size() == 2) {
            m_expect = words.at(1).toInt();
            m_sending = true;
            if (m_expect == 0)
                say("sent");
        }
    }

    void startSeries()
    {
        auto r = std::make_shared<Running>();
        for (int i = 0; i < m_ids.size(); ++i)
            r->indexOf.insert(QStringLiteral("quillbrook.signal.") + m_ids.at(i), i);
        r->sentAt.assign(size_t(m_ids.size()), 0);
        r->notifiedAt.assign(size_t(m_ids.size()), 0);
        r->log.setFileName(m_notifyLog);
        if (!r->log.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read the daemon's log\n");
            std::exit(1);
        }
        r->log.seek(r->log.size());
        r->startWall = monotonicNs();
        r->elapsed.start();
        const QList<QByteArray> frames = m_frames;
        auto sendOne = [r, frames, this] {
            m_socket.sendText(frames.at(r->next));
            r->sentAt[size_t(r->next)] = monotonicNs();
            ++r->next;
        };
        if (m_interval <= 0) {
            while (r->next < frames.size())
                sendOne();
        } else {
            r->sender.setTimerType(Qt::PreciseTimer);
            r->sender.setInterval(m_interval);
            QObject::connect(&r->sender, &QTimer::timeout, &m_peer, [r, frames, sendOne] {
                if (r->next < frames.size())
                    sendOne();
                if (r->next >= frames.size())
                    r->sender.stop();
            });
            sendOne();
            r->sender.start();
        }
        r->poll.setInterval(2);
        const int timeout = m_timeout;
        QObject::connect(&r->poll, &QTimer::timeout, &m_peer, [r, this, timeout] {
            r->pending += r->log.readAll();
            qsizetype end;
            while ((end = r->pending.indexOf('\n')) >= 0) {
                const QByteArray line = r->pending.left(end);
                r->pending.remove(0, end + 1);
                const qsizetype space = line.indexOf(' ');
                const auto hit = r->indexOf.constFind(QString::fromUtf8(line.mid(space + 1)));
                if (space < 0 || hit == r->indexOf.constEnd() || r->notifiedAt[size_t(*hit)])
                    continue;
                r->notifiedAt[size_t(*hit)] = line.left(space).toLongLong();
                ++r->arrived;
                r->endWall = monotonicNs();
            }
            const bool all = r->arrived == int(r->notifiedAt.size());
            if (!all && r->elapsed.elapsed() < timeout)
                return;
            r->poll.stop();
            r->sender.stop();
            QByteArray done = "done " + QByteArray::number(r->next) + ' ' + QByteArray::number(r->arrived) + ' '
                + QByteArray::number((all ? r->endWall : monotonicNs()) - r->startWall);
            for (size_t i = 0; i < r->notifiedAt.size(); ++i)
                if (r->notifiedAt[i] && r->sentAt[i])
                    done += ' ' + QByteArray::number(r->notifiedAt[i] - r->sentAt[i]);
            say(done);
            // The timers' connections hold `r`: let them go once this call is over.
            QMetaObject::invokeMethod(
                &m_peer,
                [r] {
                    r->poll.disconnect();
                    r->sender.disconnect();
                },
                Qt::QueuedConnection);
        });
        r->poll.start();
    }

    struct Running {
        QHash<QString, int> indexOf; // "quillbrook.signal.<id>" -> index
        std::vector<qint64> sentAt;
        std::vector<qint64> notifiedAt;
        int next = 0;
        int arrived = 0;
        qint64 startWall = 0;
        qint64 endWall = 0;
        QFile log;
        QByteArray pending;
        QTimer sender;
        QTimer poll;
        QElapsedTimer elapsed;
    };

    QString m_notifyLog;
    OfficePeer m_peer;
    PeerSocket m_socket{&m_peer, Clock::shared()};
    QSocketNotifier m_input;
    QByteArray m_pending;
    int m_expect = 0;
    bool m_sending = false;
    int m_interval = 0;
    int m_timeout = 0;
    QStringList m_ids;
    QList<QByteArray> m_frames;
};

// bench_whole_client --serve <active> <root certificate file> <daemon log>
int serve(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    OfficeService service(args.value(2).toInt(), args.value(4));
    QFile root(args.value(3));
    if (!root.open(QIODevice::WriteOnly) || root.write(TestCertificates::shared().root().toPem()) < 0)
        return 1;
    root.close();
    std::printf("url %s\n", service.peer().baseUrl().toEncoded().constData());
    std::fflush(stdout);
    return app.exec();
}

// The client's end of the office service process.
class ServiceProcess {
public:
    ServiceProcess(int active, const QString &notifyLog)
    {
        m_root = QDir(qEnvironmentVariable("XDG_RUNTIME_DIR")).filePath("root.pem");
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
        m_process.start(QCoreApplication::applicationFilePath(),
                        {"--serve", QString::number(active), m_root, notifyLog});
        const QByteArray first = line(120000);
        if (!first.startsWith("url ")) {
            std::fprintf(stderr, "the office service did not start\n");
            std::exit(1);
        }
        m_url = QUrl::fromEncoded(first.mid(4));
    }
    ~ServiceProcess()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
    }
    QUrl baseUrl() const { return m_url; }
    QList<QSslCertificate> caCertificates() const { return QSslCertificate::fromPath(m_root); }
    int openSockets()
    {
        write("open");
        return line(10000).mid(5).toInt();
    }
    void sendAll(const QList<QByteArray> &frames)
    {
        QByteArray out = "send " + QByteArray::number(frames.size()) + '\n';
        for (const QByteArray &f : frames)
            out += f + '\n';
        m_process.write(out);
        line(60000);
    }
    // The main thread runs its event loop meanwhile; its CPU time counts
    // from the command to the answer.
    Series run(const QList<QByteArray> &frames, const QStringList &ids, int intervalMs, int timeoutMs,
               clockid_t mainCpu)
    {
        QByteArray out = "series " + QByteArray::number(intervalMs) + ' ' + QByteArray::number(timeoutMs) + ' '
            + QByteArray::number(frames.size()) + '\n';
        for (qsizetype i = 0; i < frames.size(); ++i)
            out += ids.at(i).toUtf8() + ' ' + frames.at(i) + '\n';
        const qint64 cpu = nowNs(mainCpu);
        m_process.write(out);
        const QList<QByteArray> words = line(timeoutMs + 30000).split(' ');
        Series s;
        s.mainCpuMs = double(nowNs(mainCpu) - cpu) / 1e6;
        if (words.value(0) != "done" || words.size() < 4) {
            std::fprintf(stderr, "the office service did not answer the series\n");
            std::exit(1);
        }
        s.sent = words.at(1).toInt();
        s.arrived = words.at(2).toInt();
        s.wallMs = double(words.at(3).toLongLong()) / 1e6;
        for (qsizetype i = 4; i < words.size(); ++i)
            s.latenciesMs.push_back(double(words.at(i).toLongLong()) / 1e6);
        return s;
    }

private:
    void write(const QByteArray &text) { m_process.write(text + '\n'); }
    QByteArray line(int timeoutMs)
    {
        runUntil([this] { return m_process.canReadLine() || m_process.state() == QProcess::NotRunning; }, timeoutMs);
        return m_process.readLine().trimmed();
    }

    QProcess m_process;
    QString m_root;
    QUrl m_url;
};

struct Options {
    int only = 0;
    int steady = 100;
    int burst = 100;
    int own = 1200; // the long series into the member's own queue; 0: none
    int rate = 20;
    int timeoutMs = 180000;
    bool closed = true; // series with the main window closed
    bool shown = true; // and shown
};

// The main thread's CPU time per second while the client idles.
double idleCpuMsPerSecond(clockid_t mainCpu)
{
    const qint64 cpu = nowNs(mainCpu);
    const qint64 wall = monotonicNs();
    QElapsedTimer t;
    t.start();
    runUntil([&] { return t.elapsed() >= 2000; }, 3000);
    return double(nowNs(mainCpu) - cpu) / 1e6 / (double(monotonicNs() - wall) / 1e9);
}

void printSeries(const char *label, const Series &s, double idleMsPerSecond)
{
    const double net = std::max(0.0, s.mainCpuMs - idleMsPerSecond * s.wallMs / 1000.0);
    std::printf("    %-7s %3d/%-3d arrived  p50 %8.2f ms  p99 %8.2f ms", label, s.arrived, s.sent,
                percentile(s.latenciesMs, 0.5), percentile(s.latenciesMs, 0.99));
    if (std::string(label) != "burst" && s.latenciesMs.size() >= 6) {
        const size_t third = s.latenciesMs.size() / 3;
        std::vector<double> first(s.latenciesMs.begin(), s.latenciesMs.begin() + long(third));
        std::vector<double> last(s.latenciesMs.end() - long(third), s.latenciesMs.end());
        std::printf("  (first third p50 %.2f, last third p50 %.2f)", percentile(first, 0.5), percentile(last, 0.5));
    }
    std::printf("  main thread %7.3f ms/signal  over %.0f ms\n", s.sent ? net / s.sent : 0.0, s.wallMs);
    std::fflush(stdout);
}

// The machine's load average, as /proc/loadavg gives it.
QByteArray loadAverage()
{
    QFile load(QStringLiteral("/proc/loadavg"));
    return load.open(QIODevice::ReadOnly) ? load.readAll().trimmed() : QByteArray("unknown");
}

void runSize(int active, const Options &o, clockid_t mainCpu, const QString &notifyLog, int round)
{
    ServiceProcess host(active, notifyLog);
    releaseFreeMemory();
    const long rssPeer = test::residentKilobytes();
    const long heapPeer = bench::allocatedKilobytes();
    ServerTrust::setCaCertificates(host.caCertificates());

    MemoryUserDefaults defaults;
    defaults.setValue(QStringLiteral("serverURL"), host.baseUrl().toString());
    defaults.setValue(QStringLiteral("deviceRole"), QStringLiteral("member"));
    // The desktop defaults were applied by an earlier run: no window at start.
    defaults.setValue(QStringLiteral("didApplyDesktopDefaultsV1"), true);
    FakeTokenStore tokens;
    tokens.stored = QString::fromUtf8(OfficePeer::defaultToken());
    // The windows repaint as the program's do: at most once per beat.
    RepaintPacer pacer;
    MainWindowPresenter window;
    bool windowAllowed = false;

    AppStoreCollaborators collaborators;
    collaborators.defaults = &defaults;
    collaborators.tokenStore = &tokens;
    collaborators.notifications = &NotificationService::shared();
    collaborators.services = StoreServices::desktop();
    collaborators.services.mainWindow = &window;
    collaborators.defaultServerURL = host.baseUrl();
    auto store = std::make_unique<AppStore>(collaborators);
    TrayController::Options trayOptions;
    trayOptions.trayAvailable = [] { return false; };
    trayOptions.openMain = [&] {
        if (windowAllowed)
            window.show(store.get());
    };
    auto tray = std::make_unique<TrayController>(store.get(), &CrashReporter::shared(), &DesktopUpdateService::shared(),
                                                 trayOptions);
    if (!runUntil(
            [&] {
                // Connected: the service's snapshot on the socket has been
                // read and applied too.
                return store->hasAuthenticatedSnapshot() && store->signalList().size() == active
                    && host.openSockets() > 0 && store->connectionState() == ConnectionState::connected;
            },
            120000)) {
        std::fprintf(stderr, "no snapshot of %d signals and no live socket\n", active);
        std::exit(1);
    }
    idleCpuMsPerSecond(mainCpu); // settles what the snapshot left
    releaseFreeMemory();
    const long rssClient = test::residentKilobytes();
    const long heapClient = bench::allocatedKilobytes();

    // The unit: a bare decoding of one frame.
    const QByteArray sample = frameOf("signal.created", benchSignal(QStringLiteral("unit"), 0));
    std::vector<double> bare;
    for (int i = 0; i < 2000; ++i) {
        QElapsedTimer t;
        t.start();
        const QJsonDocument doc = QJsonDocument::fromJson(sample);
        bare.push_back(double(t.nsecsElapsed()) / 1e6);
        if (!doc.isObject())
            std::exit(1);
    }

    std::printf("%d active signals: client %ld kB resident, %ld kB allocated (window closed), bare fromJson of a "
                "frame %.4f ms; load average %s\n",
                active, rssClient - rssPeer, heapClient - heapPeer, percentile(bare, 0.5), loadAverage().constData());
    int serial = 0;
    // One series; `beforeSending` runs once its frames are made (the
    // bench's own memory, handed to `keep` at the end when given), `inQueue`
    // once all of it has arrived, before its signals end.
    auto series
        = [&](const char *label, int count, int intervalMs, double idle, const std::function<void()> &inQueue = {},
              const std::function<void()> &beforeSending = {}, QList<QByteArray> *keep = nullptr) {
              QList<QByteArray> frames, ends;
              QStringList ids;
              for (int i = 0; i < count; ++i) {
                  const QString id = QStringLiteral("bench-%1-%2-%3").arg(round).arg(active).arg(serial++);
                  QJsonObject signal = benchSignal(id, serial);
                  ids.append(id);
                  frames.append(frameOf("signal.created", signal));
                  signal.insert("status", "done");
                  ends.append(frameOf("signal.updated", signal));
              }
              if (beforeSending)
                  beforeSending();
              const Series s = host.run(frames, ids, intervalMs, o.timeoutMs, mainCpu);
              printSeries(label, s, idle);
              if (inQueue) {
                  runUntil([&] { return store->signalList().size() == active + count; }, o.timeoutMs);
                  inQueue();
              }
              // The series' signals end (untimed), so the next starts from the
              // same office.
              host.sendAll(ends);
              if (!runUntil([&] { return store->signalList().size() == active; }, o.timeoutMs))
                  std::fprintf(stderr, "the series' signals did not end\n");
              idleCpuMsPerSecond(mainCpu);
              if (keep)
                  *keep = frames + ends;
          };
    // The long series into the member's own queue, with the memory its
    // signals take while queued and leave behind once ended.
    auto ownSeries = [&](double idle) {
        if (o.own <= 0)
            return;
        // Measured from after the bench has made the series' frames, which
        // it holds until the signals have ended and been measured.
        long anonBefore = 0, heapBefore = 0;
        long anonQueued = 0, heapQueued = 0;
        QList<QByteArray> frames;
        series(
            "own", o.own, 1000 / std::max(1, o.rate), idle,
            [&] {
                idleCpuMsPerSecond(mainCpu);
                anonQueued = test::statusKilobytes("RssAnon");
                heapQueued = bench::allocatedKilobytes();
            },
            [&] {
                anonBefore = test::statusKilobytes("RssAnon");
                heapBefore = bench::allocatedKilobytes();
            },
            &frames);
        const long anonEnded = test::statusKilobytes("RssAnon");
        const long heapEnded = bench::allocatedKilobytes();
        frames.clear();
        const auto perSignal = [&](long kb) { return double(kb) / double(o.own); };
        std::printf("    own     memory per signal: queued %.2f kB anonymous (%.2f kB allocated), ended %.2f kB "
                    "anonymous (%.2f kB allocated)\n",
                    perSignal(anonQueued - anonBefore), perSignal(heapQueued - heapBefore),
                    perSignal(anonEnded - anonBefore), perSignal(heapEnded - heapBefore));
        std::fflush(stdout);
    };
    for (bool shown : {false, true}) {
        if (!(shown ? o.shown : o.closed))
            continue;
        if (shown) {
            windowAllowed = true;
            window.show(store.get());
            runUntil([&] { return window.isShown(); }, 10000);
            idleCpuMsPerSecond(mainCpu);
            releaseFreeMemory();
            std::printf("  window shown: client %ld kB resident\n", test::residentKilobytes() - rssPeer);
        }
        const double idle = idleCpuMsPerSecond(mainCpu);
        std::printf("  window %s (idle main thread %.2f ms/s)\n", shown ? "shown" : "closed", idle);
        series("steady", o.steady, 1000 / std::max(1, o.rate), idle);
        series("burst", o.burst, 0, idle);
        ownSeries(idle);
    }
    window.hide();
    tray.reset();
    delete window.window();
    store.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ServerTrust::setCaCertificates({});
}

// Re-runs this program inside a private session bus, with a throw-away home
// folder of its own.
void enterPrivateSession(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet("QBK_BENCH_PRIVATE_SESSION"))
        return;
    char home[] = "/tmp/qbk-bench-XXXXXX";
    if (!mkdtemp(home)) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    const QString h = QString::fromLocal8Bit(home);
    for (const char *sub : {"/run", "/data", "/config", "/cache"})
        QDir().mkpath(h + QLatin1String(sub));
    // The runtime folder in memory where the machine has a memory file
    // system, as a login session's runtime folder is.
    char memoryRun[] = "/dev/shm/qbk-bench-run-XXXXXX";
    const QString run = QDir(QStringLiteral("/dev/shm")).exists() && mkdtemp(memoryRun)
        ? QString::fromLocal8Bit(memoryRun)
        : h + "/run";
    QFile::setPermissions(run, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    setenv("HOME", home, 1);
    setenv("XDG_RUNTIME_DIR", run.toLocal8Bit().constData(), 1);
    setenv("QBK_BENCH_FOLDERS", (h + QLatin1Char(':') + run).toLocal8Bit().constData(), 1);
    setenv("XDG_DATA_HOME", (h + "/data").toLocal8Bit().constData(), 1);
    setenv("XDG_CONFIG_HOME", (h + "/config").toLocal8Bit().constData(), 1);
    setenv("XDG_CACHE_HOME", (h + "/cache").toLocal8Bit().constData(), 1);
    setenv("QBK_BENCH_PRIVATE_SESSION", "1", 1);
    if (!getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::vector<char *> args{const_cast<char *>("dbus-run-session"), const_cast<char *>("--")};
    for (int i = 0; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    execvp("dbus-run-session", args.data());
    std::perror("dbus-run-session");
    std::exit(1);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--serve") == 0)
        return serve(argc, argv);
    enterPrivateSession(argc, argv);
    keepLargeBlocksApart(); // as the client's main() does
    QApplication app(argc, argv);
    Options o;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        const int value = args.at(i + 1).toInt();
        if (args.at(i) == "--size")
            o.only = value;
        else if (args.at(i) == "--steady")
            o.steady = std::max(3, value);
        else if (args.at(i) == "--burst")
            o.burst = std::max(1, value);
        else if (args.at(i) == "--own")
            o.own = std::max(0, value);
        else if (args.at(i) == "--rate")
            o.rate = std::max(1, value);
        else if (args.at(i) == "--window") {
            o.closed = args.at(i + 1) != "shown";
            o.shown = args.at(i + 1) != "closed";
        }
    }

    const QString notifyLog = QDir(qEnvironmentVariable("XDG_RUNTIME_DIR")).filePath("notify.log");
    QProcess daemon;
    daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // It ends with this program, however that ends.
    daemon.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
    daemon.start(QDir(QCoreApplication::applicationDirPath()).filePath("bench_notify_daemon"), {notifyLog});
    if (!daemon.waitForReadyRead(10000) || !daemon.readAll().startsWith("ready")) {
        std::fprintf(stderr, "the notification daemon did not start\n");
        return 1;
    }
    installCrashReporting();
    clockid_t mainCpu;
    pthread_getcpuclockid(pthread_self(), &mainCpu);

    std::printf("signal.created frame sent -> Notify at the daemon; steady: %d signals at %d a second; burst: %d at "
                "once; own: %d at %d a second\nload average at start: %s\n",
                o.steady, o.rate, o.burst, o.own, o.rate, loadAverage().constData());
    std::fflush(stdout);
    int round = 0;
    for (int active : {200, 2000, 20000}) {
        if (o.only && active != o.only)
            continue;
        runSize(active, o, mainCpu, notifyLog, round++);
    }
    std::printf("load average at the end: %s\n", loadAverage().constData());
    daemon.kill();
    daemon.waitForFinished();
    // The throw-away home and runtime folders go with the run.
    for (const QString &folder : qEnvironmentVariable("QBK_BENCH_FOLDERS").split(QLatin1Char(':'), Qt::SkipEmptyParts))
        QDir(folder).removeRecursively();
    return 0;
}
