#pragma once

#include <opencv2/core.hpp>

#include <string>

namespace Pmx {

// Reads an image file the way the viewer reads every picture it does not show at once (the
// second image of the arithmetic and blend commands, the photos of the batch and video
// commands): through the safe reader, all channels and the depth as stored, a 16-bit image
// stretched to 8 bits between its own extremes. Empty when the file cannot be read; the
// reason then goes to standard output, as the image widget reports its own failures.
cv::Mat readPicture(const std::string& path);

} // namespace Pmx
