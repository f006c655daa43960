#pragma once

#include <functional>

#include <opencv2/core.hpp>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
// Functions marked PMX_AVX2 or PMX_AVX512 use those vector instructions (for AVX-512 with
// its byte permutes); call them only when widestVectors() offers them.
#define PMX_X86_VECTORS 1
#define PMX_AVX2 __attribute__((target("avx2")))
#define PMX_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi")))
#endif

namespace Pmx {

// Helpers shared by the per-pixel tone and colour operations.

enum class VectorInstructions { plain, avx2, avx512 };

// The widest vector instructions the processor has of those above, or plain when the
// library is told to use its plain code (cv::setUseOptimized(false)). Every choice gives
// the same results.
VectorInstructions widestVectors();

// True for 8-bit images with 1, 3 or 4 channels, the images these operations are defined on.
bool isEightBitImage(const cv::Mat& image, bool colourOnly);

// True when writing the image's pixels would change what others see: another matrix holds
// them too, or they are a buffer the matrix does not own.
bool sharesPixels(const cv::Mat& image);

// The matrix an operation writes its result into: the image itself when no other matrix
// shares its pixels (writing in place saves an allocation and a pass over fresh memory),
// otherwise a new matrix of the image's size and type, so that sharers keep their pixels.
cv::Mat resultFor(const cv::Mat& image);

// A tone or colour step on 8-bit images: reads in and writes out, which has in's size and
// type or is in itself.
using PixelStep = std::function<void(const cv::Mat& in, cv::Mat& out)>;

// Runs step on an 8-bit image, in place when nothing else shares the pixels. An empty step
// or image, or an image of another depth, stays as it is.
void applyPixelStep(cv::Mat& image, const PixelStep& step);

// out = table[in] for an 8-bit image and a 1 x 256 table of one channel or as many as the
// image.
void lookUp(const cv::Mat& in, const cv::Mat& table, cv::Mat& out);

// The step that maps through table; empty for an empty table.
PixelStep tableStep(const cv::Mat& table);

// One table that maps through first and then through then, for images of the given
// channel count; an empty table is the identity.
cv::Mat composeTables(const cv::Mat& first, const cv::Mat& then, int channels);

// A 1 x 256 table whose entry i is valueOf(i), for a one-channel curve.
cv::Mat makeTable(const std::function<uchar(int)>& valueOf);

// A 1 x 256 table for an image of 1, 3 or 4 channels: a grey image takes greyValue, the
// colour channels take colourValue and the alpha channel is kept. Other channel counts
// get an empty table.
cv::Mat makeChannelTable(int channels, const std::function<uchar(int)>& colourValue,
                         const std::function<uchar(int)>& greyValue);

// Runs rowsBody over bands of rows of an image of the given height, in parallel.
void forEachRowBand(int rows, const std::function<void(int firstRow, int endRow)>& rowsBody);

// The engine's tone steps on 8-bit images of the given channel count, as look-up tables,
// and its colour steps; each is empty where the step leaves such images as they are.
cv::Mat brightnessTable(int strength);
cv::Mat contrastGainTable(int strength);
cv::Mat contrastTable(int strength, int channels);
cv::Mat exposureTable(int strength, int channels);
cv::Mat gammaTable(int strength);
cv::Mat clipTable(int strength, int channels);
PixelStep saturationStep(int strength, int channels);
PixelStep vibranceStep(int strength, int channels);
PixelStep hueStep(int strength, int channels);
PixelStep sepiaStep(int strength, int channels);

} // namespace Pmx
