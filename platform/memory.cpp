#include "platform/memory.h"

#include <cstdio>
#include <fcntl.h>
#include <malloc.h>
#include <string>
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

void* takeLargeBlock(size_t bytes, bool resident)
{
    void* const block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED)
        return nullptr;
    madvise(block, bytes, MADV_HUGEPAGE);
    madvise(block, bytes, MADV_DONTFORK);
    if (resident)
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

namespace {

// The start of a small file from /proc.
std::string procText(const std::string& path, size_t most)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    std::string text(most, '\0');
    const ssize_t length = read(fd, text.data(), most);
    close(fd);
    text.resize(length > 0 ? static_cast<size_t>(length) : 0);
    return text;
}

} // namespace

size_t availableMemory()
{
    const std::string text = procText("/proc/meminfo", 4096);
    const size_t at = text.find("MemAvailable:");
    unsigned long long kilobytes = 0;
    if (at == std::string::npos || std::sscanf(text.c_str() + at, "MemAvailable: %llu", &kilobytes) != 1)
        return 0;
    return static_cast<size_t>(kilobytes) * 1024;
}

size_t residentMemory(pid_t pid, bool privateOnly)
{
    const std::string text = procText("/proc/" + (pid > 0 ? std::to_string(pid) : std::string("self")) + "/statm", 128);
    unsigned long size = 0;
    unsigned long resident = 0;
    unsigned long shared = 0;
    if (std::sscanf(text.c_str(), "%lu %lu %lu", &size, &resident, &shared) != 3)
        return 0;
    const unsigned long pages = privateOnly && shared < resident ? resident - shared : resident;
    return static_cast<size_t>(pages) * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

} // namespace Pmx
