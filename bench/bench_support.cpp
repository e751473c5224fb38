/*
 * Builds the office the benchmarks load, by generating a larger one and keeping only its open
 * signals, and gives them their common figures for times and heap use.
 */
#include "bench_support.h"

#include "snapshot_generator.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <malloc.h>

#include <algorithm>

namespace qbk::bench {

QJsonObject officeWithActiveSignals(int active, const QJsonObject &device)
{
    // Generates more than twice the signals wanted, since those with another status are dropped
    // below: 200 active ones are picked from 600.
    QJsonObject snap = QJsonDocument::fromJson(generateSnapshotJson(300, 100, active * 2 + 200)).object();
    QJsonArray kept;
    for (const QJsonValue &v : snap.value("signals").toArray()) {
        const QString status = v.toObject().value("status").toString();
        if (kept.size() < active && (status == "waiting" || status == "acknowledged"))
            kept.append(v);
    }
    snap.insert("signals", kept);
    snap.insert("device", device);
    return snap;
}

Figures figuresOf(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    // `times` must not be empty. 200 times give index 198; the cap keeps the index inside the
    // list.
    const size_t p99 = std::min(times.size() - 1, size_t(double(times.size()) * 0.99));
    return {times[times.size() / 2], times[p99]};
}

long allocatedKilobytes()
{
    const struct mallinfo2 info = mallinfo2();
    // Large blocks that malloc maps on their own are counted in hblkhd, not in uordblks, so both
    // are needed.
    return long((info.uordblks + info.hblkhd) / 1024);
}

} // namespace qbk::bench
