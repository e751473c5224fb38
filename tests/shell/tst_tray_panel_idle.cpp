// The quillbrook executable on a real X display with a real XEmbed tray
// host (trayer), paired as a member computer with the loopback office
// service: its tray panel is opened with a click on the icon, and the
// member's queue then grows past the screen's height. The client must stay
// idle with the panel open (its CPU over the next 5 s measured from
// /proc/<pid>/stat), and SIGTERM must end it within a second. Runs on a
// desktop session of its own with a Secret Service (with-desktop-session.sh,
// with-keyring.sh).
#include "demo_office.h"
#include "office_peer.h"
#include "peer_socket.h"
#include "support/desktop_daemon.h"
#include "support/test_env.h"

#include "platform/clock.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest/QtTest>

#include <chrono>
#include <csignal>
#include <memory>
#include <sys/prctl.h>
#include <unistd.h>

using namespace qbk;
using namespace qbk::test;
using namespace std::chrono_literals;

namespace {

constexpr int kDesktopTimeoutMs = 30000;
// Where the screen shows the brand yellow inside `area`: the client's icon
// (its tile, or the count's badge).
QRect yellowIn(const QRect &area)
{
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    QRect found;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = screen.pixelColor(x, y);
            // Yellow: red and green high, blue low.
            if (c.red() > 200 && c.green() > 150 && c.blue() < 110)
                found |= QRect(x, y, 1, 1);
        }
    return found;
}

// The geometries of the client's visible windows, as the X server has them.
QList<QRect> windowsOf(qint64 pid)
{
    QString found;
    runTool(QStringLiteral("xdotool"),
            {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), QString::number(pid)},
            10s, &found);
    QList<QRect> out;
    for (const QString &id : found.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        QString shell;
        if (!runTool(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id},
                     10s, &shell))
            continue;
        QHash<QString, int> values;
        for (const QString &line : shell.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            values.insert(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1).toInt());
        out.append(QRect(values.value("X"), values.value("Y"), values.value("WIDTH"), values.value("HEIGHT")));
    }
    return out;
}

// The panel: the client's window right under the tray.
QRect panelOf(qint64 pid)
{
    const QRect tray = trayerArea();
    for (const QRect &window : windowsOf(pid))
        if (window.top() > tray.bottom() && window.top() - tray.bottom() <= 16 && window.left() <= tray.right()
            && window.right() >= tray.left())
            return window;
    return {};
}

// Clock ticks of CPU the process has used, user and system; -1 when gone.
qint64 cpuTicks(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // The command name, in parentheses, may hold spaces: count from its end.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    // utime and stime are fields 14 and 15 of the whole line, 12 and 13
    // after the name.
    return fields.size() > 12 ? fields[11].toLongLong() + fields[12].toLongLong() : -1;
}

void dieWithParent() { ::prctl(PR_SET_PDEATHSIG, SIGKILL); }

} // namespace

class TestTrayPanelIdle : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void openPanelWithAnOverflowingQueueStaysIdleAndEndsOnTerm();
    void cleanupTestCase();

private:
    void sendSignals(int count);

    QTemporaryDir m_work;
    std::unique_ptr<OfficePeer> m_peer;
    std::unique_ptr<PeerSocket> m_socket;
    std::unique_ptr<DemoConsole> m_console;
    std::unique_ptr<DesktopDaemon> m_tray;
    QProcess m_client;
    int m_sent = 0;
};

void TestTrayPanelIdle::initTestCase()
{
    if (const char *problem = desktopSessionProblem())
        QFAIL(problem);
    QVERIFY(m_work.isValid());

    // The demo office, paired as Dr. Ada Reyes's computer as soon as the
    // client asks for a setup code.
    m_peer = std::make_unique<OfficePeer>();
    QVERIFY(m_peer->isListening());
    m_peer->setSnapshot(demoSnapshot());
    m_peer->setPairingRole(QStringLiteral("member"));
    m_peer->approvePairingRequests(true);
    m_socket = std::make_unique<PeerSocket>(m_peer.get(), Clock::shared());
    m_socket->setAnswerPings(true);
    m_socket->relayOfficeEvents();
    m_console = std::make_unique<DemoConsole>(m_peer.get());

    m_tray = trayerHost();
    QVERIFY2(m_tray->start(), qPrintable(m_tray->error()));

    // The build's settings pointed at the loopback service.
    QJsonObject info;
    {
        QFile file(QStringLiteral(QBK_CLIENT_INFO));
        QVERIFY(file.open(QIODevice::ReadOnly));
        info = QJsonDocument::fromJson(file.readAll()).object();
    }
    const QString root = m_work.filePath(QStringLiteral("root.pem"));
    QVERIFY(writeFile(root, TestCertificates::shared().root().toPem()));
    info.insert(QStringLiteral("QBKServerURL"), m_peer->baseUrl().toString());
    info.insert(QStringLiteral("QBKPinnedSPKISHA256"),
                TestCertificates::spkiSha256Base64(m_peer->serverIdentity().leaf()));
    info.insert(QStringLiteral("QBKServerTrustAnchorFile"), root);
    const QString infoFile = m_work.filePath(QStringLiteral("Info.json"));
    QVERIFY(writeFile(infoFile, QJsonDocument(info).toJson()));

    // Folders of its own; the tray only (no main window at start) and no
    // login item.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *folder : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        const QString path = m_work.filePath(QString::fromLatin1(folder).toLower());
        QVERIFY(QDir().mkpath(path));
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env.insert(QString::fromLatin1(folder), path);
    }
    const QString settings = m_work.filePath(QStringLiteral("xdg_config_home/Quillbrook/Quillbrook.ini"));
    QVERIFY(QDir().mkpath(QFileInfo(settings).path()));
    QVERIFY(
        writeFile(settings, "[defaults]\nopenAsWindow=false\nlaunchAtLogin=false\ndidApplyDesktopDefaultsV1=true\n"));
    env.insert(QStringLiteral("QBK_INFO_FILE"), infoFile);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // The end measured is the process's own, not a leak report's after it.
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               env.value(QStringLiteral("ASAN_OPTIONS"))
                   .replace(QStringLiteral("detect_leaks=1"), QStringLiteral("detect_leaks=0")));
    m_client.setProcessEnvironment(env);
    m_client.setWorkingDirectory(m_work.path());
    m_client.setStandardInputFile(QProcess::nullDevice());
    m_client.setProcessChannelMode(QProcess::MergedChannels);
    m_client.setStandardOutputFile(m_work.filePath(QStringLiteral("client.log")));
    m_client.setChildProcessModifier(dieWithParent);
    m_client.start(QStringLiteral(QBK_CLIENT), {});
    QVERIFY(m_client.waitForStarted());
}

void TestTrayPanelIdle::cleanupTestCase()
{
    if (m_client.state() != QProcess::NotRunning) {
        m_client.kill();
        m_client.waitForFinished();
    }
    if (m_tray)
        m_tray->stop();
    m_socket.reset();
    m_peer.reset();
}

void TestTrayPanelIdle::sendSignals(int count)
{
    static const char *const types[] = {"seated", "ready", "stepout", "urgent"};
    for (int i = 0; i < count; ++i, ++m_sent) {
        QString error;
        QVERIFY2(
            !m_console
                 ->sendSignal(1 + m_sent % 5, QString::fromLatin1(types[m_sent % 4]), QStringLiteral("ada"), &error)
                 .isEmpty(),
            qPrintable(error));
    }
}

void TestTrayPanelIdle::openPanelWithAnOverflowingQueueStaysIdleAndEndsOnTerm()
{
    const auto log = [this] {
        QFile file(m_work.filePath(QStringLiteral("client.log")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    // Paired as a member computer, the live socket open.
    QVERIFY2(waitFor([this] { return m_socket->openCount() >= 1; }, kDesktopTimeoutMs), log().constData());

    // Five signals for the member: the panel fits them on the screen.
    sendSignals(5);
    QRect icon;
    QVERIFY2(waitFor([&] { return !(icon = yellowIn(trayerArea())).isEmpty(); }, kDesktopTimeoutMs), log().constData());
    const qint64 pid = m_client.processId();
    QString output;
    QVERIFY2(runTool(QStringLiteral("xdotool"),
                     {QStringLiteral("mousemove"), QString::number(icon.center().x()),
                      QString::number(icon.center().y()), QStringLiteral("click"), QStringLiteral("1")},
                     10s, &output),
             qPrintable(output));
    QRect panel;
    QVERIFY2(waitFor([&] { return !(panel = panelOf(pid)).isNull(); }, kDesktopTimeoutMs), log().constData());
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QVERIFY2(panel.bottom() < screen.bottom(), qPrintable(QStringLiteral("panel %1 tall").arg(panel.height())));

    // More arrive while it is open: the queue no longer fits, and the panel
    // takes the whole height below the tray.
    sendSignals(10);
    QVERIFY2(waitFor([&] { return panelOf(pid).bottom() == screen.bottom(); }, kDesktopTimeoutMs),
             qPrintable(QStringLiteral("panel %1 tall").arg(panelOf(pid).height())));

    // Idle from then on: a wall-clock window is what this measures.
    const long hertz = ::sysconf(_SC_CLK_TCK);
    QElapsedTimer window;
    const qint64 before = cpuTicks(pid);
    QVERIFY(before >= 0);
    window.start();
    QTest::qWait(5000);
    const qint64 used = cpuTicks(pid) - before;
    const double share = double(used) / hertz / (double(window.elapsed()) / 1000.0);
    qInfo("CPU with the panel open: %lld ticks of 1/%ld s over %lld ms: %.1f%% of a core", used, hertz,
          window.elapsed(), share * 100);
    QVERIFY2(share < 0.05, qPrintable(QStringLiteral("%1% of a core").arg(share * 100, 0, 'f', 1)));
    QCOMPARE(panelOf(pid).bottom(), screen.bottom());

    // SIGTERM ends it, within a second.
    QElapsedTimer ending;
    ending.start();
    QVERIFY(::kill(pid_t(pid), SIGTERM) == 0);
    const bool ended = m_client.waitForFinished(10000);
    const qint64 took = ending.elapsed();
    qInfo("SIGTERM to exit: %lld ms", took);
    QVERIFY2(ended, log().constData());
    QVERIFY2(took < 1000, qPrintable(QStringLiteral("%1 ms").arg(took)));
    QCOMPARE(m_client.exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_client.exitCode(), 0);
}

QTEST_MAIN(TestTrayPanelIdle)
#include "tst_tray_panel_idle.moc"
