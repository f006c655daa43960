#pragma once

#include <functional>

#include <opencv2/core.hpp>

namespace Pmx {

// Helpers shared by the per-pixel tone and colour operations.

// True for 8-bit images with 1, 3 or 4 channels, the images these operations are defined on.
bool isEightBitImage(const cv::Mat& image, bool colourOnly);

// The matrix an operation writes its result into: the image itself when no other matrix
// shares its pixels (writing in place saves an allocation and a pass over fresh memory),
// otherwise a new matrix of the image's size and type, so that sharers keep their pixels.
cv::Mat resultFor(const cv::Mat& image);

// Maps every channel of image through table (1 x 256, one channel or as many as the image),
// in place when nothing else shares the pixels.
void applyTable(cv::Mat& image, const cv::Mat& table);

// A 1 x 256 table whose entry i is valueOf(i), for a one-channel curve.
cv::Mat makeTable(const std::function<uchar(int)>& valueOf);

// A 1 x 256 table for an image of 1, 3 or 4 channels: a grey image takes greyValue, the
// colour channels take colourValue and the alpha channel is kept.
cv::Mat makeChannelTable(int channels, const std::function<uchar(int)>& colourValue,
                         const std::function<uchar(int)>& greyValue);

// Runs rowsBody over bands of rows of an image of the given height, in parallel.
void forEachRowBand(int rows, const std::function<void(int firstRow, int endRow)>& rowsBody);

} // namespace Pmx
