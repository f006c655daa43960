#pragma once

#include <algorithm>
#include <cmath>

namespace Pmx {

// A kernel size in pixels of a picture, on that picture scaled by `scale`: the odd size
// nearest to the scaled one, at least 1. An odd size at scale 1 stays as it is.
inline int scaledKernelSize(int size, double scale)
{
    return std::max(1, 2 * static_cast<int>(std::lround((size * scale - 1.0) / 2.0)) + 1);
}

} // namespace Pmx
