#include "store/office_state.h"

#include <algorithm>

namespace qbk {

namespace {

const QString kProviderDepartment = QStringLiteral("provider");

// Whether the note of `signal` is one of the active notes.
bool noteCounts(const Signal &signal) { return signal.note && signal.isActive(); }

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
    if (block == m_blocks.end()) {
        if (m_blocks.empty() || qsizetype(m_blocks.back().size()) >= kMaxBlock)
            m_blocks.emplace_back();
        block = m_blocks.end() - 1;
    }
    block->insert(std::upper_bound(block->begin(), block->end(), key), key);
    ++m_size;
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
    if (at == block->end() || at->sequence != key.sequence)
        return false;
    block->erase(at);
    --m_size;
    if (block->empty())
        m_blocks.erase(block);
    return true;
}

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
    m_signals.clear();
}

void OrderedSignals::insert(const QueueKey &key, const Signal &signal)
{
    const auto at = std::upper_bound(m_keys.begin(), m_keys.end(), key);
    const qsizetype index = at - m_keys.begin();
    m_keys.insert(at, key);
    m_signals.insert(index, signal);
}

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
    m_signals.removeAt(*index);
    return true;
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
    if (priorities != m_priorities) {
        m_priorities = priorities;
        rebuildQueues();
    }
    return true;
}

bool OfficeState::setSignals(const QList<Signal> &signals)
{
    if (m_signals == signals)
        return false;
    m_signals = signals;
    reindex();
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

QueueKey OfficeState::keyFor(const Signal &signal, quint64 sequence) const
{
    return QueueKey{m_priorities.value(signal.typeId, 0), signal.createdAt, sequence};
}

qsizetype OfficeState::arrivalIndex(quint64 sequence) const
{
    const auto at = std::lower_bound(m_sequences.begin(), m_sequences.end(), sequence);
    Q_ASSERT(at != m_sequences.end() && *at == sequence);
    return at - m_sequences.begin();
}

bool OfficeState::isReceived(const Signal &signal) const
{
    return m_acting && signal.isRelevant(m_acting->id, m_actingOnShift, m_actingIsProvider);
}

bool OfficeState::isSent(const Signal &signal) const
{
    const bool sentByMember = m_acting && signal.requesterId == m_acting->id;
    const bool sentFromRoom = m_device && m_device->roomId && signal.roomId == *m_device->roomId;
    return sentByMember || sentFromRoom;
}

void OfficeState::reindex()
{
    m_sequences.clear();
    m_sequences.reserve(size_t(m_signals.size()));
    m_slots.clear();
    m_slots.reserve(m_signals.size());
    m_hasDuplicateIds = false;
    m_nextSequence = 0;
    for (const Signal &signal : std::as_const(m_signals)) {
        const quint64 sequence = m_nextSequence++;
        m_sequences.push_back(sequence);
        if (m_slots.contains(signal.id))
            m_hasDuplicateIds = true;
        else
            m_slots.insert(signal.id, Slot{sequence, {}});
    }
}

void OfficeState::rebuildNotes()
{
    m_noteCounts.clear();
    for (const Signal &signal : std::as_const(m_signals))
        if (noteCounts(signal))
            ++m_noteCounts[*signal.note];
    ++m_notesRevision;
}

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
    if (wasIn && isIn && *before == *after)
        return change;
    if (wasIn) {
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
    for (qsizetype i = 0; i < m_signals.size(); ++i) {
        const Signal &signal = m_signals.at(i);
        const QueueKey key = keyFor(signal, m_sequences[size_t(i)]);
        keys.push_back(key);
        auto slot = m_slots.find(signal.id);
        if (slot != m_slots.end() && slot->sequence == key.sequence)
            slot->key = key;
    }
    std::sort(keys.begin(), keys.end());
    m_queue.assign(keys);
    rebuildActing();
}

void OfficeState::rebuildActing()
{
    if (m_device) {
        const std::optional<QString> id = m_device->memberId ? m_device->memberId : m_device->signedInMemberId;
        const Member *member = memberWithId(m_members, id);
        m_acting = member ? std::optional<Member>(*member) : std::nullopt;
    } else {
        m_acting.reset();
    }
    m_actingOnShift = m_acting && m_acting->isOnShift();
    m_actingIsProvider = m_acting && m_acting->department == kProviderDepartment;
    m_received.clear();
    m_receivedIds.clear();
    m_sent.clear();
    for (const std::vector<QueueKey> &block : m_queue.blocks()) {
        for (const QueueKey &key : block) {
            const Signal &signal = m_signals.at(arrivalIndex(key.sequence));
            if (isReceived(signal)) {
                m_received.insert(key, signal);
                m_receivedIds.insert(signal.id);
            }
            if (isSent(signal))
                m_sent.insert(key, signal);
        }
    }
}

void OfficeState::place(OrderedSignals &list, const QueueKey *oldKey, bool wasIn, const QueueKey *newKey, bool isIn,
                        const Signal &signal, QSet<QString> *ids)
{
    if (wasIn && isIn && oldKey->priority == newKey->priority && oldKey->createdAt == newKey->createdAt) {
        if (const std::optional<qsizetype> index = list.indexOf(*oldKey)) {
            list.replaceAt(*index, signal);
            return;
        }
    }
    if (wasIn) {
        list.erase(*oldKey);
        if (ids)
            ids->remove(signal.id);
    }
    if (isIn) {
        list.insert(*newKey, signal);
        if (ids)
            ids->insert(signal.id);
    }
}

OfficeState::SignalChange OfficeState::upsertSignal(const Signal &signal)
{
    SignalChange change;
    auto slot = m_slots.find(signal.id);
    if (slot == m_slots.end()) {
        if (!signal.isActive())
            return change;
        change.kind = SignalChange::Kind::appended;
        change.index = m_signals.size();
        const quint64 sequence = m_nextSequence++;
        const QueueKey key = keyFor(signal, sequence);
        m_signals.append(signal);
        m_sequences.push_back(sequence);
        m_slots.insert(signal.id, Slot{sequence, key});
        m_queue.insert(key);
        place(m_received, nullptr, false, &key, isReceived(signal), signal, &m_receivedIds);
        place(m_sent, nullptr, false, &key, isSent(signal), signal, nullptr);
        change.notes = moveNote(std::nullopt, false, signal.note, noteCounts(signal));
        return change;
    }

    const qsizetype index = arrivalIndex(slot->sequence);
    const Signal &listed = m_signals.at(index);
    change.index = index;
    change.previous = listed;
    const Signal &previous = *change.previous;
    const QueueKey oldKey = slot->key;
    const bool wasReceived = isReceived(previous);
    const bool wasSent = isSent(previous);
    change.notes = moveNote(previous.note, noteCounts(previous), signal.note, noteCounts(signal));

    if (signal.isActive()) {
        change.kind = SignalChange::Kind::replaced;
        if (previous == signal)
            return change;
        change.valueChanged = true;
        const QueueKey key = keyFor(signal, oldKey.sequence);
        slot->key = key;
        m_signals[index] = signal;
        if (key.priority != oldKey.priority || key.createdAt != oldKey.createdAt) {
            m_queue.erase(oldKey);
            m_queue.insert(key);
        }
        place(m_received, &oldKey, wasReceived, &key, isReceived(signal), signal, &m_receivedIds);
        place(m_sent, &oldKey, wasSent, &key, isSent(signal), signal, nullptr);
        return change;
    }

    change.kind = SignalChange::Kind::removed;
    m_queue.erase(oldKey);
    place(m_received, &oldKey, wasReceived, nullptr, false, previous, &m_receivedIds);
    place(m_sent, &oldKey, wasSent, nullptr, false, previous, nullptr);
    m_slots.erase(slot);
    m_signals.removeAt(index);
    m_sequences.erase(m_sequences.begin() + index);
    if (m_hasDuplicateIds) {
        // The next signal of the same id, if any, answers for it now; a
        // duplicate still received keeps its id in the set.
        for (qsizetype i = 0; i < m_signals.size(); ++i) {
            if (m_signals.at(i).id == signal.id) {
                m_slots.insert(signal.id,
                               Slot{m_sequences[size_t(i)], keyFor(m_signals.at(i), m_sequences[size_t(i)])});
                if (isReceived(m_signals.at(i)))
                    m_receivedIds.insert(signal.id);
                break;
            }
        }
    }
    return change;
}

QList<Signal> OfficeState::signalsBefore(const SignalChange &change) const
{
    QList<Signal> before = m_signals;
    switch (change.kind) {
    case SignalChange::Kind::none: break;
    case SignalChange::Kind::replaced: before[change.index] = *change.previous; break;
    case SignalChange::Kind::appended: before.removeLast(); break;
    case SignalChange::Kind::removed: before.insert(change.index, *change.previous); break;
    }
    return before;
}

const Signal *OfficeState::signalWithId(const QString &id) const
{
    const auto slot = m_slots.constFind(id);
    if (slot == m_slots.constEnd())
        return nullptr;
    return &m_signals.at(arrivalIndex(slot->sequence));
}

std::optional<int> OfficeState::queuePosition(const QString &id) const
{
    if (m_hasDuplicateIds) {
        // The first of the id in queue order.
        int place = 0;
        for (const std::vector<QueueKey> &block : m_queue.blocks()) {
            for (const QueueKey &key : block) {
                ++place;
                if (m_signals.at(arrivalIndex(key.sequence)).id == id)
                    return place;
            }
        }
        return std::nullopt;
    }
    const auto slot = m_slots.constFind(id);
    if (slot == m_slots.constEnd())
        return std::nullopt;
    return int(m_queue.countBefore(slot->key)) + 1;
}

} // namespace qbk
