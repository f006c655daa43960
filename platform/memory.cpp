#include "platform/memory.h"

#include <malloc.h>
#include <unistd.h>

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

size_t physicalMemory()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    return pages > 0 && pageSize > 0 ? static_cast<size_t>(pages) * static_cast<size_t>(pageSize) : 0;
}

} // namespace Pmx
