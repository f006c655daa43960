#include "platform/memory.h"

#include <malloc.h>
#include <sys/mman.h>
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

void* takeLargeBlock(size_t bytes)
{
    void* const block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED)
        return nullptr;
    madvise(block, bytes, MADV_HUGEPAGE);
    madvise(block, bytes, MADV_DONTFORK);
    // Where the kernel cannot take it all at once, pages fault in as they are written.
    madvise(block, bytes, MADV_POPULATE_WRITE);
    return block;
}

void freeLargeBlock(void* block, size_t bytes)
{
    munmap(block, bytes);
}

size_t physicalMemory()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    return pages > 0 && pageSize > 0 ? static_cast<size_t>(pages) * static_cast<size_t>(pageSize) : 0;
}

} // namespace Pmx
