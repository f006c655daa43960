#pragma once

#include <opencv2/core.hpp>

namespace Pmx {

// Decodes the PNG file open at `fd` with libpng as OpenCV's reader does for
// cv::IMREAD_UNCHANGED, so that the result is the very matrix cv::imread gives: 16-bit files
// give 16U matrices, others 8U; grey gives one channel (a tRNS chunk is ignored), RGB and
// palette files three (BGR), or four (BGRA) with a tRNS chunk, and files with an alpha
// channel four, grey spread to B, G and R. Gamma, significant bits and colour profiles are
// not applied.
//
// The file is read with pread from its start: the descriptor's offset is neither used nor
// moved. Nothing is printed.
//
// False, with `image` empty, when libpng reports an error anywhere up to the end of the
// file, as cv::imread then gives no image (a truncated file, a bad CRC in a critical chunk,
// damaged compressed data, no PNG signature), or when the picture has more pixels than
// OpenCV reads by default; the caller then reads the file through OpenCV, which decides.
// The matrix is made with cv::Mat::create, so it comes from the default allocator.
bool decodePng(int fd, cv::Mat& image);

} // namespace Pmx
