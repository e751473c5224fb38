// Live messages applied to a paired store holding a large office: for 200,
// 2,000 and 20,000 active signals, on a member computer and a room
// computer, the time of one signal.updated (acknowledged), one
// signal.created, one signal.updated that ends that new signal, and one
// that ends a signal of the snapshot (older, so not at the end of the
// arrival-ordered list; it comes back as a new signal, untimed), each decoded
// from its frame and applied as the socket hands it over. Printed as median
// and 99th percentile per message, beside one bare QJsonDocument::fromJson
// of the same frame.
//   bench_live_messages [messages per series] [active signals: one size only]

#include "bench_store.h"
#include "bench_support.h"
#include "peer_socket.h"
#include "support/store_fixture.h"

#include "server/server_message.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace qbk;
using namespace qbk::test;

namespace {

using bench::Figures;
using bench::figuresOf;

double apply(AppStore &store, const QByteArray &frame)
{
    QElapsedTimer timer;
    timer.start();
    const std::optional<ServerMessage> message = decodeServerMessage(frame);
    if (!message) {
        std::fprintf(stderr, "frame does not decode\n");
        std::exit(1);
    }
    AppStoreTestAccess::handle(store, *message);
    return double(timer.nsecsElapsed()) / 1e6;
}

void run(const char *computer, DeviceRole role, const QJsonObject &device, int active, int messages)
{
    StoreFixture f;
    const QJsonObject snap = bench::officeWithActiveSignals(active, device);
    AppStore &store = bench::startStore(f, snap, role, active);
    const QJsonArray signalArray = snap.value("signals").toArray();
    std::vector<double> updated, created, ended, endedOld, bare;
    QElapsedTimer timer;
    for (int i = 0; i < messages; ++i) {
        // An open signal is acknowledged (or waits again): the list keeps
        // its size.
        QJsonObject existing = signalArray.at((i * 7919) % signalArray.size()).toObject();
        const bool ack = existing.value("status").toString() == "waiting" ? (i % 2 == 0) : (i % 2 != 0);
        existing.insert("status", ack ? "acknowledged" : "waiting");
        existing.insert("acknowledgedBy", "mem-00001");
        const QByteArray update = PeerSocket::officeEventMessage(QStringLiteral("signal.updated"), existing);
        timer.start();
        const QJsonDocument doc = QJsonDocument::fromJson(update);
        bare.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (!doc.isObject())
            std::exit(1);
        updated.push_back(apply(store, update));

        // A new signal arrives, and then ends.
        QJsonObject fresh = signalArray.at((i * 104729) % signalArray.size()).toObject();
        fresh.insert("id", QStringLiteral("bench-%1").arg(i));
        fresh.insert("status", "waiting");
        fresh.insert("providerId", "mem-00001");
        fresh.remove("acknowledgedBy");
        created.push_back(apply(store, PeerSocket::officeEventMessage(QStringLiteral("signal.created"), fresh)));
        fresh.insert("status", "done");
        ended.push_back(apply(store, PeerSocket::officeEventMessage(QStringLiteral("signal.updated"), fresh)));

        // A signal of the snapshot ends, and comes back as a new one
        // (untimed), so the list keeps its size.
        QJsonObject old = signalArray.at((i * 3571) % signalArray.size()).toObject();
        old.insert("status", "done");
        endedOld.push_back(apply(store, PeerSocket::officeEventMessage(QStringLiteral("signal.updated"), old)));
        old.insert("status", "waiting");
        old.remove("acknowledgedBy");
        apply(store, PeerSocket::officeEventMessage(QStringLiteral("signal.created"), old));
    }
    const Figures u = figuresOf(updated), c = figuresOf(created), e = figuresOf(ended), o = figuresOf(endedOld),
                  b = figuresOf(bare);
    std::printf("%-6s %6d signals  updated %8.3f / %8.3f ms  created %8.3f / %8.3f ms  ended %8.3f / %8.3f ms"
                "  old ended %8.3f / %8.3f ms  (bare fromJson %.4f ms; updated = %.0fx bare)\n",
                computer, active, u.median, u.p99, c.median, c.p99, e.median, e.p99, o.median, o.p99, b.median,
                u.median / b.median);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int messages = argc > 1 ? std::max(10, atoi(argv[1])) : 200;
    std::printf("median / p99 per message, %d messages a series\n", messages);
    const QJsonObject member{{"id", "dev-12ab"}, {"kind", "desktop_mac"}, {"memberId", "mem-00001"}};
    const QJsonObject room{{"id", "dev-12ab"}, {"kind", "desktop_mac"}, {"roomId", "room-0001"}};
    const int only = argc > 2 ? atoi(argv[2]) : 0;
    for (int active : {200, 2000, 20000}) {
        if (only && active != only)
            continue;
        // Fewer messages at the largest size keep the run short.
        const int n = active >= 20000 ? std::max(10, messages / 4) : messages;
        run("member", DeviceRole::member, member, active, n);
        run("room", DeviceRole::room, room, active, n);
    }
    return 0;
}
