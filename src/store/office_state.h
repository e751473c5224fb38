#pragma once

#include "crash/crash_service_interfaces.h"
#include "model/queue.h"
#include "model/records.h"
#include "store/signal_list.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace qbk {

// Queue keys kept in order, in blocks of at most kMaxBlock: an insertion or
// removal finds its block and its place by binary search and moves the keys
// of that one block only, so that a large office's queue changes in time
// that hardly grows with its size.
class OrderedKeys {
public:
    static constexpr qsizetype kMaxBlock = 512;

    void clear();
    // Takes `keys`, already in order.
    void assign(const std::vector<QueueKey> &keys);
    // Puts `key` in after the keys that do not go after it.
    void insert(const QueueKey &key);
    // Takes out `key`; false when it was not listed.
    bool erase(const QueueKey &key);
    // The number of listed keys that go before `key`.
    qsizetype countBefore(const QueueKey &key) const;
    qsizetype size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    // The first key (not empty).
    const QueueKey &first() const { return m_blocks.front().front(); }
    // The keys in order, block by block.
    const std::vector<std::vector<QueueKey>> &blocks() const { return m_blocks; }

private:
    // The first block whose last key does not go before `key`.
    std::vector<std::vector<QueueKey>>::iterator blockFor(const QueueKey &key);

    std::vector<std::vector<QueueKey>> m_blocks; // none empty
    qsizetype m_size = 0;
};

// Signals kept in queue order by their QueueKey: insertions and removals
// find their place by binary search. The signals are the office state's
// own records, shared, not copies.
class OrderedSignals {
public:
    // Walks the records as signals.
    class const_iterator : public SignalIteratorTypes {
    public:
        const_iterator() = default;
        explicit const_iterator(std::vector<SignalRecord>::const_iterator at) : m_at(at) { }
        reference operator*() const { return **m_at; }
        pointer operator->() const { return m_at->get(); }
        const_iterator &operator++()
        {
            ++m_at;
            return *this;
        }
        const_iterator operator++(int) { return const_iterator(m_at++); }
        bool operator==(const const_iterator &other) const { return m_at == other.m_at; }

    private:
        std::vector<SignalRecord>::const_iterator m_at;
    };

    void clear();
    // Puts `record` in at the place of `key`.
    void insert(const QueueKey &key, const SignalRecord &record);
    // Takes out the signal of `key`; false when it was not listed.
    bool erase(const QueueKey &key);
    // The row of `key`, if listed.
    std::optional<qsizetype> indexOf(const QueueKey &key) const;
    void replaceAt(qsizetype index, const SignalRecord &record) { m_records[size_t(index)] = record; }

    const_iterator begin() const { return const_iterator(m_records.cbegin()); }
    const_iterator end() const { return const_iterator(m_records.cend()); }
    // The signals in order, as a list of copies.
    QList<Signal> toList() const;
    const std::vector<QueueKey> &keys() const { return m_keys; }
    const std::vector<SignalRecord> &records() const { return m_records; }
    qsizetype size() const { return qsizetype(m_records.size()); }

private:
    std::vector<QueueKey> m_keys;
    std::vector<SignalRecord> m_records;
};

// One signal's entry in the office's active queue before and after one
// change of the signal list, and whether it stood in the acting member's
// received and sent queues: what a list of one of those queues (or of any
// other part of the active queue, in its order) needs to follow the change
// row by row. The key's sequence tells two entries of the same signal id
// apart.
struct QueueEntryChange {
    SignalRecord before; // null: the signal was not listed
    QueueKey beforeKey;
    bool wasReceived = false;
    bool wasSent = false;
    SignalRecord after; // null: the signal is not listed now
    QueueKey afterKey;
    bool isReceived = false;
    bool isSent = false;
    // Numbered by the store, in the order the changes were made.
    quint64 serial = 0;

    // Whether the entry took another place in the queue (or came or left),
    // so that the queue places of the entries after it moved.
    bool movesOthers() const { return !before || !after || beforeKey < afterKey || afterKey < beforeKey; }
};

// The office as this computer knows it: the records of the last snapshot as
// changed by live messages since, and the device's role. Besides the
// records it keeps what every change needs in order: the active queue, and
// the received and sent queues of the acting member, each updated by the
// signals a change touches. The queries over it are the free functions of
// office_queries.h.
class OfficeState {
public:
    // How one upsertSignal() changed the signal list.
    struct SignalChange {
        enum class Kind {
            none, // an inactive signal that was not listed: nothing to do
            replaced, // the listed signal took the new value (maybe the same)
            appended, // a new active signal went to the end
            removed, // the listed signal is no longer active and left
        };
        Kind kind = Kind::none;
        quint64 sequence = 0; // its arrival number (replaced, appended, removed)
        SignalRecord previous; // the listed value before the change (replaced, removed)
        bool valueChanged = false; // replaced: the new value differs
        // The note no active signal shows any more, and the one none showed
        // before (texts as the signals hold them).
        ShownNoteChange notes;
        // The signal's entry in the queues (when the list changed).
        QueueEntryChange entry;
        // True when the list differs from before.
        bool changed() const
        {
            return kind == Kind::appended || kind == Kind::removed || (kind == Kind::replaced && valueChanged);
        }
    };

    DeviceRole role() const { return m_role; }
    const std::optional<Office> &office() const { return m_office; }
    const QList<Member> &members() const { return m_members; }
    const QList<Room> &rooms() const { return m_rooms; }
    const QList<SignalType> &signalTypes() const { return m_signalTypes; }
    // The active signals, in arrival order, each held once.
    const SignalList &signals() const { return m_signals; }
    const std::optional<Device> &device() const { return m_device; }

    // Each setter returns whether the value changed.
    bool setRole(DeviceRole role);
    bool setOffice(const std::optional<Office> &office);
    bool setMembers(const QList<Member> &members);
    bool setRooms(const QList<Room> &rooms);
    bool setSignalTypes(const QList<SignalType> &types);
    bool setSignals(const QList<Signal> &signals);
    bool setDevice(const std::optional<Device> &device);

    // Replaces the listed signal of the same id (the first, should the list
    // hold the id twice) or appends a new one; a signal that is no longer
    // active leaves the list.
    SignalChange upsertSignal(const Signal &signal);
    // The signal list as it was before `change`.
    QList<Signal> signalsBefore(const SignalChange &change) const;
    // The first listed signal with `id`.
    const Signal *signalWithId(const QString &id) const;

    // The number of signals in the active queue.
    qsizetype activeCount() const { return m_queue.size(); }
    // The 1-based place of the signal with `id` in the active queue.
    std::optional<int> queuePosition(const QString &id) const;
    // The first signal of room `roomId` in the active queue; null when the
    // room has none.
    const Signal *leadingSignalOfRoom(const QString &roomId) const
    {
        const auto it = m_queueByRoom.constFind(roomId);
        return it == m_queueByRoom.constEnd() ? nullptr : recordOf(it->first().sequence).get();
    }
    // The first signal of each room in the active queue: `f(roomId, signal)`
    // for each room that has an active signal.
    template <class F>
    void forEachLeadingSignal(F &&f) const
    {
        for (auto it = m_queueByRoom.cbegin(); it != m_queueByRoom.cend(); ++it)
            f(it.key(), *recordOf(it->first().sequence));
    }
    // The acting member: the device's member first, else its signed-in one.
    const std::optional<Member> &actingMember() const { return m_acting; }
    // The received queue of the acting member (empty without one) and its ids.
    const OrderedSignals &actingReceivedQueue() const { return m_received; }
    const QSet<QString> &actingReceivedIds() const { return m_receivedIds; }
    // The signals sent by the acting member or from the device's room.
    const OrderedSignals &actingSentQueue() const { return m_sent; }
    // The active queue in order: `f(key, record)` for each entry.
    template <class F>
    void forEachInQueue(F &&f) const
    {
        for (const std::vector<QueueKey> &block : m_queue.blocks())
            for (const QueueKey &key : block)
                f(key, recordOf(key.sequence));
    }
    // A number that changes whenever the kept queues are built anew rather
    // than changed entry by entry (a new signal list, other type priorities,
    // another acting member or a change of its shift or department, or
    // another device room): a list that follows the queues' entry changes
    // starts again from the whole queue then.
    quint64 queuesRevision() const { return m_queuesRevision; }

    // How the acting member's received ids changed since the last call:
    // each id that came (true) or left (false), in order, or `rebuilt` when
    // the set was built anew.
    struct ReceivedIdChanges {
        bool rebuilt = false;
        QList<std::pair<QString, bool>> changes;
    };
    ReceivedIdChanges takeReceivedIdChanges();
    // The notes of the active signals, in list order.
    QStringList activeNotes() const;
    // A number that changes whenever the set of notes in activeNotes() may
    // have; by one for each upsertSignal() that reports a change of notes.
    quint64 notesRevision() const { return m_notesRevision; }

private:
    // The first listed signal of an id; its queue key is keyFor() of it.
    struct Slot {
        quint64 sequence;
    };
    QueueKey keyFor(const Signal &signal, quint64 sequence) const;
    // The listed record of arrival number `sequence`.
    const SignalRecord &recordOf(quint64 sequence) const;
    bool isReceived(const Signal &signal) const;
    bool isSent(const Signal &signal) const;
    // Moves `record` in one ordered list.
    void place(OrderedSignals &list, const QueueKey *oldKey, bool wasIn, const QueueKey *newKey, bool isIn,
               const SignalRecord &record, QSet<QString> *ids);
    // The record kept for `signal`: the texts many signals hold alike (ids
    // of rooms, types and members, statuses) come from m_texts, one copy
    // each, and the signal's own texts are shared with `signal`.
    SignalRecord recordFor(const Signal &signal);
    QString sharedText(const QString &text);
    void rebuildQueues();
    // Keeps `key` in, or takes it out of, its room's part of the queue.
    void addToRoom(const QString &roomId, const QueueKey &key);
    void removeFromRoom(const QString &roomId, const QueueKey &key);
    // `queueChanged`: the active queue was built anew; otherwise the kept
    // queues are built again only when whom they follow changed.
    void rebuildActing(bool queueChanged = false);
    // Whether `list` holds a signal of `id` (a walk: only with duplicates).
    static bool holdsId(const OrderedSignals &list, const QString &id);
    void noteReceivedId(const QString &id, bool received);
    void rebuildNotes();
    // One signal's note `before` (when `wasIn`, it counted) became `after`
    // (counting when `isIn`); answers the notes that came or went.
    ShownNoteChange moveNote(const std::optional<QString> &before, bool wasIn, const std::optional<QString> &after,
                             bool isIn);

    DeviceRole m_role = DeviceRole::room;
    std::optional<Office> m_office;
    QList<Member> m_members;
    QList<Room> m_rooms;
    QList<SignalType> m_signalTypes;
    SignalList m_signals;
    std::optional<Device> m_device;

    // Derived, updated with every change.
    PriorityMap m_priorities;
    quint64 m_nextSequence = 0; // the arrival number of the next signal listed
    QHash<QString, Slot> m_slots; // first listed signal of each id
    bool m_hasDuplicateIds = false;
    OrderedKeys m_queue; // the active queue, in queue order (type priority, then age)
    QHash<QString, OrderedKeys> m_queueByRoom; // each room's part of it (rooms with signals only)
    std::optional<Member> m_acting;
    bool m_actingOnShift = false;
    bool m_actingIsProvider = false;
    std::optional<QString> m_deviceRoomId;
    OrderedSignals m_received;
    QSet<QString> m_receivedIds;
    OrderedSignals m_sent;
    quint64 m_queuesRevision = 0;
    ReceivedIdChanges m_receivedIdChanges{true, {}}; // the first reader takes the whole set
    // How many active signals show each note.
    QHash<QString, int> m_noteCounts;
    quint64 m_notesRevision = 0;
    // The texts many signals hold alike, one copy of each.
    QSet<QString> m_texts;
};

} // namespace qbk
