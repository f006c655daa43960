#pragma once

#include "support/temp_files.h"

#include <opencv2/core.hpp>
#include <functional>
#include <string>
#include <vector>

namespace Pmx {
class vbqImageProcessing;
}

namespace PmxTest {

// A smooth image of any size and type whose every pixel differs from its neighbours, so
// shifted, flipped or scaled results are told apart. Channels run over the full range of
// the depth (0..1 for floating point).
cv::Mat makeGradient(int width, int height, int type);

// A photo-like 8-bit image: smooth gradients with texture and noise, for speed measurements.
cv::Mat makePhotoLike(int width, int height, int type = CV_8UC3);

// A blue-green-red image as grey (1 channel), as it is (3) or with an opaque alpha (4).
cv::Mat withChannels(const cv::Mat& colour, int channels);

// A copy of the image through an adjustment engine whose record `set` writes.
cv::Mat processedCopy(const cv::Mat& image, const std::function<void(Pmx::vbqImageProcessing&)>& set);

// Writes with OpenCV and fails the test when that does not work.
void writeImageFile(const std::string& path, const cv::Mat& image);

// Puts back the library's use of the processor's vector instructions when it goes out of
// scope, for tests that also run the plain code through cv::setUseOptimized(false).
struct OptimisedCode {
    OptimisedCode() = default;
    OptimisedCode(const OptimisedCode&) = delete;
    OptimisedCode& operator=(const OptimisedCode&) = delete;
    ~OptimisedCode() { cv::setUseOptimized(true); }
};

// A folder of PNG files 1.png .. count.png, each a gradient of its own size (40 + i by
// 30 + i); their paths in that order.
std::vector<std::string> makeImageFolder(const TempDir& dir, int count);

// True when both matrices have the same size, type and every element is equal.
bool sameImage(const cv::Mat& a, const cv::Mat& b);

// The mean of the absolute differences of two matrices of one size and type, over all
// elements of all channels.
double meanDifference(const cv::Mat& a, const cv::Mat& b);

} // namespace PmxTest
