#include "platform/memory_release.h"

#include <cstdlib> // says whether this is the GNU C library (__GLIBC__)

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace qbk {

void releaseFreeMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

void keepLargeBlocksApart()
{
#if defined(__GLIBC__)
    // The allocator's own starting limit, fixed.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
}

} // namespace qbk
