// A member computer's screen, shown, with a long received queue: the
// main-thread CPU time of one new signal for the member (the store applies
// it, the screen follows, lays out and paints), and of the signal that
// ends, beside the same with no screen at all, with the queue's model alone,
// and with the screen built but hidden (as in the tray panel before it
// opens). Also the time to build the screen over the queue and the widgets
// it then holds, and the heap each further signal of the queue takes while
// it is listed and after it ends.
//   bench_queue_section [queued rows] [signals]

#include "bench_store.h"
#include "bench_support.h"
#include "peer_socket.h"
#include "support/store_fixture.h"

#include "server/server_message.h"
#include "store/queue_model.h"
#include "views/provider_mode_view.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace qbk;
using namespace qbk::test;

namespace {

const QString kMember = QStringLiteral("mem-00001");

double threadMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

using bench::Figures;
using bench::figuresOf;

// Everything the event loop has to do, done.
void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// Applies a frame as the socket hands it over and lets the screens follow.
double apply(AppStore &store, const char *type, const QJsonObject &signal)
{
    const QByteArray frame = PeerSocket::officeEventMessage(QString::fromLatin1(type), signal);
    const double start = threadMs();
    const std::optional<ServerMessage> message = decodeServerMessage(frame);
    if (!message) {
        std::fprintf(stderr, "frame does not decode\n");
        std::exit(1);
    }
    AppStoreTestAccess::handle(store, *message);
    settle();
    return threadMs() - start;
}

// The office with `active` open signals, `queued` of them for the member.
QJsonObject officeFor(int active, int queued)
{
    QJsonObject snap
        = bench::officeWithActiveSignals(active, {{"id", "dev-12ab"}, {"kind", "desktop_mac"}, {"memberId", kMember}});
    QJsonArray signalArray = snap.value("signals").toArray();
    for (int i = 0; i < signalArray.size(); ++i) {
        QJsonObject s = signalArray.at(i).toObject();
        s.remove("providerIds");
        s.remove("acknowledgedBy");
        if (i < queued) {
            s.insert("providerId", kMember);
            s.insert("requesterId", "mem-00002");
        } else if (s.value("providerId").toString() == kMember) {
            s.insert("providerId", "mem-00003");
        }
        signalArray.replace(i, s);
    }
    snap.insert("signals", signalArray);
    return snap;
}

enum class Screen { none, model, hidden, shown };

void run(Screen screen, int queued, int count)
{
    StoreFixture f;
    const int active = std::max(2000, queued);
    const QJsonObject snap = officeFor(active, queued);
    AppStore &store = bench::startStore(f, snap, DeviceRole::member, active);
    const int own = int(store.receivedQueueForMember(kMember).size());
    std::unique_ptr<QueueModel> model;
    std::unique_ptr<ProviderModeView> view;
    double built = 0;
    int widgets = 0;
    if (screen == Screen::model)
        model = std::make_unique<QueueModel>(&store, QueueQuery::receivedQueue());
    if (screen == Screen::hidden || screen == Screen::shown) {
        const double start = threadMs();
        view = std::make_unique<ProviderModeView>(&store);
        view->resize(360, 600);
        if (screen == Screen::shown)
            view->show();
        settle();
        built = threadMs() - start;
        widgets = int(view->findChildren<QWidget *>().size());
    }
    const QJsonArray signalArray = snap.value("signals").toArray();
    std::vector<double> created, ended;
    for (int i = 0; i < count; ++i) {
        QJsonObject fresh = signalArray.at((i * 104729) % signalArray.size()).toObject();
        fresh.insert("id", QStringLiteral("bench-%1").arg(i));
        fresh.insert("status", "waiting");
        fresh.insert("providerId", kMember);
        fresh.insert("requesterId", "mem-00002");
        fresh.insert("createdAt", QStringLiteral("2026-03-01T19:%1:00.000Z").arg(i % 60, 2, 10, QLatin1Char('0')));
        created.push_back(apply(store, "signal.created", fresh));
        fresh.insert("status", "done");
        ended.push_back(apply(store, "signal.updated", fresh));
    }
    // The queue grows by `count` signals, and they end.
    const long before = bench::allocatedKilobytes();
    QList<QJsonObject> grown;
    for (int i = 0; i < count; ++i) {
        QJsonObject fresh = signalArray.at((i * 7919) % signalArray.size()).toObject();
        fresh.insert("id", QStringLiteral("grown-%1").arg(i));
        fresh.insert("status", "waiting");
        fresh.insert("providerId", kMember);
        fresh.insert("requesterId", "mem-00002");
        apply(store, "signal.created", fresh);
        grown.append(fresh);
    }
    const long listed = bench::allocatedKilobytes();
    for (QJsonObject &fresh : grown) {
        fresh.insert("status", "done");
        apply(store, "signal.updated", fresh);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const long after = bench::allocatedKilobytes();
    const Figures c = figuresOf(created), e = figuresOf(ended);
    const char *names[] = {"no screen", "model", "hidden", "shown"};
    std::printf("%-9s %5d queued  new signal %7.3f / %7.3f ms  ended %7.3f / %7.3f ms", names[int(screen)], own,
                c.median, c.p99, e.median, e.p99);
    std::printf("  heap %+.2f kB a listed signal, %+.2f kB once ended", double(listed - before) / count,
                double(after - before) / count);
    if (view)
        std::printf("  (built in %.1f ms, %d widgets)", built, widgets);
    std::printf("\n");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int queued = argc > 1 ? std::max(1, atoi(argv[1])) : 1200;
    const int count = argc > 2 ? std::max(10, atoi(argv[2])) : 100;
    std::printf("main-thread CPU, median / p99 per signal, %d signals\n", count);
    for (Screen screen : {Screen::none, Screen::model, Screen::hidden, Screen::shown})
        run(screen, queued, count);
    return 0;
}
