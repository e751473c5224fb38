#pragma once

#include "model/member.h"
#include "model/queue.h"
#include "model/room.h"
#include "model/signal.h"
#include "model/signal_type.h"
#include "store/signal_list.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace qbk {

class AppStore;
struct QueueEntryChange;

// Which of the store's queues a QueueModel shows.
struct QueueQuery {
    enum class Kind {
        // The acting member's received queue, optionally of one room
        // (AppStore::receivedQueueForRoom).
        received,
        // The received queue of one named member
        // (AppStore::receivedQueueForMember).
        receivedForMember,
        // The sent queue, optionally of one room (AppStore::sentQueue); its
        // rows carry their place in the office's whole queue.
        sent,
    };
    Kind kind = Kind::received;
    std::optional<QString> roomId; // received and sent: only this room's signals
    QString memberId; // receivedForMember: whose queue

    static QueueQuery receivedQueue(std::optional<QString> roomId = std::nullopt)
    {
        return {Kind::received, std::move(roomId), {}};
    }
    static QueueQuery receivedQueueFor(QString memberId) { return {Kind::receivedForMember, std::nullopt, memberId}; }
    static QueueQuery sentQueue(std::optional<QString> roomId = std::nullopt)
    {
        return {Kind::sent, std::move(roomId), {}};
    }

    bool operator==(const QueueQuery &) const = default;
};

// The records of the office a queue row names: its signal's room, type,
// provider and requester, as the store holds them (absent when unknown).
struct QueueRowRecords {
    std::optional<Room> room;
    std::optional<SignalType> type;
    std::optional<Member> provider;
    std::optional<Member> requester;

    bool operator==(const QueueRowRecords &) const = default;
};

// The result of one queue query as a list model that follows the store.
//
// The rows follow the store's queue entry changes
// (AppStore::queueEntriesChanged): a signal that comes is inserted at its
// place, one that leaves is removed, one whose place changed is moved, and
// one whose signal changed reports a data change; every other row is left
// alone. The query is asked whole only when the store builds its queues
// anew (a snapshot, other type priorities, another acting member or device
// room, the acting member's shift or department), when the query changes,
// and for another member's queue when that member's shift or department
// changed; its rows are then matched to the old ones by signal id and
// occurrence (the second row of an id is the second one again), so that
// even then only the rows concerned change. A list may hold one signal id
// twice (the service may send it so): each row is one entry of the store's
// queue, and the rows always equal that queue.
//
// A view over it follows these row changes and so keeps its row widgets,
// their timers and its scroll position across live updates. A row's records
// are looked up when it comes or its signal names others, and for every row
// when members, rooms or types changed (a data change of the rows whose
// records differ); a change of the office reports a data change of every row
// (it names the line of practice and the departments a row shows). Sent
// queues keep each row's place in the office's whole queue up to date.
//
// Without a store (tests, the gallery) the rows are set with setRows() and
// name no records.
class QueueModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        SignalRole = Qt::UserRole + 1, // the qbk::Signal of the row
        SignalIdRole, // its id (QString)
        PositionRole, // sent queues: the 1-based place in the office's queue (int); else invalid
    };

    explicit QueueModel(QObject *parent = nullptr);
    QueueModel(AppStore *store, QueueQuery query, QObject *parent = nullptr);
    ~QueueModel() override;

    const QueueQuery &query() const { return m_query; }
    // Asks the store the new query; the rows change as after a store change.
    void setQuery(const QueueQuery &query);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The signal at `row` (0 <= row < rowCount()).
    const Signal &signalAt(int row) const { return *m_rows.at(row).signal; }
    // Its place in the office's whole queue (sent queues only).
    std::optional<int> positionAt(int row) const { return m_rows.at(row).position; }
    // The records it names.
    const QueueRowRecords &recordsAt(int row) const { return *m_rows.at(row).records; }
    // The first row of the signal with `id`, if listed.
    std::optional<int> rowOf(const QString &signalId) const;
    // The listed signals, in row order.
    QList<Signal> signalList() const;

    // Replaces the rows by `signals` (and their queue positions, empty: none)
    // with the smallest set of row changes found by signal id and
    // occurrence: a list may hold an id more than once.
    void setRows(const QList<Signal> &signals, const QList<std::optional<int>> &positions = {});

private:
    using Records = std::shared_ptr<const QueueRowRecords>;
    struct Row {
        SignalRecord signal; // never null
        QueueKey key; // rows of a store: the entry's place in the queue
        std::optional<int> position;
        Records records; // never null; shared by rows naming the same records
        int occurrence = 0; // which row of its id this is (set while matching)
        bool sameContent(const Row &other) const;
    };
    // The records a row names, by the ids it names them by.
    struct RecordsKey {
        QString roomId;
        QString typeId;
        std::optional<QString> providerId;
        std::optional<QString> requesterId;
        bool operator==(const RecordsKey &) const = default;
        friend size_t qHash(const RecordsKey &key, size_t seed = 0)
        {
            return qHashMulti(seed, key.roomId, key.typeId, key.providerId.value_or(QString()),
                              key.requesterId.value_or(QString()));
        }
    };

    // The query asked whole (`everyRow`: every row reports a data change).
    void requery(bool everyRow);
    // Follows one store batch: its entry changes, or the query anew.
    void followEntries(const QList<QueueEntryChange> &changes);
    void followStore();
    void applyEntry(const QueueEntryChange &change);
    // Sent queues: the places of the rows after `key` in the office's queue.
    void refreshPositionsAfter(const QueueKey &key);
    // Whether the model shows a signal with these queue memberships.
    bool shows(const Signal &signal, bool received, bool sent) const;
    // The first row whose key does not go before `key`.
    qsizetype lowerBound(const QueueKey &key) const;
    Row rowFor(const SignalRecord &signal, const QueueKey &key);
    std::optional<int> positionOf(const Signal &signal) const;
    Records recordsOf(const Signal &signal);
    // Drops the kept records no row names, once they outnumber the rows.
    void pruneRecords();
    void refreshRecords();
    void applyRows(QList<Row> next, bool everyRow);
    bool applyOneStep(const QList<Row> &next, bool everyRow);
    void markRelatedChanged() { m_relatedChanged = true; }
    void markOfficeChanged() { m_officeChanged = true; }
    void removeGone(const QList<Row> &next);
    void moveKept(const QList<Row> &next);
    void insertNew(const QList<Row> &next);
    void reportChanged(const QList<Row> &next, bool everyRow);
    // Reports rows whose flag is set as data changes, one notice per run.
    void reportRuns(const std::vector<bool> &changed);

    QPointer<AppStore> m_store;
    QueueQuery m_query;
    QList<Row> m_rows;
    // What the rows reflect: the store's queue revision, and the serial of
    // the next entry change not in them.
    quint64 m_revision = 0;
    quint64 m_nextSerial = 0;
    // receivedForMember: the member is the acting one (its queue is kept),
    // else what its queue is filtered by.
    bool m_followsActing = false;
    bool m_memberOnShift = false;
    bool m_memberIsProvider = false;
    // Since the last batch: members, rooms or types changed (every row's
    // records are looked up again), the office changed (every row changes).
    bool m_relatedChanged = false;
    bool m_officeChanged = false;
    // A change that did not fit the rows (never expected): ask again.
    bool m_lost = false;
    QHash<RecordsKey, Records> m_recordsCache;
};

} // namespace qbk
