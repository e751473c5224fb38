#include "store/queue_model.h"

#include "platform/memory_release.h"
#include "store/app_store_p.h"

#include <QSet>
#include <algorithm>
#include <vector>

namespace qbk {

namespace {

const QString kProviderDepartment = QStringLiteral("provider");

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

// A row as the matching of two lists knows it: its signal id and which row
// of that id it is, counted from the top.
struct Identity {
    QString id;
    int occurrence = 0;
    bool operator==(const Identity &) const = default;
};

size_t qHash(const Identity &identity, size_t seed = 0) { return qHashMulti(seed, identity.id, identity.occurrence); }

} // namespace

bool QueueModel::Row::sameContent(const Row &other) const
{
    return (signal == other.signal || *signal == *other.signal) && position == other.position
        && (records == other.records || *records == *other.records);
}

namespace {

// Whether the member of that id is on shift and a provider. A member that
// is not known is neither.
struct MemberStanding {
    bool onShift = false;
    bool provider = false;
};

MemberStanding standingOf(const QList<Member> &members, const QString &memberId)
{
    for (const Member &m : members)
        if (m.id == memberId)
            return {m.isOnShift(), m.department == kProviderDepartment};
    return {};
}

template <class RowT>
Identity identityOf(const RowT &row)
{
    return {row.signal->id, row.occurrence};
}

template <class RowT>
bool sameIdentity(const RowT &a, const RowT &b)
{
    return a.occurrence == b.occurrence && a.signal->id == b.signal->id;
}

// Numbers the rows of each id in order.
template <class RowT>
void numberOccurrences(QList<RowT> &rows)
{
    QHash<QString, int> seen;
    seen.reserve(rows.size());
    for (RowT &row : rows)
        row.occurrence = seen[row.signal->id]++;
}

} // namespace

QueueModel::QueueModel(QObject *parent) : QAbstractListModel(parent) { }

QueueModel::QueueModel(AppStore *store, QueueQuery query, QObject *parent)
    : QAbstractListModel(parent), m_store(store), m_query(std::move(query))
{
    if (store) {
        connect(store, &AppStore::queueEntriesChanged, this, &QueueModel::followEntries);
        connect(store, &AppStore::changed, this, &QueueModel::followStore);
        for (auto related : {&AppStore::membersChanged, &AppStore::roomsChanged, &AppStore::signalTypesChanged})
            connect(store, related, this, &QueueModel::markRelatedChanged);
        connect(store, &AppStore::officeChanged, this, &QueueModel::markOfficeChanged);
    }
    requery(false);
}

QueueModel::~QueueModel() = default;

void QueueModel::setQuery(const QueueQuery &query)
{
    if (query == m_query)
        return;
    m_query = query;
    requery(false);
}

int QueueModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

QVariant QueueModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case SignalIdRole: return row.signal->id;
    case SignalRole: return QVariant::fromValue(*row.signal);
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
        if (m_rows.at(i).signal->id == signalId)
            return int(i);
    return std::nullopt;
}

QList<Signal> QueueModel::signalList() const
{
    QList<Signal> out;
    out.reserve(m_rows.size());
    for (const Row &row : m_rows)
        out.append(*row.signal);
    return out;
}

// ---- records and places -----------------------------------------------------

QueueModel::Records QueueModel::recordsOf(const Signal &signal)
{
    static const Records none = std::make_shared<const QueueRowRecords>();
    if (!m_store)
        return none;
    // Rows that name the same records share one copy of them.
    const RecordsKey key{signal.roomId, signal.typeId, signal.providerId, signal.requesterId};
    const auto found = m_recordsCache.constFind(key);
    if (found != m_recordsCache.constEnd())
        return *found;
    pruneRecords();
    Records records = std::make_shared<const QueueRowRecords>(
        QueueRowRecords{m_store->roomFor(signal), m_store->signalTypeFor(signal), m_store->providerFor(signal),
                        m_store->requesterFor(signal)});
    m_recordsCache.insert(key, records);
    return records;
}

void QueueModel::pruneRecords()
{
    if (m_recordsCache.size() < 2 * m_rows.size() + 64)
        return;
    // Those no row holds any more go.
    for (auto it = m_recordsCache.begin(); it != m_recordsCache.end();) {
        if (it->use_count() == 1)
            it = m_recordsCache.erase(it);
        else
            ++it;
    }
    squeezeIfSparse(m_recordsCache, 256, 8);
}

std::optional<int> QueueModel::positionOf(const Signal &signal) const
{
    if (m_query.kind != QueueQuery::Kind::sent || !m_store)
        return std::nullopt;
    return m_store->queuePosition(signal.id);
}

QueueModel::Row QueueModel::rowFor(const SignalRecord &signal, const QueueKey &key)
{
    return Row{signal, key, positionOf(*signal), recordsOf(*signal), 0};
}

bool QueueModel::shows(const Signal &signal, bool received, bool sent) const
{
    const bool ofRoom = !m_query.roomId || signal.roomId == *m_query.roomId;
    switch (m_query.kind) {
    case QueueQuery::Kind::received: return received && ofRoom;
    case QueueQuery::Kind::sent: return sent && ofRoom;
    case QueueQuery::Kind::receivedForMember:
        if (m_followsActing)
            return received;
        return signal.isActive() && signal.isRelevant(m_query.memberId, m_memberOnShift, m_memberIsProvider);
    }
    return false;
}

qsizetype QueueModel::lowerBound(const QueueKey &key) const
{
    return std::lower_bound(m_rows.cbegin(), m_rows.cend(), key,
                            [](const Row &row, const QueueKey &k) { return row.key < k; })
        - m_rows.cbegin();
}

// ---- following the store ----------------------------------------------------

void QueueModel::requery(bool everyRow)
{
    if (!m_store)
        return;
    const OfficeState &state = AppStorePrivate::get(m_store.data())->m_state;
    m_revision = m_store->queueRevision();
    m_nextSerial = m_store->queueChangeSerial();
    m_lost = false;
    QList<Row> next;
    auto takeKept = [&](const OrderedSignals &kept) {
        next.reserve(kept.size());
        for (size_t i = 0; i < kept.keys().size(); ++i)
            if (!m_query.roomId || kept.records()[i]->roomId == *m_query.roomId)
                next.append(rowFor(kept.records()[i], kept.keys()[i]));
    };
    switch (m_query.kind) {
    case QueueQuery::Kind::received:
        if (state.actingMember())
            takeKept(state.actingReceivedQueue());
        break;
    case QueueQuery::Kind::sent: takeKept(state.actingSentQueue()); break;
    case QueueQuery::Kind::receivedForMember: {
        const std::optional<Member> &acting = state.actingMember();
        m_followsActing = acting && acting->id == m_query.memberId;
        if (m_followsActing) {
            takeKept(state.actingReceivedQueue());
            break;
        }
        // Another member's queue is not kept: its entries of the office's
        // queue.
        const MemberStanding standing = standingOf(state.members(), m_query.memberId);
        m_memberOnShift = standing.onShift;
        m_memberIsProvider = standing.provider;
        state.forEachInQueue([&](const QueueKey &key, const SignalRecord &record) {
            if (shows(*record, false, false))
                next.append(rowFor(record, key));
        });
        break;
    }
    }
    applyRows(std::move(next), everyRow);
}

void QueueModel::followEntries(const QList<QueueEntryChange> &changes)
{
    // Built anew: the batch's end asks the query whole.
    if (!m_store || m_lost || m_store->queueRevision() != m_revision)
        return;
    for (const QueueEntryChange &change : changes) {
        // Changes made before the rows were last asked for are in them.
        if (change.serial < m_nextSerial)
            continue;
        m_nextSerial = change.serial + 1;
        applyEntry(change);
        if (m_lost)
            return;
    }
}

void QueueModel::followStore()
{
    const bool related = std::exchange(m_relatedChanged, false);
    const bool office = std::exchange(m_officeChanged, false);
    if (!m_store)
        return;
    bool again = m_lost || m_store->queueRevision() != m_revision;
    if (!again && related && m_query.kind == QueueQuery::Kind::receivedForMember && !m_followsActing) {
        // Another member's queue follows its shift and department.
        const MemberStanding standing = standingOf(m_store->members(), m_query.memberId);
        again = standing.onShift != m_memberOnShift || standing.provider != m_memberIsProvider;
    }
    if (related)
        m_recordsCache.clear();
    if (again) {
        requery(office);
        return;
    }
    if (related)
        refreshRecords();
    if (office && !m_rows.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_rows.size() - 1)));
}

void QueueModel::applyEntry(const QueueEntryChange &change)
{
    const bool wasIn = change.before && shows(*change.before, change.wasReceived, change.wasSent);
    const bool isIn = change.after && shows(*change.after, change.isReceived, change.isSent);
    qsizetype from = -1;
    if (wasIn) {
        from = lowerBound(change.beforeKey);
        if (from >= m_rows.size() || m_rows.at(from).key.sequence != change.beforeKey.sequence) {
            m_lost = true;
            return;
        }
    }
    if (wasIn && !isIn) {
        beginRemoveRows(QModelIndex(), int(from), int(from));
        m_rows.remove(from);
        endRemoveRows();
        // Rows leave one by one: the list gives back what it no longer
        // needs, and so do the records no row names any more.
        squeezeIfSparse(m_rows, 64, 4);
        pruneRecords();
    } else if (!wasIn && isIn) {
        const qsizetype to = lowerBound(change.afterKey);
        beginInsertRows(QModelIndex(), int(to), int(to));
        m_rows.insert(to, rowFor(change.after, change.afterKey));
        endInsertRows();
    } else if (wasIn && isIn) {
        // Its place among the other rows.
        qsizetype to = lowerBound(change.afterKey);
        if (change.beforeKey < change.afterKey)
            --to;
        if (to != from) {
            beginMoveRows(QModelIndex(), int(from), int(from), QModelIndex(), int(to > from ? to + 1 : to));
            m_rows.move(from, to);
            endMoveRows();
        }
        Row &row = m_rows[to];
        const Signal &now = *change.after;
        const Signal &was = *row.signal;
        const bool sameNames = now.roomId == was.roomId && now.typeId == was.typeId && now.providerId == was.providerId
            && now.requesterId == was.requesterId;
        row.signal = change.after;
        row.key = change.afterKey;
        row.position = positionOf(now);
        if (!sameNames)
            row.records = recordsOf(now);
        Q_EMIT dataChanged(index(int(to)), index(int(to)));
    }
    // Sent rows show their place in the office's whole queue: those after
    // an entry that came, left or moved have another place.
    if (m_query.kind == QueueQuery::Kind::sent && change.movesOthers()) {
        const QueueKey &first = !change.before ? change.afterKey
            : !change.after                    ? change.beforeKey
                                               : std::min(change.beforeKey, change.afterKey);
        refreshPositionsAfter(first);
    }
}

void QueueModel::refreshPositionsAfter(const QueueKey &key)
{
    const qsizetype first = std::upper_bound(m_rows.cbegin(), m_rows.cend(), key,
                                             [](const QueueKey &k, const Row &row) { return k < row.key; })
        - m_rows.cbegin();
    std::vector<bool> changed(size_t(m_rows.size()), false);
    for (qsizetype i = first; i < m_rows.size(); ++i) {
        const std::optional<int> position = positionOf(*m_rows.at(i).signal);
        if (position != m_rows.at(i).position) {
            m_rows[i].position = position;
            changed[size_t(i)] = true;
        }
    }
    reportRuns(changed);
}

void QueueModel::refreshRecords()
{
    std::vector<bool> changed(size_t(m_rows.size()), false);
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        Row &row = m_rows[i];
        Records records = recordsOf(*row.signal);
        if (!(*records == *row.records))
            changed[size_t(i)] = true;
        row.records = std::move(records);
    }
    reportRuns(changed);
}

void QueueModel::reportRuns(const std::vector<bool> &changed)
{
    qsizetype i = 0;
    const qsizetype n = qsizetype(changed.size());
    while (i < n) {
        if (!changed[size_t(i)]) {
            ++i;
            continue;
        }
        qsizetype last = i;
        while (last + 1 < n && changed[size_t(last + 1)])
            ++last;
        Q_EMIT dataChanged(index(int(i)), index(int(last)));
        i = last + 1;
    }
}

// ---- whole lists --------------------------------------------------------------

void QueueModel::setRows(const QList<Signal> &signals, const QList<std::optional<int>> &positions)
{
    QList<Row> next;
    next.reserve(signals.size());
    for (qsizetype i = 0; i < signals.size(); ++i)
        next.append(Row{std::make_shared<const Signal>(signals.at(i)), QueueKey{},
                        i < positions.size() ? positions.at(i) : std::nullopt, recordsOf(signals.at(i)), 0});
    applyRows(std::move(next), false);
}

bool QueueModel::applyOneStep(const QList<Row> &next, bool everyRow)
{
    // The usual change: the same rows in the same order, or one row more or
    // one fewer at one place. Found by walking both lists once; the notices
    // are those the general path gives.
    const qsizetype n = m_rows.size();
    const qsizetype m = next.size();
    if (m < n - 1 || m > n + 1)
        return false;
    qsizetype first = 0;
    while (first < n && first < m && sameIdentity(m_rows.at(first), next.at(first)))
        ++first;
    const qsizetype skipOld = n > m ? 1 : 0;
    const qsizetype skipNew = m > n ? 1 : 0;
    if (m == n && first < n)
        return false;
    for (qsizetype i = first; i + skipOld < n; ++i)
        if (!sameIdentity(m_rows.at(i + skipOld), next.at(i + skipNew)))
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
    // A row is matched by its id and occurrence: the k-th row of an id in
    // the old list is the k-th one in the new list.
    numberOccurrences(m_rows);
    numberOccurrences(next);
    if (applyOneStep(next, everyRow))
        return;
    removeGone(next);
    moveKept(next);
    insertNew(next);
    reportChanged(next, everyRow);
}

void QueueModel::removeGone(const QList<Row> &next)
{
    QSet<Identity> wanted;
    wanted.reserve(next.size());
    for (const Row &row : next)
        wanted.insert(identityOf(row));
    // From the end, one removal per run of gone rows, so earlier row
    // numbers stay valid.
    qsizetype i = m_rows.size() - 1;
    while (i >= 0) {
        if (wanted.contains(identityOf(m_rows.at(i)))) {
            --i;
            continue;
        }
        const qsizetype last = i;
        while (i > 0 && !wanted.contains(identityOf(m_rows.at(i - 1))))
            --i;
        beginRemoveRows(QModelIndex(), int(i), int(last));
        m_rows.remove(i, last - i + 1);
        endRemoveRows();
        --i;
    }
}

void QueueModel::moveKept(const QList<Row> &next)
{
    // Every row left is in `next`. Its rank is its place among the kept rows
    // in the new order; the rows of one longest increasing run of ranks stay
    // where they are and each other row moves, in the new order, to just
    // after the row that precedes it there.
    const qsizetype n = m_rows.size();
    if (n < 2)
        return;
    QHash<Identity, qsizetype> nextIndex;
    nextIndex.reserve(next.size());
    for (qsizetype i = 0; i < next.size(); ++i)
        nextIndex.insert(identityOf(next.at(i)), i);
    std::vector<qsizetype> rankOfNextIndex(size_t(next.size()), -1);
    std::vector<Identity> keptInOrder; // by rank
    {
        std::vector<qsizetype> keptNextIndexes;
        keptNextIndexes.reserve(size_t(n));
        for (const Row &row : m_rows)
            keptNextIndexes.push_back(nextIndex.value(identityOf(row)));
        std::sort(keptNextIndexes.begin(), keptNextIndexes.end());
        for (qsizetype rank = 0; rank < n; ++rank) {
            rankOfNextIndex[size_t(keptNextIndexes[size_t(rank)])] = rank;
            keptInOrder.push_back(identityOf(next.at(keptNextIndexes[size_t(rank)])));
        }
    }
    std::vector<qsizetype> ranks;
    ranks.reserve(size_t(n));
    for (const Row &row : m_rows)
        ranks.push_back(rankOfNextIndex[size_t(nextIndex.value(identityOf(row)))]);
    const std::vector<qsizetype> run = longestIncreasingRun(ranks);
    if (qsizetype(run.size()) == n)
        return;
    std::vector<bool> stays(size_t(n), false);
    for (qsizetype index : run)
        stays[size_t(ranks[size_t(index)])] = true;

    auto currentRow = [this](const Identity &identity) {
        for (qsizetype i = 0; i < m_rows.size(); ++i)
            if (m_rows.at(i).occurrence == identity.occurrence && m_rows.at(i).signal->id == identity.id)
                return i;
        return qsizetype(-1);
    };
    for (qsizetype rank = 0; rank < n; ++rank) {
        if (stays[size_t(rank)])
            continue;
        const qsizetype from = currentRow(keptInOrder[size_t(rank)]);
        const qsizetype before = rank == 0 ? 0 : currentRow(keptInOrder[size_t(rank - 1)]) + 1;
        if (before == from || before == from + 1)
            continue;
        beginMoveRows(QModelIndex(), int(from), int(from), QModelIndex(), int(before));
        m_rows.move(from, from < before ? before - 1 : before);
        endMoveRows();
    }
}

void QueueModel::insertNew(const QList<Row> &next)
{
    // The kept rows are in the new order now; each run of new rows goes in
    // at its final place.
    QSet<Identity> kept;
    kept.reserve(m_rows.size());
    for (const Row &row : m_rows)
        kept.insert(identityOf(row));
    qsizetype i = 0;
    while (i < next.size()) {
        if (kept.contains(identityOf(next.at(i)))) {
            ++i;
            continue;
        }
        qsizetype last = i;
        while (last + 1 < next.size() && !kept.contains(identityOf(next.at(last + 1))))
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
    // The rows are the new list's rows in its order; each takes its new
    // value (its place in the queue too), and the rows whose content
    // changed are reported, one notice per run.
    Q_ASSERT(m_rows.size() == next.size());
    std::vector<bool> changed(size_t(next.size()), false);
    for (qsizetype i = 0; i < next.size(); ++i) {
        changed[size_t(i)] = !m_rows.at(i).sameContent(next.at(i));
        m_rows[i] = next.at(i);
    }
    squeezeIfSparse(m_rows, 64, 4);
    if (everyRow) {
        if (!m_rows.isEmpty())
            Q_EMIT dataChanged(index(0), index(int(m_rows.size() - 1)));
        return;
    }
    reportRuns(changed);
}

} // namespace qbk
