#pragma once

#include <cstddef>

namespace Pmx {

// Keeps large blocks (whole images) in the heap once freed, so the next image of the same
// size reuses that memory instead of mapping fresh pages and faulting each one in. Called
// once at start-up.
void keepLargeBlocksInHeap();

// Returns the heap's free memory to the system, for when a new image is loaded and the old
// sizes are no longer needed.
void releaseFreeMemory();

// The computer's physical memory in bytes.
size_t physicalMemory();

} // namespace Pmx
