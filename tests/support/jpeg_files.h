#pragma once

#include <opencv2/core.hpp>

#include <string>

namespace PmxTest {

// How a JPEG stores its colour: half the chroma in each direction (4:2:0, what cameras and
// OpenCV write) or all of it (4:4:4).
enum class Chroma { Subsampled420, Full444 };

// Writes an 8-bit BGR image as a baseline JPEG with the given quality and chroma layout
// (OpenCV's writer has no choice of chroma); false when the file cannot be written.
bool writeJpeg(const std::string& path, const cv::Mat& bgr, int quality, Chroma chroma);

} // namespace PmxTest
