#pragma once

#include <cstddef>
#include <sys/types.h>

namespace Pmx {

// Keeps large blocks (whole images) in the heap once freed, so the next image of the same
// size reuses that memory instead of mapping fresh pages and faulting each one in. Called
// once at start-up.
void keepLargeBlocksInHeap();

// Returns the heap's free memory to the system, for when a new image is loaded and the old
// sizes are no longer needed.
void releaseFreeMemory();

// Memory for a whole image: anonymous, in huge pages where the system offers them (a fault on
// every small page costs far more), in memory when it is returned (with `resident` false, only
// as it is written), without holding up the other threads' allocations meanwhile, and left out
// of child processes. Null when there is none; given back with freeLargeBlock.
void* takeLargeBlock(size_t bytes, bool resident = true);
void freeLargeBlock(void* block, size_t bytes);

// The computer's physical memory in bytes.
size_t physicalMemory();

// What the computer can still give without swapping (MemAvailable), in bytes; 0 when unknown.
size_t availableMemory();

// The resident memory of a process (0: this one) in bytes: all of it, or only its anonymous
// pages (statm's resident less its shared); 0 when the process is gone.
size_t residentMemory(pid_t pid = 0, bool privateOnly = false);

} // namespace Pmx
