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

namespace {

// Writes to every page, so that each faults in now (a huge page at a time where the kernel
// gives them). Not MADV_POPULATE_WRITE: it holds the process's memory map lock until the last
// page is in, which took up to 350 ms for one picture on a busy machine, and meanwhile every
// other thread that grows its heap or maps memory waits: the user-interface thread in the
// middle of opening the display or drawing the first frame. A fault holds that lock for its
// own page at most.
void faultIn(void* block, size_t bytes)
{
    const auto pageSize = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    auto* const bytesOf = static_cast<volatile unsigned char*>(block);
    for (size_t offset = 0; offset < bytes; offset += pageSize)
        bytesOf[offset] = 0;
}

} // namespace

void* takeLargeBlock(size_t bytes)
{
    void* const block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED)
        return nullptr;
    madvise(block, bytes, MADV_HUGEPAGE);
    madvise(block, bytes, MADV_DONTFORK);
    faultIn(block, bytes);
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
