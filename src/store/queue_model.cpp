#include "store/queue_model.h"

#include "store/app_store.h"

#include <QSet>
#include <algorithm>
#include <vector>

namespace qbk {

namespace {

// Indexes (into `ranks`) of one longest strictly increasing subsequence.
std::vector<qsizetype> longestIncreasingRun(const std::vector<qsizetype> &ranks)
{
    std::vector<qsizetype> tails; // index of the smallest tail of each length
    std::vector<qsizetype> previous(ranks.size(), -1);
    for (qsizetype i = 0; i < qsizetype(ranks.size()); ++i) {
        auto at = std::lower_bound(tails.begin(), tails.end(), ranks[size_t(i)],
                                   [&](qsizetype index, qsizetype rank) { return ranks[size_t(index)] < rank; });
        if (at != tails.begin())
            previous[size_t(i)] = *(at - 1);
        if (at == tails.end())
            tails.push_back(i);
        else
            *at = i;
    }
    std::vector<qsizetype> run(tails.size());
    qsizetype index = tails.empty() ? -1 : tails.back();
    for (auto it = run.rbegin(); it != run.rend(); ++it) {
        *it = index;
        index = previous[size_t(index)];
    }
    return run;
}

} // namespace

QueueModel::QueueModel(QObject *parent) : QAbstractListModel(parent) { }

QueueModel::QueueModel(AppStore *store, QueueQuery query, QObject *parent)
    : QAbstractListModel(parent), m_store(store), m_query(std::move(query))
{
    if (store) {
        connect(store, &AppStore::changed, this, &QueueModel::refresh);
        for (auto related : {&AppStore::membersChanged, &AppStore::roomsChanged, &AppStore::signalTypesChanged})
            connect(store, related, this, &QueueModel::markRelatedChanged);
        connect(store, &AppStore::officeChanged, this, &QueueModel::markOfficeChanged);
    }
    refresh();
}

void QueueModel::setQuery(const QueueQuery &query)
{
    if (query == m_query)
        return;
    m_query = query;
    refresh();
}

int QueueModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

QVariant QueueModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case SignalIdRole: return row.signal.id;
    case SignalRole: return QVariant::fromValue(row.signal);
    case PositionRole: return row.position ? QVariant(*row.position) : QVariant();
    default: return {};
    }
}

QHash<int, QByteArray> QueueModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(SignalRole, "signal");
    names.insert(SignalIdRole, "signalId");
    names.insert(PositionRole, "position");
    return names;
}

std::optional<int> QueueModel::rowOf(const QString &signalId) const
{
    for (qsizetype i = 0; i < m_rows.size(); ++i)
        if (m_rows.at(i).signal.id == signalId)
            return int(i);
    return std::nullopt;
}

QList<Signal> QueueModel::signalList() const
{
    QList<Signal> out;
    out.reserve(m_rows.size());
    for (const Row &row : m_rows)
        out.append(row.signal);
    return out;
}

QueueRowRecords QueueModel::recordsOf(const Signal &signal) const
{
    if (!m_store)
        return {};
    return {m_store->roomFor(signal), m_store->signalTypeFor(signal), m_store->providerFor(signal),
            m_store->requesterFor(signal)};
}

void QueueModel::refresh()
{
    const bool related = std::exchange(m_relatedChanged, false);
    const bool office = std::exchange(m_officeChanged, false);
    if (!m_store)
        return;
    QList<Signal> signals;
    QList<std::optional<int>> positions;
    switch (m_query.kind) {
    case QueueQuery::Kind::received: signals = m_store->receivedQueueForRoom(m_query.roomId); break;
    case QueueQuery::Kind::receivedForMember: signals = m_store->receivedQueueForMember(m_query.memberId); break;
    case QueueQuery::Kind::sent:
        signals = m_store->sentQueue(m_query.roomId);
        positions.reserve(signals.size());
        for (const Signal &signal : signals)
            positions.append(m_store->queuePosition(signal.id));
        break;
    }
    // A row's records are looked up when it comes or its signal changes, and
    // for every row when the records may have changed; otherwise they stay.
    // Most rows are where they were, or one place off after an insertion or
    // a removal; the others are found by id.
    QHash<QString, qsizetype> byId;
    auto previous = [&](qsizetype i, const QString &id) -> const Row * {
        for (qsizetype at : {i, i - 1, i + 1})
            if (at >= 0 && at < m_rows.size() && m_rows.at(at).signal.id == id)
                return &m_rows.at(at);
        if (byId.isEmpty()) {
            byId.reserve(m_rows.size());
            for (qsizetype at = m_rows.size() - 1; at >= 0; --at)
                byId.insert(m_rows.at(at).signal.id, at);
        }
        const auto found = byId.constFind(id);
        return found == byId.cend() ? nullptr : &m_rows.at(*found);
    };
    QList<Row> next;
    next.reserve(signals.size());
    for (qsizetype i = 0; i < signals.size(); ++i) {
        const Signal &signal = signals.at(i);
        const Row *before = related ? nullptr : previous(i, signal.id);
        next.append({signal, i < positions.size() ? positions.at(i) : std::nullopt,
                     before && before->signal == signal ? before->records : recordsOf(signal)});
    }
    applyRows(std::move(next), office);
}

void QueueModel::setRows(const QList<Signal> &signals, const QList<std::optional<int>> &positions)
{
    QList<Row> next;
    next.reserve(signals.size());
    for (qsizetype i = 0; i < signals.size(); ++i)
        next.append({signals.at(i), i < positions.size() ? positions.at(i) : std::nullopt, {}});
    applyRows(std::move(next), false);
}

bool QueueModel::applyOneStep(const QList<Row> &next, bool everyRow)
{
    // The usual live change: the same rows in the same order, or one row
    // more or one fewer at one place. Found by walking both lists once,
    // with no index by id; the notices are those the general path gives.
    const qsizetype n = m_rows.size();
    const qsizetype m = next.size();
    if (m < n - 1 || m > n + 1)
        return false;
    qsizetype first = 0;
    while (first < n && first < m && m_rows.at(first).signal.id == next.at(first).signal.id)
        ++first;
    const qsizetype skipOld = n > m ? 1 : 0;
    const qsizetype skipNew = m > n ? 1 : 0;
    if (m == n && first < n)
        return false;
    for (qsizetype i = first; i + skipOld < n; ++i)
        if (m_rows.at(i + skipOld).signal.id != next.at(i + skipNew).signal.id)
            return false;
    if (skipOld) {
        beginRemoveRows(QModelIndex(), int(first), int(first));
        m_rows.remove(first);
        endRemoveRows();
    } else if (skipNew) {
        beginInsertRows(QModelIndex(), int(first), int(first));
        m_rows.insert(first, next.at(first));
        endInsertRows();
    }
    reportChanged(next, everyRow);
    return true;
}

void QueueModel::applyRows(QList<Row> next, bool everyRow)
{
    if (applyOneStep(next, everyRow))
        return;
    QHash<QString, qsizetype> nextIndex;
    nextIndex.reserve(next.size());
    for (qsizetype i = 0; i < next.size(); ++i)
        nextIndex.insert(next.at(i).signal.id, i);
    removeGone(nextIndex);
    moveKept(next, nextIndex);
    insertNew(next);
    reportChanged(next, everyRow);
}

void QueueModel::removeGone(const QHash<QString, qsizetype> &next)
{
    // From the end, one removal per run of gone rows, so earlier row
    // numbers stay valid.
    qsizetype i = m_rows.size() - 1;
    while (i >= 0) {
        if (next.contains(m_rows.at(i).signal.id)) {
            --i;
            continue;
        }
        const qsizetype last = i;
        while (i > 0 && !next.contains(m_rows.at(i - 1).signal.id))
            --i;
        beginRemoveRows(QModelIndex(), int(i), int(last));
        m_rows.remove(i, last - i + 1);
        endRemoveRows();
        --i;
    }
}

void QueueModel::moveKept(const QList<Row> &next, const QHash<QString, qsizetype> &nextIndex)
{
    // Every row left is in `next`. Its rank is its place among the kept rows
    // in the new order; the rows of one longest increasing run of ranks stay
    // where they are and each other row moves, in the new order, to just
    // after the row that precedes it there.
    const qsizetype n = m_rows.size();
    if (n < 2)
        return;
    std::vector<qsizetype> rankOfNextIndex(size_t(next.size()), -1);
    std::vector<const QString *> keptInOrder; // ids by rank
    {
        std::vector<qsizetype> keptNextIndexes;
        keptNextIndexes.reserve(size_t(n));
        for (const Row &row : m_rows)
            keptNextIndexes.push_back(nextIndex.value(row.signal.id));
        std::sort(keptNextIndexes.begin(), keptNextIndexes.end());
        for (qsizetype rank = 0; rank < n; ++rank) {
            rankOfNextIndex[size_t(keptNextIndexes[size_t(rank)])] = rank;
            keptInOrder.push_back(&next.at(keptNextIndexes[size_t(rank)]).signal.id);
        }
    }
    std::vector<qsizetype> ranks;
    ranks.reserve(size_t(n));
    for (const Row &row : m_rows)
        ranks.push_back(rankOfNextIndex[size_t(nextIndex.value(row.signal.id))]);
    const std::vector<qsizetype> run = longestIncreasingRun(ranks);
    if (qsizetype(run.size()) == n)
        return;
    std::vector<bool> stays(size_t(n), false);
    for (qsizetype index : run)
        stays[size_t(ranks[size_t(index)])] = true;

    auto currentRow = [this](const QString &id) {
        for (qsizetype i = 0; i < m_rows.size(); ++i)
            if (m_rows.at(i).signal.id == id)
                return i;
        return qsizetype(-1);
    };
    for (qsizetype rank = 0; rank < n; ++rank) {
        if (stays[size_t(rank)])
            continue;
        const qsizetype from = currentRow(*keptInOrder[size_t(rank)]);
        const qsizetype before = rank == 0 ? 0 : currentRow(*keptInOrder[size_t(rank - 1)]) + 1;
        if (before == from || before == from + 1)
            continue;
        beginMoveRows(QModelIndex(), int(from), int(from), QModelIndex(), int(before));
        m_rows.move(from, from < before ? before - 1 : before);
        endMoveRows();
    }
}

void QueueModel::insertNew(const QList<Row> &next)
{
    // The kept rows are in the new order now; each run of new signals goes
    // in at its final place.
    QSet<QString> kept;
    kept.reserve(m_rows.size());
    for (const Row &row : m_rows)
        kept.insert(row.signal.id);
    qsizetype i = 0;
    while (i < next.size()) {
        if (kept.contains(next.at(i).signal.id)) {
            ++i;
            continue;
        }
        qsizetype last = i;
        while (last + 1 < next.size() && !kept.contains(next.at(last + 1).signal.id))
            ++last;
        beginInsertRows(QModelIndex(), int(i), int(last));
        for (qsizetype k = i; k <= last; ++k)
            m_rows.insert(k, next.at(k));
        endInsertRows();
        i = last + 1;
    }
}

void QueueModel::reportChanged(const QList<Row> &next, bool everyRow)
{
    // The rows are the new list's signals in its order; report the rows
    // whose content changed, one notice per run.
    qsizetype i = 0;
    while (i < next.size()) {
        if (m_rows.at(i) == next.at(i)) {
            ++i;
            continue;
        }
        qsizetype last = i;
        m_rows[i] = next.at(i);
        while (last + 1 < next.size() && !(m_rows.at(last + 1) == next.at(last + 1))) {
            ++last;
            m_rows[last] = next.at(last);
        }
        if (!everyRow)
            Q_EMIT dataChanged(index(int(i)), index(int(last)));
        i = last + 1;
    }
    if (everyRow && !m_rows.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_rows.size() - 1)));
}

} // namespace qbk
