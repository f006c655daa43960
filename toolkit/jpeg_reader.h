#pragma once

#include <opencv2/core.hpp>

namespace Pmx {

// Decodes the JPEG file open at `fd` with libjpeg as OpenCV's reader does for
// cv::IMREAD_UNCHANGED, so that at scale 1 the result is the very matrix cv::imread gives:
// 8-bit BGR for three components, 8-bit grey for one, and 8-bit BGR for four (CMYK, or
// YCCK that libjpeg turns to CMYK) through OpenCV's CMYK arithmetic; the EXIF orientation is
// not applied. A `scale` of 2, 4 or 8 decodes at that fraction of each side (rounded up)
// through libjpeg's DCT scaling, as cv::IMREAD_REDUCED_COLOR_2/4/8 do for a colour file.
//
// The file is read with pread from its start: the descriptor's offset is neither used nor
// moved. A truncated file decodes as libjpeg's stdio source decodes it (the missing data
// ends the image as an end-of-image marker would). Warnings are not printed.
//
// False, with `image` empty, when libjpeg reports an error or the file is of a kind this
// path does not take (no JPEG signature, a component count other than 1, 3 or 4, a scale
// other than 1, 2, 4 or 8, more pixels than OpenCV reads by default); the caller then reads
// the file through OpenCV, which decides. The matrix is made with cv::Mat::create, so it
// comes from the default allocator.
bool decodeJpeg(int fd, int scale, cv::Mat& image);

} // namespace Pmx
