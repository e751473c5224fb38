/*
 * Keeps the office's records together with what is derived from them: the ordered active queue,
 * one queue for each room, the acting member's received and sent queues, and the counts of note
 * texts. The whole-list setters return false when nothing changed and otherwise rebuild what
 * depends on their input, while upsertSignal() carries a single signal through all the derived
 * lists. A signal's sequence number ties these together: m_signals finds the record by it, m_slots
 * maps an id to it, and it is part of the QueueKey in each queue. Keys are computed from the
 * record and the type priorities, so an entry can be found again only with the values it was
 * inserted under.
 */
#include "store/office_state.h"

#include "platform/memory_release.h"

#include <algorithm>

namespace qbk {

namespace {

const QString kProviderDepartment = QStringLiteral("provider");

// Whether the note of `signal` is one of the active notes.
bool noteCounts(const Signal &signal) { return signal.note && signal.isActive(); }

// The pointer leads into `members` and is valid only while that list is unchanged; rebuildActing()
// copies the member at once.
const Member *memberWithId(const QList<Member> &members, const std::optional<QString> &id)
{
    if (!id)
        return nullptr;
    for (const Member &m : members)
        if (m.id == *id)
            return &m;
    return nullptr;
}

} // namespace

// ---- OrderedKeys ------------------------------------------------------------

void OrderedKeys::clear()
{
    m_blocks.clear();
    m_size = 0;
}

// The keys must already be sorted, as they are only cut into blocks. If kMaxBlock were 8, ten keys
// would give blocks of 4, 4 and 2; no keys give no blocks.
void OrderedKeys::assign(const std::vector<QueueKey> &keys)
{
    clear();
    // Half-full blocks leave room for insertions before the first split.
    constexpr qsizetype step = kMaxBlock / 2;
    for (qsizetype at = 0; at < qsizetype(keys.size()); at += step) {
        const qsizetype end = std::min(at + step, qsizetype(keys.size()));
        m_blocks.emplace_back(keys.begin() + at, keys.begin() + end);
    }
    m_size = qsizetype(keys.size());
}

// Finds the only block that can hold `key`: the first whose last key does not come before it, or
// end() when the key lies after everything. It reads back() of the blocks, so an empty block must
// not stay in the list.
std::vector<std::vector<QueueKey>>::iterator OrderedKeys::blockFor(const QueueKey &key)
{
    return std::lower_bound(m_blocks.begin(), m_blocks.end(), key,
                            [](const std::vector<QueueKey> &block, const QueueKey &k) { return block.back() < k; });
}

void OrderedKeys::insert(const QueueKey &key)
{
    // The first block whose last key goes after `key` takes it; after every
    // last key, the last block does.
    auto block = std::upper_bound(m_blocks.begin(), m_blocks.end(), key,
                                  [](const QueueKey &k, const std::vector<QueueKey> &b) { return k < b.back(); });
    // A key after all others goes to the last block, or to a new one once that is full, so keys
    // arriving in order fill blocks without splitting them.
    if (block == m_blocks.end()) {
        if (m_blocks.empty() || qsizetype(m_blocks.back().size()) >= kMaxBlock)
            m_blocks.emplace_back();
        block = m_blocks.end() - 1;
    }
    block->insert(std::upper_bound(block->begin(), block->end(), key), key);
    ++m_size;
    // With kMaxBlock at 8, the ninth key splits the block into 4 and 5. The upper half is moved
    // out before the resize drops it, and the insertion into m_blocks comes last because it
    // invalidates `block`.
    if (qsizetype(block->size()) > kMaxBlock) {
        // Split in halves.
        std::vector<QueueKey> upper(std::make_move_iterator(block->begin() + kMaxBlock / 2),
                                    std::make_move_iterator(block->end()));
        block->resize(kMaxBlock / 2);
        m_blocks.insert(block + 1, std::move(upper));
    }
}

bool OrderedKeys::erase(const QueueKey &key)
{
    const auto block = blockFor(key);
    if (block == m_blocks.end())
        return false;
    const auto at = std::lower_bound(block->begin(), block->end(), key);
    // The search gives the first key not before the wanted one, which may be a different signal's;
    // comparing the sequence makes sure only the exact entry is erased.
    if (at == block->end() || at->sequence != key.sequence)
        return false;
    block->erase(at);
    --m_size;
    // An emptied block has to go, since the searches call back() on the blocks.
    if (block->empty())
        m_blocks.erase(block);
    return true;
}

// Adds up whole blocks by size and searches only the one where the key would lie: for blocks of 4
// and 3 and the second key of the second block, 4 + 1 = 5. A key after everything gives the full
// size.
qsizetype OrderedKeys::countBefore(const QueueKey &key) const
{
    qsizetype count = 0;
    for (const std::vector<QueueKey> &block : m_blocks) {
        if (block.back() < key) {
            count += qsizetype(block.size());
            continue;
        }
        return count + (std::lower_bound(block.begin(), block.end(), key) - block.begin());
    }
    return count;
}

// ---- OrderedSignals ---------------------------------------------------------

void OrderedSignals::clear()
{
    m_keys.clear();
    m_records.clear();
}

void OrderedSignals::insert(const QueueKey &key, const SignalRecord &record)
{
    const auto at = std::upper_bound(m_keys.begin(), m_keys.end(), key);
    // The index is taken before the insertion, which invalidates `at`. m_keys and m_records are
    // parallel, so both must change at the same index.
    const auto index = at - m_keys.begin();
    m_keys.insert(at, key);
    m_records.insert(m_records.begin() + index, record);
}

// Must be given the key the entry was inserted with; a key with another priority or time misses it
// and gives nullopt.
std::optional<qsizetype> OrderedSignals::indexOf(const QueueKey &key) const
{
    const auto at = std::lower_bound(m_keys.begin(), m_keys.end(), key);
    if (at == m_keys.end() || at->sequence != key.sequence)
        return std::nullopt;
    return at - m_keys.begin();
}

bool OrderedSignals::erase(const QueueKey &key)
{
    const std::optional<qsizetype> index = indexOf(key);
    if (!index)
        return false;
    m_keys.erase(m_keys.begin() + *index);
    m_records.erase(m_records.begin() + *index);
    return true;
}

QList<Signal> OrderedSignals::toList() const
{
    QList<Signal> out;
    out.reserve(size());
    for (const SignalRecord &record : m_records)
        out.append(*record);
    return out;
}

// ---- OfficeState ------------------------------------------------------------

bool OfficeState::setRole(DeviceRole role)
{
    if (m_role == role)
        return false;
    m_role = role;
    return true;
}

bool OfficeState::setOffice(const std::optional<Office> &office)
{
    if (m_office == office)
        return false;
    m_office = office;
    return true;
}

bool OfficeState::setMembers(const QList<Member> &members)
{
    if (m_members == members)
        return false;
    m_members = members;
    // The acting member is a copy out of this list, so it has to be taken again even when the
    // queues turn out to be unaffected.
    rebuildActing();
    return true;
}

bool OfficeState::setRooms(const QList<Room> &rooms)
{
    if (m_rooms == rooms)
        return false;
    m_rooms = rooms;
    return true;
}

bool OfficeState::setSignalTypes(const QList<SignalType> &types)
{
    if (m_signalTypes == types)
        return false;
    m_signalTypes = types;
    const PriorityMap priorities = signalTypePriorities(types);
    // Types reach the queues only through their priorities, so an edit that leaves those equal
    // skips the rebuild.
    if (priorities != m_priorities) {
        m_priorities = priorities;
        rebuildQueues();
    }
    return true;
}

bool OfficeState::setSignals(const QList<Signal> &signals)
{
    if (m_signals.holds(signals))
        return false;
    m_signals.clear();
    m_slots.clear();
    m_slots.reserve(signals.size());
    m_hasDuplicateIds = false;
    // Sequences start again at 0, which makes all earlier keys meaningless; the queues are
    // therefore rebuilt below rather than adjusted.
    m_nextSequence = 0;
    // The shared texts start again from this office's signals.
    m_texts.clear();
    for (const Signal &signal : signals) {
        const quint64 sequence = m_nextSequence++;
        SignalRecord record = recordFor(signal);
        // The first signal of an id owns the slot: ids A, B, A get sequences 0, 1, 2 and the slot
        // of A points to 0. The flag switches other methods to slower paths that allow for the
        // second A.
        if (m_slots.contains(record->id))
            m_hasDuplicateIds = true;
        else
            m_slots.insert(record->id, Slot{sequence});
        // Comes last in the loop because it moves the record away, and the lines above still read
        // its id.
        m_signals.append(sequence, std::move(record));
    }
    rebuildNotes();
    rebuildQueues();
    return true;
}

bool OfficeState::setDevice(const std::optional<Device> &device)
{
    if (m_device == device)
        return false;
    m_device = device;
    rebuildActing();
    return true;
}

// A type without a priority counts as 0. The key is not stored with the record, so after a change
// of priorities the old entries could no longer be found, which is why setSignalTypes() rebuilds
// the queues. The sequence tells apart signals of equal priority and time.
QueueKey OfficeState::keyFor(const Signal &signal, quint64 sequence) const
{
    return QueueKey{m_priorities.value(signal.typeId, 0), signal.createdAt, sequence};
}

// The sequence must be one that m_signals holds: the assertion is gone in release builds, and the
// pointer is dereferenced regardless.
const SignalRecord &OfficeState::recordOf(quint64 sequence) const
{
    const SignalRecord *record = m_signals.find(sequence);
    Q_ASSERT(record);
    return *record;
}

QString OfficeState::sharedText(const QString &text)
{
    const auto it = m_texts.constFind(text);
    if (it != m_texts.constEnd())
        return *it;
    // Bounded: a service that sent ever new values would only stop sharing.
    if (m_texts.size() >= 4096)
        m_texts.clear();
    // Makes a buffer of its own instead of sharing the caller's. Strings handed out earlier stay
    // valid when the pool is cleared, because QString counts its references.
    const QString copy(text.constData(), text.size());
    m_texts.insert(copy);
    return copy;
}

// Copies field by field, so a field added to Signal must be added here too or the stored record
// loses it. Fields whose values recur among signals go through sharedText(); the id and the note
// are assigned directly.
SignalRecord OfficeState::recordFor(const Signal &signal)
{
    auto shared = [this](const std::optional<QString> &text) {
        return text ? std::optional<QString>(sharedText(*text)) : std::nullopt;
    };
    auto record = std::make_shared<Signal>();
    record->id = signal.id;
    record->roomId = sharedText(signal.roomId);
    record->requesterId = shared(signal.requesterId);
    record->providerId = shared(signal.providerId);
    // An absent list stays absent and an empty one stays empty, so the record still compares equal
    // to the signal it was made from.
    if (signal.providerIds) {
        QList<QString> ids;
        ids.reserve(signal.providerIds->size());
        for (const QString &id : *signal.providerIds)
            ids.append(sharedText(id));
        record->providerIds = std::move(ids);
    }
    record->toDepartment = shared(signal.toDepartment);
    record->typeId = sharedText(signal.typeId);
    record->note = signal.note;
    record->status = sharedText(signal.status);
    record->createdAt = signal.createdAt;
    record->acknowledgedAt = signal.acknowledgedAt;
    record->acknowledgedBy = shared(signal.acknowledgedBy);
    record->clearedAt = signal.clearedAt;
    record->clearedBy = shared(signal.clearedBy);
    return record;
}

// Relies on the acting member's facts cached by rebuildActing(). Without an acting member nothing
// is received.
bool OfficeState::isReceived(const Signal &signal) const
{
    return m_acting && signal.isRelevant(m_acting->id, m_actingOnShift, m_actingIsProvider);
}

// Either reason is enough. An absent requester id equals no member id, so such a signal counts
// only through the device's room.
bool OfficeState::isSent(const Signal &signal) const
{
    const bool sentByMember = m_acting && signal.requesterId == m_acting->id;
    const bool sentFromRoom = m_deviceRoomId && signal.roomId == *m_deviceRoomId;
    return sentByMember || sentFromRoom;
}

// Counts signals by note text, so two active signals with the same note make one entry of 2. The
// revision moves even if the counts come out the same.
void OfficeState::rebuildNotes()
{
    m_noteCounts.clear();
    for (const Signal &signal : m_signals)
        if (noteCounts(signal))
            ++m_noteCounts[*signal.note];
    ++m_notesRevision;
}

// Gives one entry for each signal, so a note used twice appears twice, unlike in m_noteCounts.
QStringList OfficeState::activeNotes() const
{
    QStringList notes;
    for (const Signal &signal : m_signals)
        if (noteCounts(signal))
            notes.append(*signal.note);
    return notes;
}

ShownNoteChange OfficeState::moveNote(const std::optional<QString> &before, bool wasIn,
                                      const std::optional<QString> &after, bool isIn)
{
    ShownNoteChange change;
    // An unchanged note on a signal that stays active must not pass through the counts, where a
    // count of 1 would fall to 0 and report the note as hidden and shown again.
    if (wasIn && isIn && *before == *after)
        return change;
    if (wasIn) {
        // With two signals noted "A", changing one to "B" takes A from 2 to 1, so nothing is
        // hidden, and B from 0 to 1, so B is shown.
        const auto it = m_noteCounts.find(*before);
        if (it != m_noteCounts.end() && --*it == 0) {
            m_noteCounts.erase(it);
            change.hidden = *before;
        }
    }
    if (isIn && m_noteCounts[*after]++ == 0)
        change.shown = *after;
    if (!change.isEmpty())
        ++m_notesRevision;
    return change;
}

void OfficeState::rebuildQueues()
{
    // Keys anew (the priorities may have changed), then one sort.
    std::vector<QueueKey> keys;
    keys.reserve(size_t(m_signals.size()));
    m_signals.forEach([&](quint64 sequence, const SignalRecord &record) { keys.push_back(keyFor(*record, sequence)); });
    std::sort(keys.begin(), keys.end());
    m_queue.assign(keys);
    QHash<QString, std::vector<QueueKey>> byRoom;
    // Walking the sorted keys leaves each room's keys sorted too, as assign() requires, without a
    // second sort.
    for (const QueueKey &key : keys)
        byRoom[recordOf(key.sequence)->roomId].push_back(key);
    m_queueByRoom.clear();
    m_queueByRoom.reserve(byRoom.size());
    for (auto it = byRoom.cbegin(); it != byRoom.cend(); ++it)
        m_queueByRoom[it.key()].assign(it.value());
    // Forced, because the acting lists hold keys and records of the former queue even when the
    // member and the room are the same.
    rebuildActing(true);
}

void OfficeState::addToRoom(const QString &roomId, const QueueKey &key) { m_queueByRoom[roomId].insert(key); }

void OfficeState::removeFromRoom(const QString &roomId, const QueueKey &key)
{
    const auto it = m_queueByRoom.find(roomId);
    if (it == m_queueByRoom.end())
        return;
    it->erase(key);
    // A room without signals is dropped, so the map doesn't collect empty queues; addToRoom()
    // makes the entry again when needed.
    if (it->isEmpty())
        m_queueByRoom.erase(it);
}

void OfficeState::rebuildActing(bool queueChanged)
{
    // The former values are saved before the members are overwritten, for the comparison that
    // decides whether the queues need a rebuild.
    const std::optional<QString> formerId = m_acting ? std::optional<QString>(m_acting->id) : std::nullopt;
    const bool formerOnShift = m_actingOnShift;
    const bool formerIsProvider = m_actingIsProvider;
    const std::optional<QString> formerRoomId = m_deviceRoomId;
    if (m_device) {
        const std::optional<QString> id = m_device->memberId ? m_device->memberId : m_device->signedInMemberId;
        const Member *member = memberWithId(m_members, id);
        m_acting = member ? std::optional<Member>(*member) : std::nullopt;
    } else {
        m_acting.reset();
    }
    m_actingOnShift = m_acting && m_acting->isOnShift();
    m_actingIsProvider = m_acting && m_acting->department == kProviderDepartment;
    m_deviceRoomId = m_device ? m_device->roomId : std::nullopt;
    // The queues depend only on these (and on the active queue): another
    // member's status, or a device that names the same member and room,
    // leaves them as they are.
    const std::optional<QString> actingId = m_acting ? std::optional<QString>(m_acting->id) : std::nullopt;
    if (!queueChanged && actingId == formerId && m_actingOnShift == formerOnShift
        && m_actingIsProvider == formerIsProvider && m_deviceRoomId == formerRoomId)
        return;
    ++m_queuesRevision;
    // Marks the id set as built anew, so single changes are not recorded until
    // takeReceivedIdChanges() resets it.
    m_receivedIdChanges = {true, {}};
    m_received.clear();
    m_receivedIds.clear();
    m_sent.clear();
    // The walk is in queue order, so each insertion lands at the end of its list and moves no
    // other entry.
    for (const std::vector<QueueKey> &block : m_queue.blocks()) {
        for (const QueueKey &key : block) {
            const SignalRecord &record = recordOf(key.sequence);
            if (isReceived(*record)) {
                m_received.insert(key, record);
                m_receivedIds.insert(record->id);
            }
            if (isSent(*record))
                m_sent.insert(key, record);
        }
    }
}

// Searches the whole list, so place() calls it only when ids may repeat.
bool OfficeState::holdsId(const OrderedSignals &list, const QString &id)
{
    return std::any_of(list.begin(), list.end(), [&](const Signal &s) { return s.id == id; });
}

void OfficeState::noteReceivedId(const QString &id, bool received)
{
    // A pending rebuild already covers whatever follows. Without one, 1024 changes are kept in
    // order and the next replaces them all with the rebuilt mark.
    if (m_receivedIdChanges.rebuilt)
        return;
    // Bounded for a state whose changes nobody takes: past that many, the
    // set counts as built anew.
    if (m_receivedIdChanges.changes.size() >= 1024)
        m_receivedIdChanges = {true, {}};
    else
        m_receivedIdChanges.changes.append({id, received});
}

// Leaves an empty, not rebuilt value behind, so recording starts afresh and each change is handed
// out once.
OfficeState::ReceivedIdChanges OfficeState::takeReceivedIdChanges() { return std::exchange(m_receivedIdChanges, {}); }

// Brings one list from a signal's old state to its new one. `oldKey` is read only if `wasIn` and
// `newKey` only if `isIn`, so the other may be null. `ids` is the id set kept beside the received
// list, null for the sent list.
void OfficeState::place(OrderedSignals &list, const QueueKey *oldKey, bool wasIn, const QueueKey *newKey, bool isIn,
                        const SignalRecord &record, QSet<QString> *ids)
{
    // With priority and time unchanged the signal keeps its position, so only the record is
    // swapped and the id set needs no change.
    if (wasIn && isIn && oldKey->priority == newKey->priority && oldKey->createdAt == newKey->createdAt) {
        if (const std::optional<qsizetype> index = list.indexOf(*oldKey)) {
            list.replaceAt(*index, record);
            return;
        }
    }
    if (wasIn) {
        list.erase(*oldKey);
        // Another listed signal of the same id keeps the id in the set.
        if (ids && !(isIn || (m_hasDuplicateIds && holdsId(list, record->id)))) {
            // Not reached for a signal that merely moves within the list, so a reordering is not
            // reported as an id that left and came back.
            ids->remove(record->id);
            noteReceivedId(record->id, false);
        }
    }
    if (isIn) {
        list.insert(*newKey, record);
        // The id may be there already, from a reordering or a duplicate, and is then not reported
        // again.
        if (ids && !ids->contains(record->id)) {
            ids->insert(record->id);
            noteReceivedId(record->id, true);
        }
    }
}

OfficeState::SignalChange OfficeState::upsertSignal(const Signal &signal)
{
    SignalChange change;
    auto slot = m_slots.find(signal.id);
    if (slot == m_slots.end()) {
        // An inactive signal that isn't held has nothing to remove, so the returned change keeps
        // its default kind.
        if (!signal.isActive())
            return change;
        change.kind = SignalChange::Kind::appended;
        const quint64 sequence = m_nextSequence++;
        change.sequence = sequence;
        const SignalRecord record = recordFor(signal);
        const QueueKey key = keyFor(*record, sequence);
        m_signals.append(sequence, record);
        m_slots.insert(record->id, Slot{sequence});
        m_queue.insert(key);
        addToRoom(record->roomId, key);
        change.entry.after = record;
        change.entry.afterKey = key;
        change.entry.isReceived = isReceived(*record);
        change.entry.isSent = isSent(*record);
        place(m_received, nullptr, false, &key, change.entry.isReceived, record, &m_receivedIds);
        place(m_sent, nullptr, false, &key, change.entry.isSent, record, nullptr);
        change.notes = moveNote(std::nullopt, false, record->note, noteCounts(*record));
        return change;
    }

    change.sequence = slot->sequence;
    // Holds the record by shared pointer, so `previous` below stays valid after m_signals replaces
    // or removes its own.
    change.previous = recordOf(slot->sequence);
    // Must use the old record: the new type or time may give a different key, and the queues would
    // not find the entry under it.
    const QueueKey oldKey = keyFor(*change.previous, slot->sequence);
    const Signal &previous = *change.previous;
    const bool wasReceived = isReceived(previous);
    const bool wasSent = isSent(previous);
    change.entry.before = change.previous;
    change.entry.beforeKey = oldKey;
    change.entry.wasReceived = wasReceived;
    change.entry.wasSent = wasSent;

    if (signal.isActive()) {
        change.kind = SignalChange::Kind::replaced;
        // The kind stays `replaced`, but valueChanged keeps its default and the entry is emptied,
        // so callers can tell a repeated value from a real change.
        if (previous == signal) {
            change.entry = {}; // nothing moved
            return change;
        }
        change.valueChanged = true;
        const SignalRecord record = recordFor(signal);
        change.notes = moveNote(previous.note, noteCounts(previous), record->note, noteCounts(*record));
        // Keeps the old sequence, so an edited signal holds its place in m_signals and among
        // signals of equal priority and time.
        const QueueKey key = keyFor(*record, oldKey.sequence);
        m_signals.replace(oldKey.sequence, record);
        const bool reordered = key.priority != oldKey.priority || key.createdAt != oldKey.createdAt;
        if (reordered) {
            m_queue.erase(oldKey);
            m_queue.insert(key);
        }
        // A change of room alone leaves the office-wide queue as it is but must still move the key
        // from one room's queue to the other's.
        if (reordered || record->roomId != previous.roomId) {
            removeFromRoom(previous.roomId, oldKey);
            addToRoom(record->roomId, key);
        }
        change.entry.after = record;
        change.entry.afterKey = key;
        change.entry.isReceived = isReceived(*record);
        change.entry.isSent = isSent(*record);
        place(m_received, &oldKey, wasReceived, &key, change.entry.isReceived, record, &m_receivedIds);
        place(m_sent, &oldKey, wasSent, &key, change.entry.isSent, record, nullptr);
        return change;
    }

    // Reached when a held signal is no longer active. It leaves the queues before its slot and
    // record go; the incoming values themselves are not stored.
    change.kind = SignalChange::Kind::removed;
    change.notes = moveNote(previous.note, noteCounts(previous), std::nullopt, false);
    m_queue.erase(oldKey);
    removeFromRoom(previous.roomId, oldKey);
    place(m_received, &oldKey, wasReceived, nullptr, false, change.previous, &m_receivedIds);
    place(m_sent, &oldKey, wasSent, nullptr, false, change.previous, nullptr);
    // The iterator from the top is still valid here because nothing on this path has changed
    // m_slots.
    m_slots.erase(slot);
    m_signals.remove(oldKey.sequence);
    // Once most signals have gone, the tables give back the room they took.
    squeezeIfSparse(m_slots, 256, 8);
    squeezeIfSparse(m_receivedIds, 256, 8);
    squeezeIfSparse(m_noteCounts, 256, 8);
    if (m_hasDuplicateIds) {
        // The next signal of the same id, if any, answers for it now (a
        // duplicate still received has kept its id in the set).
        bool found = false;
        // Runs after the removal, or it would find the removed signal itself. The `found` flag
        // keeps the first match, since forEach() goes on to the end.
        m_signals.forEach([&](quint64 sequence, const SignalRecord &record) {
            if (found || record->id != signal.id)
                return;
            found = true;
            m_slots.insert(signal.id, Slot{sequence});
        });
    }
    return change;
}

// Rebuilds the list as it was before `change`, so it must be called before the next change is
// applied.
QList<Signal> OfficeState::signalsBefore(const SignalChange &change) const
{
    QList<Signal> before;
    before.reserve(m_signals.size() + 1);
    bool placed = false;
    m_signals.forEach([&](quint64 sequence, const SignalRecord &record) {
        // If 1 was removed from sequences 0, 1, 2, the old record is put back when the walk meets
        // 2, the first later sequence.
        if (change.kind == SignalChange::Kind::removed && !placed && sequence > change.sequence) {
            before.append(*change.previous);
            placed = true;
        }
        if (change.kind == SignalChange::Kind::appended && sequence == change.sequence)
            return;
        if (change.kind == SignalChange::Kind::replaced && sequence == change.sequence)
            before.append(*change.previous);
        else
            before.append(*record);
    });
    // No later sequence was met, so the removed signal was the last one or the only one.
    if (change.kind == SignalChange::Kind::removed && !placed)
        before.append(*change.previous);
    return before;
}

// Where ids repeat this gives the one the slot names. The pointer leads into the state's record,
// so it must not be kept across a change of the signals.
const Signal *OfficeState::signalWithId(const QString &id) const
{
    const auto slot = m_slots.constFind(id);
    if (slot == m_slots.constEnd())
        return nullptr;
    return recordOf(slot->sequence).get();
}

std::optional<int> OfficeState::queuePosition(const QString &id) const
{
    // The slot names the first signal of the id by sequence, which may stand behind its duplicate
    // in the queue: if the later one has the higher priority, its place is the answer. Hence the
    // walk in queue order.
    if (m_hasDuplicateIds) {
        // The first of the id in queue order.
        int place = 0;
        for (const std::vector<QueueKey> &block : m_queue.blocks()) {
            for (const QueueKey &key : block) {
                ++place;
                if (recordOf(key.sequence)->id == id)
                    return place;
            }
        }
        return std::nullopt;
    }
    const auto slot = m_slots.constFind(id);
    if (slot == m_slots.constEnd())
        return std::nullopt;
    // The number of keys ahead plus one: a signal with none before it is at place 1.
    return int(m_queue.countBefore(keyFor(*recordOf(slot->sequence), slot->sequence))) + 1;
}

} // namespace qbk
