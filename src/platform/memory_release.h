#pragma once

#include <QtGlobal>

namespace qbk {

// Gives back the room a container (QHash, QSet, QList) keeps for elements
// that have gone, once it holds more than `minCapacity` places and uses
// fewer than one in `divisor` of them.
template <class Container>
void squeezeIfSparse(Container &container, qsizetype minCapacity, qsizetype divisor)
{
    if (container.capacity() > minCapacity && container.size() < container.capacity() / divisor)
        container.squeeze();
}

// Hands memory the allocator holds free back to the system (glibc keeps the
// pages of freed blocks otherwise). Worth a call after a large structure was
// replaced, not on every change: it walks the allocator's arenas.
void releaseFreeMemory();

// Keeps large blocks (the text of a snapshot, its decoded lists) mapped on
// their own, given back whole when freed. The allocator otherwise raises
// that limit once a large block has been freed, and the next snapshot's
// large blocks are carved out of the heap between the office's small
// records, leaving holes that no trim gives back. Called once at start,
// before the first large block.
void keepLargeBlocksApart();

} // namespace qbk
