#pragma once

namespace qbk {

// Hands memory the allocator holds free back to the system (glibc keeps the
// pages of freed blocks otherwise). Worth a call after a large structure was
// replaced, not on every change: it walks the allocator's arenas.
void releaseFreeMemory();

} // namespace qbk
