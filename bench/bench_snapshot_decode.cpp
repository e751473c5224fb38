// Decodes a large office snapshot and orders its queue, next to a bare
// QJsonDocument parse of the same bytes, and prints the times and ratios.
//   bench_snapshot_decode [iterations]

#include "model/json_decode.h"
#include "model/queue.h"
#include "server/server_message.h"
#include "snapshot_generator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int iterations = argc > 1 ? std::max(3, atoi(argv[1])) : 31;
    const QByteArray json = qbk::bench::generateSnapshotJson();
    // The same snapshot as the live socket delivers it.
    const QByteArray frame = QByteArrayLiteral("{\"type\":\"snapshot\",\"data\":") + json + '}';

    // Check once that the document decodes at all.
    qbk::DecodingError error;
    const auto check = qbk::decodeJson<qbk::StateSnapshot>(json, &error);
    if (!check) {
        std::fprintf(stderr, "snapshot does not decode: %s\n", qPrintable(error.description()));
        return 1;
    }
    std::printf("snapshot: %.2f MB, %lld members, %lld rooms, %lld signals\n", json.size() / 1e6,
                qlonglong(check->members.size()), qlonglong(check->rooms.size()), qlonglong(check->signals.size()));

    std::vector<double> bare, typed, queue, viaFrame;
    qsizetype sink = 0;
    QElapsedTimer timer;
    for (int i = 0; i < iterations; ++i) {
        // Alternate the order so neither side always runs with warm caches.
        const bool bareFirst = i % 2 == 0;
        for (int pass = 0; pass < 2; ++pass) {
            if ((pass == 0) == bareFirst) {
                timer.start();
                const QJsonDocument doc = QJsonDocument::fromJson(json);
                bare.push_back(timer.nsecsElapsed() / 1e6);
                sink += doc.isObject();
            } else {
                timer.start();
                const auto snapshot = qbk::decodeJson<qbk::StateSnapshot>(json);
                const double decoded = timer.nsecsElapsed() / 1e6;
                const QList<qbk::Signal> ordered = qbk::activeQueue(snapshot->signals, snapshot->signalTypes);
                const double total = timer.nsecsElapsed() / 1e6;
                typed.push_back(decoded);
                queue.push_back(total);
                sink += ordered.size();
            }
        }
        // The live socket's way: a whole "snapshot" frame.
        timer.start();
        const auto message = qbk::decodeServerMessage(frame);
        viaFrame.push_back(timer.nsecsElapsed() / 1e6);
        sink += message ? message->snapshot().signals.size() : 0;
    }

    const double b = median(bare), t = median(typed), q = median(queue), v = median(viaFrame);
    std::printf("median of %d runs:\n", iterations);
    std::printf("  bare QJsonDocument::fromJson       %8.3f ms\n", b);
    std::printf("  typed decode (decodeJson)          %8.3f ms  ratio to bare %.2f\n", t, t / b);
    std::printf("  typed decode + queue order         %8.3f ms  ratio to bare %.2f\n", q, q / b);
    std::printf("  socket frame (decodeServerMessage) %8.3f ms  ratio to bare %.2f\n", v, v / b);
    std::printf("goal: typed decode at most 1.50 x bare: %s\n", t <= 1.5 * b ? "met" : "MISSED");
    std::printf("(checksum %lld)\n", qlonglong(sink));
    return 0;
}
