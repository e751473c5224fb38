#pragma once

#include "model/signal.h"
#include "model/signal_type.h"

#include <QHash>
#include <QList>
#include <QString>

namespace qbk {

// Signal type id -> priority.
using PriorityMap = QHash<QString, qint64>;

PriorityMap signalTypePriorities(const QList<SignalType> &types);

// True when `a` goes before `b`: higher type priority first (a type missing
// from the map counts as 0), then the older `createdAt`, compared as text by
// code points without parsing.
bool queueOrder(const Signal &a, const Signal &b, const PriorityMap &priorities);

// The open signals (waiting or acknowledged) in queue order; a stable sort,
// so equal signals keep their input order.
QList<Signal> activeQueue(const QList<Signal> &signals, const QList<SignalType> &types);

} // namespace qbk

namespace qbk {

// Where a signal stands in the queue, made once per signal: its type's
// priority, its `createdAt` and a sequence number that keeps equal signals
// in the order they arrived. Orders exactly as queueOrder() and a stable
// sort of the arrival order do.
struct QueueKey {
    qint64 priority = 0;
    QString createdAt;
    quint64 sequence = 0;
};

// True when `a` goes before `b` in the queue.
bool operator<(const QueueKey &a, const QueueKey &b);

// True when text `a` sorts before `b` by Unicode code points.
bool lessByCodePoints(const QString &a, const QString &b);

} // namespace qbk
