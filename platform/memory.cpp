#include "platform/memory.h"

#include <malloc.h>

namespace Pmx {

void keepLargeBlocksInHeap()
{
    // Blocks up to 1 GiB come from the heap, and freed memory stays there until trimmed.
    const int heapLimit = 1 << 30;
    mallopt(M_MMAP_THRESHOLD, heapLimit);
    mallopt(M_TRIM_THRESHOLD, heapLimit);
}

void releaseFreeMemory()
{
    malloc_trim(0);
}

} // namespace Pmx
