#pragma once

#include "model/member.h"
#include "model/room.h"
#include "model/signal.h"
#include "model/signal_type.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>

#include <optional>

namespace qbk {

class AppStore;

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
// On every change of the store the query is asked again and the new rows
// are matched to the old ones by signal id: signals that left are removed,
// rows whose place changed are moved, new signals are inserted and rows
// whose signal, queue position or named records changed report a data
// change; every other row is left alone. A view over it follows these row
// changes and so keeps its row widgets, their timers and its scroll position
// across live updates. A change of the office reports a data change of every
// row (it names the line of practice and the departments a row shows).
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

    const QueueQuery &query() const { return m_query; }
    // Asks the store the new query; the rows change as after a store change.
    void setQuery(const QueueQuery &query);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The signal at `row` (0 <= row < rowCount()).
    const Signal &signalAt(int row) const { return m_rows.at(row).signal; }
    // Its place in the office's whole queue (sent queues only).
    std::optional<int> positionAt(int row) const { return m_rows.at(row).position; }
    // The records it names.
    const QueueRowRecords &recordsAt(int row) const { return m_rows.at(row).records; }
    // The row of the signal with `id`, if listed.
    std::optional<int> rowOf(const QString &signalId) const;
    // The listed signals, in row order.
    QList<Signal> signalList() const;

    // Replaces the rows by `signals` (and their queue positions, empty: none)
    // with the smallest set of row changes found by signal id. Signal ids
    // are unique within one list.
    void setRows(const QList<Signal> &signals, const QList<std::optional<int>> &positions = {});

private:
    struct Row {
        Signal signal;
        std::optional<int> position;
        QueueRowRecords records;
        bool operator==(const Row &) const = default;
    };
    void refresh();
    void applyRows(QList<Row> next, bool everyRow);
    bool applyOneStep(const QList<Row> &next, bool everyRow);
    QueueRowRecords recordsOf(const Signal &signal) const;
    void markRelatedChanged() { m_relatedChanged = true; }
    void markOfficeChanged() { m_officeChanged = true; }
    void removeGone(const QHash<QString, qsizetype> &next);
    void moveKept(const QList<Row> &next, const QHash<QString, qsizetype> &nextIndex);
    void insertNew(const QList<Row> &next);
    void reportChanged(const QList<Row> &next, bool everyRow);

    QPointer<AppStore> m_store;
    QueueQuery m_query;
    QList<Row> m_rows;
    // Since the last refresh: members, rooms or types changed (every row's
    // records are looked up again), the office changed (every row changes).
    bool m_relatedChanged = false;
    bool m_officeChanged = false;
};

} // namespace qbk
