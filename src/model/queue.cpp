/*
 * Picks the open signals out of a list and puts them in queue order. activeQueue() sorts a whole
 * list at once, queueOrder() compares two signals, and the QueueKey operator compares prebuilt
 * keys. The three repeat one rule, priority before creation text, so a change to one must be made
 * in all or their orders drift apart.
 */
#include "model/queue.h"

#include <algorithm>
#include <vector>

namespace qbk {

namespace {

// Orders UTF-16 code units so that the result is code point order:
// surrogates (U+D800..U+DFFF) move above U+E000..U+FFFF.
char32_t codePointRank(char16_t unit)
{
    // U+1F600 starts with unit D83D, ranked F83D, and so sorts after U+FF5E, ranked F75E; by raw
    // units it would come first.
    if (unit >= 0xD800 && unit <= 0xDFFF)
        return char32_t(unit) + 0x2000;
    if (unit >= 0xE000)
        return char32_t(unit) - 0x800;
    return unit;
}

} // namespace

bool lessByCodePoints(const QString &a, const QString &b)
{
    const qsizetype n = std::min(a.size(), b.size());
    const char16_t *pa = reinterpret_cast<const char16_t *>(a.constData());
    const char16_t *pb = reinterpret_cast<const char16_t *>(b.constData());
    for (qsizetype i = 0; i < n; ++i) {
        if (pa[i] != pb[i])
            return codePointRank(pa[i]) < codePointRank(pb[i]);
    }
    // One text is a prefix of the other here, so the shorter goes first; equal texts give false,
    // as a strict ordering requires.
    return a.size() < b.size();
}

bool operator<(const QueueKey &a, const QueueKey &b)
{
    if (a.priority != b.priority)
        return a.priority > b.priority;
    if (a.createdAt != b.createdAt)
        return lessByCodePoints(a.createdAt, b.createdAt);
    // Without distinct sequence numbers, two signals of equal priority and time would compare as
    // equivalent.
    return a.sequence < b.sequence;
}

PriorityMap signalTypePriorities(const QList<SignalType> &types)
{
    PriorityMap map;
    map.reserve(types.size());
    for (const SignalType &type : types)
        map.insert(type.id, type.priority); // a duplicate id keeps the last
    return map;
}

bool queueOrder(const Signal &a, const Signal &b, const PriorityMap &priorities)
{
    const qint64 pa = priorities.value(a.typeId, 0);
    const qint64 pb = priorities.value(b.typeId, 0);
    if (pa != pb)
        return pa > pb;
    return lessByCodePoints(a.createdAt, b.createdAt);
}

QList<Signal> activeQueue(const QList<Signal> &signals, const QList<SignalType> &types)
{
    const PriorityMap priorities = signalTypePriorities(types);
    // Sort references with each priority looked up once, then copy the
    // signals out in their new order.
    struct Entry {
        qint64 priority;
        // Points into the caller's list, which stays unchanged until the copies are made below.
        const Signal *signal;
    };
    std::vector<Entry> open;
    open.reserve(size_t(signals.size()));
    for (const Signal &signal : signals) {
        if (signal.isActive())
            open.push_back({priorities.value(signal.typeId, 0), &signal});
    }
    std::stable_sort(open.begin(), open.end(), [](const Entry &a, const Entry &b) {
        if (a.priority != b.priority)
            return a.priority > b.priority;
        return lessByCodePoints(a.signal->createdAt, b.signal->createdAt);
    });
    QList<Signal> ordered;
    ordered.reserve(qsizetype(open.size()));
    for (const Entry &entry : open)
        ordered.append(*entry.signal);
    return ordered;
}

} // namespace qbk
