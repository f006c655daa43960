// Tone operations of the adjustment engine. The 8-bit ones are per-value curves, so each
// runs as one exact 256-entry look-up table: the table holds the very arithmetic of the
// operation evaluated for every possible input value.

#include "processing/pixel_pass.h"
#include "processing/vbqImageProcessing.h"

#include <cmath>

namespace Pmx {

namespace {

// Truncation toward zero, limited to 0..255 (NaN and infinities land on the limits).
template <typename Real>
uchar truncateToByte(Real value)
{
    if (value >= Real(255))
        return 255;
    return value > Real(0) ? static_cast<uchar>(value) : 0;
}

// c x scale + offset, saturated, as the library's conversion does it at any depth.
void convertLinear(cv::Mat& image, double scale, double offset)
{
    if (image.depth() == CV_8U) {
        const cv::Mat ramp = makeTable([](int i) { return static_cast<uchar>(i); });
        cv::Mat table;
        ramp.convertTo(table, -1, scale, offset);
        applyTable(image, table);
        return;
    }
    cv::Mat result = resultFor(image);
    image.convertTo(result, -1, scale, offset);
    image = result;
}

// Maps the colour channels of an 8-bit image of 1, 3 or 4 channels through curves that
// round (colour images) or truncate (grey images); alpha is kept. Other images stay as
// they are.
void applyCurve(cv::Mat& image, const std::function<uchar(int)>& colourValue,
                const std::function<uchar(int)>& greyValue)
{
    if (!isEightBitImage(image, false))
        return;
    applyTable(image, makeChannelTable(image.channels(), colourValue, greyValue));
}

} // namespace

void vbqImageProcessing::adjustBrightness(cv::Mat& image, int strength)
{
    if (image.empty() || strength == 0)
        return;
    const float offset = std::floor(static_cast<float>(strength) / 100.0f * 255.0f);
    convertLinear(image, 1.0, offset);
}

void vbqImageProcessing::adjustContrastGain(cv::Mat& image, int strength)
{
    if (image.empty() || strength == 0)
        return;
    const double gain = std::pow((strength + 100) / 100.0, 2.0);
    convertLinear(image, gain, 0.0);
}

void vbqImageProcessing::adjustContrast(cv::Mat& image, int strength)
{
    if (image.empty() || strength == 0)
        return;
    const float factor = std::pow(static_cast<float>(strength + 100) / 100.0f, 2.0f);
    const auto contrasted = [factor](int c) { return ((c / 255.0f - 0.5f) * factor + 0.5f) * 255.0f; };
    applyCurve(
        image, [&](int c) { return cv::saturate_cast<uchar>(contrasted(c)); },
        [&](int c) { return truncateToByte(contrasted(c)); });
}

void vbqImageProcessing::adjustExposure(cv::Mat& image, int strength)
{
    if (image.empty() || strength == 0)
        return;
    const float factor = std::pow(2.0f, static_cast<float>(strength) / 50.0f);
    const auto exposed = [factor](int c) {
        float x = c / 255.0f * factor;
        x = static_cast<float>(static_cast<double>(x - 0.5f) + 0.5);
        if (x > 1.0f)
            return 255.0f;
        if (x < 0.0f)
            return 0.0f;
        return x * 255.0f;
    };
    applyCurve(
        image, [&](int c) { return cv::saturate_cast<uchar>(exposed(c)); },
        [&](int c) { return truncateToByte(exposed(c)); });
}

void vbqImageProcessing::adjustGamma(cv::Mat& image, int strength)
{
    if (image.empty() || strength == 0 || image.depth() != CV_8U)
        return;
    const double exponent = 1.0 - strength / 100.0;
    applyTable(image, makeTable([exponent](int i) { return truncateToByte(255.0 * std::pow(i / 255.0, exponent)); }));
}

void vbqImageProcessing::clipLevels(cv::Mat& image, int strength)
{
    if (image.empty() || strength == 0)
        return;
    const float margin = std::fabs(static_cast<float>(strength)) * 2.55f;
    const auto clipped = [margin](int c) {
        const float value = static_cast<float>(c);
        if (value > 255.0f - margin)
            return 255.0f;
        return value < margin ? 0.0f : value;
    };
    applyCurve(
        image, [&](int c) { return cv::saturate_cast<uchar>(clipped(c)); },
        [&](int c) { return truncateToByte(clipped(c) + 0.5f); });
}

} // namespace Pmx
