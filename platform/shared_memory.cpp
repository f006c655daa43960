/*
 * Wraps an anonymous memfd_create file whose size ftruncate sets and whose page-aligned parts mmap
 * maps shared, with free helpers that advise on, prefault or unmap those mappings. A caller
 * resizes first, because map checks its range against the size fstat reports at the moment of the
 * call.
 */
#include "platform/shared_memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Pmx::Platform {

SharedMemory::SharedMemory() : fd_(memfd_create("pelmox-pixels", MFD_CLOEXEC)) {}

SharedMemory::~SharedMemory()
{
    if (fd_ >= 0)
        close(fd_);
}

bool SharedMemory::resize(size_t size) const
{
    return fd_ >= 0 && ftruncate(fd_, static_cast<off_t>(size)) == 0;
}

size_t SharedMemory::size() const
{
    struct stat status {};
    return fd_ >= 0 && fstat(fd_, &status) == 0 ? static_cast<size_t>(status.st_size) : 0;
}

void* SharedMemory::map(size_t offset, size_t length, bool populate) const
{
    // Refuses a zero length and any part past the end; the last test is a subtraction, after
    // offset <= size() is known, so offset + length is never computed and cannot overflow.
    if (length == 0 || offset % pageSize() != 0 || offset > size() || length > size() - offset)
        return nullptr;
    void* const address = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED | (populate ? MAP_POPULATE : 0),
                               fd_, static_cast<off_t>(offset));
    return address == MAP_FAILED ? nullptr : address;
}

void SharedMemory::discard(size_t offset, size_t length) const
{
    fallocate(fd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset), static_cast<off_t>(length));
}

void prefault(void* address, size_t length)
{
    madvise(address, length, MADV_POPULATE_WRITE); // where the kernel cannot, pages fault in as written
}

void keepFromChildren(void* address, size_t length)
{
    madvise(address, length, MADV_DONTFORK);
}

void unmap(void* address, size_t length)
{
    munmap(address, length);
}

size_t pageSize()
{
    return static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

} // namespace Pmx::Platform
