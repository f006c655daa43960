#pragma once

#include <cstddef>

namespace Pmx::Platform {

// An anonymous file in memory that a child process fills and its parent maps, so a large
// result comes back without being copied. The file closes on destruction; its mappings stay
// valid until they are unmapped.
class SharedMemory {
public:
    SharedMemory();
    ~SharedMemory();
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;

    bool valid() const { return fd_ >= 0; }
    // Sets the file's size; memory is taken only for the pages that are written.
    bool resize(size_t size) const;
    size_t size() const;
    // Maps the part [offset, offset + length), offset a multiple of the page size, for reading
    // and writing; with populate every page is faulted in at once. Null when the part does not
    // lie inside the file.
    void* map(size_t offset, size_t length, bool populate) const;
    // Gives the memory of a part back to the system; it reads as zeros afterwards.
    void discard(size_t offset, size_t length) const;

private:
    int fd_;
};

// Takes and maps the memory of a mapped part for writing in one go, far cheaper than a page
// fault on every page as it is first written.
void prefault(void* address, size_t length);

// Leaves a mapped part out of every child process forked later: a child that decodes a
// hostile file then cannot reach the pixels of the pictures read before.
void keepFromChildren(void* address, size_t length);

// Unmaps what SharedMemory::map mapped.
void unmap(void* address, size_t length);

size_t pageSize();

} // namespace Pmx::Platform
