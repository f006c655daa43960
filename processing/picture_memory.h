#pragma once

#include <opencv2/core.hpp>

namespace Pmx {

// Memory for the whole pictures the engine makes, one after another as a viewer asks for them:
// each in a block of its own (huge pages where the system has them), and the last blocks given
// back kept for the next picture of the same size, for a few seconds: memory kept longer would
// outlive the pictures it served. Fresh memory costs more here than most steps on it: on a
// thread other than the main one every block over 64 MB is mapped anew, and its pages faulted
// in one by one. Smaller matrices come from the heap.
cv::MatAllocator* pictureAllocator();

// For a process whose memory is all fresh, such as a child that makes one picture: a block comes
// into memory as it is written, not when it is taken, and goes back to the system as soon as it
// is given back. The library's steps take some of their matrices well before they write them,
// and a block kept would outlive its use: either would only raise the process's peak.
void keepNoPictures();

} // namespace Pmx
