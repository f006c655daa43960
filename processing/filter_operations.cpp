#include "processing/vbqImageProcessing.h"

#include "processing/spatial_scale.h"

#include <algorithm>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

namespace Pmx {

namespace {

// The library's box filter runs on one thread. Bands of rows filtered side by side read
// their neighbours across the band edges from the whole image, so the result is the same;
// each band is at least eight kernels high, so re-reading its edges stays cheap.
cv::Mat boxBlurred(const cv::Mat& image, int size)
{
    const int bands = std::max(1, std::min(4 * cv::getNumThreads(), image.rows / (8 * size)));
    cv::Mat result(image.size(), image.type());
    cv::parallel_for_(cv::Range(0, bands), [&](const cv::Range& range) {
        for (int band = range.start; band < range.end; ++band) {
            const cv::Range rows(image.rows * band / bands, image.rows * (band + 1) / bands);
            cv::Mat out = result.rowRange(rows);
            cv::blur(image.rowRange(rows), out, cv::Size(size, size), cv::Point(-1, -1), cv::BORDER_REFLECT_101);
        }
    });
    return result;
}

} // namespace

void vbqImageProcessing::smooth(cv::Mat& image, int size, int kind, double scale)
{
    if (image.empty() || size <= 1 || size % 2 == 0)
        return;
    // A kernel below two pixels of the scaled picture changes nothing there.
    const int k = scaledKernelSize(size, scale);
    if (k == 1)
        return;
    const bool eightBit = image.depth() == CV_8U;
    cv::Mat smoothed;
    switch (kind) {
    case 0:
        cv::GaussianBlur(image, smoothed, cv::Size(k, k), 0, 0, cv::BORDER_REFLECT_101);
        break;
    case 1:
        smoothed = boxBlurred(image, k);
        break;
    case 2:
        // Apertures above 5 exist for 8-bit images only.
        if (k > 5 && !eightBit)
            return;
        cv::medianBlur(image, smoothed, k);
        break;
    case 3:
        // The colour sigma is a difference of values, not a size.
        cv::bilateralFilter(image, smoothed, k, 2.0 * size, (size / 2) * scale, cv::BORDER_REFLECT_101);
        break;
    case 4:
        if (!eightBit)
            return;
        if (image.channels() == 3)
            cv::fastNlMeansDenoisingColored(image, smoothed, 3.0f, 3.0f, k, scaledKernelSize(21, scale));
        else
            cv::fastNlMeansDenoising(image, smoothed, 3.0f, k, scaledKernelSize(21, scale));
        break;
    default:
        return;
    }
    image = smoothed;
}

void vbqImageProcessing::sharpen(cv::Mat& image, int sigma, double imageWeight, double blurWeight, double scale)
{
    if (image.empty() || sigma == 0)
        return;
    cv::Mat blurred;
    cv::GaussianBlur(image, blurred, cv::Size(0, 0), sigma * scale, 0, cv::BORDER_REFLECT_101);
    cv::addWeighted(image, imageWeight, blurred, blurWeight, 0, blurred, -1);
    image = blurred;
}

void vbqImageProcessing::applyPhotoEffect(cv::Mat& image, int spatialSigma, float rangeSigma, int effect,
                                          double scale)
{
    // The photo effects take 8-bit colour images only.
    if (image.empty() || spatialSigma == 0 || image.type() != CV_8UC3)
        return;
    const float sigmaS = static_cast<float>(spatialSigma * scale);
    cv::Mat result;
    switch (effect) {
    case 0:
        cv::detailEnhance(image, result, sigmaS, rangeSigma);
        break;
    case 1:
        cv::edgePreservingFilter(image, result, cv::RECURS_FILTER, sigmaS, rangeSigma);
        break;
    case 2:
        // The grey sketch is overwritten by the colour one in the same matrix.
        cv::pencilSketch(image, result, result, sigmaS, rangeSigma, 0.03f);
        break;
    case 3:
        cv::stylization(image, result, sigmaS, rangeSigma);
        break;
    default:
        return;
    }
    image = result;
}

namespace {

// Equalises the luma of a blue-green-red image, leaving its chroma as it was.
cv::Mat equalizeLuma(const cv::Mat& colour, double clipLimit, cv::Size tileGrid)
{
    cv::Mat working;
    cv::cvtColor(colour, working, cv::COLOR_BGR2YCrCb);
    cv::Mat luma;
    cv::extractChannel(working, luma, 0);
    cv::createCLAHE(clipLimit, tileGrid)->apply(luma, luma);
    cv::insertChannel(luma, working, 0);
    cv::Mat result;
    cv::cvtColor(working, result, cv::COLOR_YCrCb2BGR);
    return result;
}

} // namespace

void vbqImageProcessing::equalizeClahe(cv::Mat& image, double clipLimit, cv::Size tileGrid)
{
    // The library equalises 8- and 16-bit values only.
    if (image.empty() || clipLimit == 0.0 || (image.depth() != CV_8U && image.depth() != CV_16U))
        return;
    switch (image.channels()) {
    case 1: {
        cv::Mat result;
        cv::createCLAHE(clipLimit, tileGrid)->apply(image, result);
        image = result;
        break;
    }
    case 3:
        image = equalizeLuma(image, clipLimit, tileGrid);
        break;
    case 4: {
        // The colour channels equalised as for three, the alpha put back.
        cv::Mat colour;
        cv::cvtColor(image, colour, cv::COLOR_BGRA2BGR);
        cv::Mat result;
        cv::cvtColor(equalizeLuma(colour, clipLimit, tileGrid), result, cv::COLOR_BGR2BGRA);
        const int alpha[] = {3, 3};
        cv::mixChannels(&image, 1, &result, 1, alpha, 1);
        image = result;
        break;
    }
    default:
        break;
    }
}

} // namespace Pmx
