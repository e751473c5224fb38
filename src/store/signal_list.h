#pragma once

#include "model/signal.h"

#include <QList>

#include <iterator>
#include <memory>
#include <vector>

namespace qbk {

// One signal as the office state holds it: a single copy, shared by every
// list of the state that shows it.
using SignalRecord = std::shared_ptr<const Signal>;

// What an iterator over signals says of itself (a forward iterator of
// const Signal).
struct SignalIteratorTypes {
    using iterator_category = std::forward_iterator_tag;
    using value_type = Signal;
    using difference_type = std::ptrdiff_t;
    using pointer = const Signal *;
    using reference = const Signal &;
};

// The active signals in arrival order, each held once. Every entry carries
// the arrival number the office state gave it (increasing along the list);
// the entries are kept in blocks of at most kMaxBlock, so that finding,
// replacing or taking out a signal by its number is a binary search over
// the blocks and within one, and moves at most that block's entries, never
// the signals that arrived after it.
class SignalList {
    struct Entry {
        quint64 sequence = 0;
        SignalRecord record;
    };
    using Blocks = std::vector<std::vector<Entry>>;

public:
    static constexpr qsizetype kMaxBlock = 256;

    class const_iterator : public SignalIteratorTypes {
    public:
        const_iterator() = default;
        reference operator*() const { return *(*m_block)[m_at].record; }
        pointer operator->() const { return (*m_block)[m_at].record.get(); }
        const_iterator &operator++()
        {
            if (++m_at == m_block->size()) {
                ++m_block;
                m_at = 0;
            }
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator was = *this;
            ++*this;
            return was;
        }
        bool operator==(const const_iterator &other) const { return m_block == other.m_block && m_at == other.m_at; }

    private:
        friend class SignalList;
        const_iterator(Blocks::const_iterator block, size_t at) : m_block(block), m_at(at) { }
        Blocks::const_iterator m_block;
        size_t m_at = 0;
    };

    qsizetype size() const { return m_size; }
    qsizetype count() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    const_iterator begin() const { return const_iterator(m_blocks.cbegin(), 0); }
    const_iterator end() const { return const_iterator(m_blocks.cend(), 0); }
    const Signal &first() const { return *m_blocks.front().front().record; }
    const Signal &constFirst() const { return first(); }
    const Signal &last() const { return *m_blocks.back().back().record; }
    // The signal at `index` in arrival order (a walk over the blocks).
    const Signal &at(qsizetype index) const;
    // A list of copies, for readers that want one.
    QList<Signal> toList() const;
    operator QList<Signal>() const { return toList(); }
    bool operator==(const SignalList &other) const;
    // Whether this list holds exactly `signals`, in that order.
    bool holds(const QList<Signal> &signals) const;

    // ---- kept by the office state ----
    void clear();
    // At the end; `sequence` goes after every number listed.
    void append(quint64 sequence, SignalRecord record);
    // The record of `sequence`, if listed.
    const SignalRecord *find(quint64 sequence) const;
    // Puts `record` in place of that of `sequence`; false when not listed.
    bool replace(quint64 sequence, SignalRecord record);
    // Takes out the signal of `sequence`; false when not listed.
    bool remove(quint64 sequence);
    // The place of `sequence` in arrival order, -1 when not listed.
    qsizetype indexOf(quint64 sequence) const;
    // The entries, block by block, with their numbers.
    template <class F>
    void forEach(F &&f) const
    {
        for (const std::vector<Entry> &block : m_blocks)
            for (const Entry &e : block)
                f(e.sequence, e.record);
    }

private:
    // The block that holds `sequence` if any block does, and the entry.
    std::pair<Blocks::iterator, std::vector<Entry>::iterator> locate(quint64 sequence);

    Blocks m_blocks; // none empty
    qsizetype m_size = 0;
};

} // namespace qbk
