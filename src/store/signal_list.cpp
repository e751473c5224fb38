/*
 * Keeps signals sorted by arrival number in a vector of blocks, which lets lookups search the
 * blocks by their last number and then search inside one block. find(), replace() and remove()
 * share locate() for this, while indexOf() walks the blocks to add up their sizes. The search and
 * the iterators read a block's last or first entry unchecked, so no block may stay empty, and
 * numbers must be appended in rising order.
 */
#include "store/signal_list.h"

#include <algorithm>

namespace qbk {

const Signal &SignalList::at(qsizetype index) const
{
    for (const std::vector<Entry> &block : m_blocks) {
        if (index < qsizetype(block.size()))
            return *block[size_t(index)].record;
        index -= qsizetype(block.size());
    }
    Q_ASSERT_X(false, "SignalList::at", "index out of range");
    return *m_blocks.back().back().record;
}

QList<Signal> SignalList::toList() const
{
    QList<Signal> out;
    out.reserve(m_size);
    for (const Signal &s : *this)
        out.append(s);
    return out;
}

bool SignalList::operator==(const SignalList &other) const
{
    // The sizes are compared first because std::equal is given no end for the second list and
    // would run past a shorter one.
    return m_size == other.m_size && std::equal(begin(), end(), other.begin());
}

bool SignalList::holds(const QList<Signal> &signals) const
{
    return m_size == signals.size() && std::equal(begin(), end(), signals.begin());
}

void SignalList::clear()
{
    m_blocks.clear();
    m_size = 0;
}

void SignalList::append(quint64 sequence, SignalRecord record)
{
    Q_ASSERT(m_blocks.empty() || m_blocks.back().back().sequence < sequence);
    if (m_blocks.empty() || qsizetype(m_blocks.back().size()) >= kMaxBlock) {
        m_blocks.emplace_back();
        // Reserving the full block up front means that appending to it never reallocates its
        // entries.
        m_blocks.back().reserve(size_t(kMaxBlock));
    }
    m_blocks.back().push_back(Entry{sequence, std::move(record)});
    ++m_size;
}

// A miss is reported by the block being m_blocks.end(), whether the number lies past the last
// block or in a gap inside one. The entry iterator means nothing then, so callers test the block
// first.
std::pair<SignalList::Blocks::iterator, std::vector<SignalList::Entry>::iterator> SignalList::locate(quint64 sequence)
{
    // The first block whose last number is not below `sequence`.
    const auto block = std::lower_bound(m_blocks.begin(), m_blocks.end(), sequence,
                                        [](const std::vector<Entry> &b, quint64 s) { return b.back().sequence < s; });
    if (block == m_blocks.end())
        return {block, {}};
    const auto entry = std::lower_bound(block->begin(), block->end(), sequence,
                                        [](const Entry &e, quint64 s) { return e.sequence < s; });
    if (entry == block->end() || entry->sequence != sequence)
        return {m_blocks.end(), {}};
    return {block, entry};
}

const SignalRecord *SignalList::find(quint64 sequence) const
{
    // locate() returns mutable iterators, hence the cast; nothing is changed through them here.
    const auto [block, entry] = const_cast<SignalList *>(this)->locate(sequence);
    return block == m_blocks.end() ? nullptr : &entry->record;
}

bool SignalList::replace(quint64 sequence, SignalRecord record)
{
    const auto [block, entry] = locate(sequence);
    if (block == m_blocks.end())
        return false;
    entry->record = std::move(record);
    return true;
}

bool SignalList::remove(quint64 sequence)
{
    const auto [block, entry] = locate(sequence);
    if (block == m_blocks.end())
        return false;
    block->erase(entry);
    --m_size;
    if (block->empty()) {
        m_blocks.erase(block);
        return true;
    }
    // Two neighbours that fit in half a block become one, so that removals
    // never leave many small blocks behind.
    const auto next = block + 1;
    // With kMaxBlock 256 the limit is 128 entries: blocks of 60 and 68 are joined, blocks of 60
    // and 69 stay apart. Appending the later block at the end keeps the numbers rising.
    if (next != m_blocks.end() && qsizetype(block->size() + next->size()) <= kMaxBlock / 2) {
        block->insert(block->end(), std::make_move_iterator(next->begin()), std::make_move_iterator(next->end()));
        m_blocks.erase(next);
    }
    return true;
}

// For blocks numbered {3, 5} and {8, 9}, looking for 9 skips the first block (before = 2), finds
// offset 1 and returns 3. Looking for 7 stops at the entry 8 and returns -1.
qsizetype SignalList::indexOf(quint64 sequence) const
{
    qsizetype before = 0;
    for (const std::vector<Entry> &block : m_blocks) {
        if (block.back().sequence < sequence) {
            before += qsizetype(block.size());
            continue;
        }
        const auto entry = std::lower_bound(block.begin(), block.end(), sequence,
                                            [](const Entry &e, quint64 s) { return e.sequence < s; });
        return entry != block.end() && entry->sequence == sequence ? before + (entry - block.begin()) : -1;
    }
    return -1;
}

} // namespace qbk
