#pragma once

#include <opencv2/core.hpp>

namespace Pmx {

// Memory for the whole pictures the engine makes, one after another as a viewer asks for them:
// each in a block of its own (huge pages where the system has them), and the last blocks given
// back kept for the next picture of the same size. Fresh memory costs more here than most steps
// on it: on a thread other than the main one every block over 64 MB is mapped anew, and its
// pages faulted in one by one. Smaller matrices come from the heap.
cv::MatAllocator* pictureAllocator();

} // namespace Pmx
