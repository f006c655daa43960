#pragma once

#include <opencv2/core.hpp>

#include <string>
#include <vector>

namespace PmxTest {

// How the benchmarks' photos are written: the strength of the noise first, then ImageMagick's
// options for the file. A camera's JPEG: quality 92 and half the chroma each way (4:2:0).
const std::vector<std::string>& cameraJpeg();

// A photo of 6000 x 4000 made by ImageMagick from its built-in rose, with noise of the given
// strength (none for a PNG), and a flat 800 x 800 patch in the middle whose colour tells the
// photos apart on screen. Throws when ImageMagick cannot make it.
void writeCameraLikePhoto(const std::string& path, const cv::Vec3b& patch, const std::vector<std::string>& encoding);

// The camera JPEG of the benchmarks written at `path`, its patch in the middle of colour
// (40, 90, 210), and what it decodes to. Throws when it cannot be written or read.
cv::Mat writeCameraJpeg(const std::string& path);

} // namespace PmxTest
