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

// A table of c x scale + offset, saturated, as the library's conversion gives it.
cv::Mat linearTable(double scale, double offset)
{
    const cv::Mat ramp = makeTable([](int i) { return static_cast<uchar>(i); });
    cv::Mat table;
    ramp.convertTo(table, -1, scale, offset);
    return table;
}

// c x scale + offset, saturated, at any depth.
void convertLinear(cv::Mat& image, double scale, double offset)
{
    if (image.depth() == CV_8U) {
        applyPixelStep(image, tableStep(linearTable(scale, offset)));
        return;
    }
    cv::Mat result = resultFor(image);
    image.convertTo(result, -1, scale, offset);
    image = result;
}

float brightnessOffset(int strength) { return std::floor(static_cast<float>(strength) / 100.0f * 255.0f); }

double gainOf(int strength) { return std::pow((strength + 100) / 100.0, 2.0); }

void applyTone(cv::Mat& image, const cv::Mat& table) { applyPixelStep(image, tableStep(table)); }

} // namespace

cv::Mat brightnessTable(int strength)
{
    return strength == 0 ? cv::Mat() : linearTable(1.0, brightnessOffset(strength));
}

cv::Mat contrastGainTable(int strength)
{
    return strength == 0 ? cv::Mat() : linearTable(gainOf(strength), 0.0);
}

// The curves below round on colour channels and truncate on grey images; alpha is kept.
cv::Mat contrastTable(int strength, int channels)
{
    if (strength == 0)
        return {};
    const float factor = std::pow(static_cast<float>(strength + 100) / 100.0f, 2.0f);
    const auto contrasted = [factor](int c) { return ((c / 255.0f - 0.5f) * factor + 0.5f) * 255.0f; };
    return makeChannelTable(
        channels, [&](int c) { return cv::saturate_cast<uchar>(contrasted(c)); },
        [&](int c) { return truncateToByte(contrasted(c)); });
}

cv::Mat exposureTable(int strength, int channels)
{
    if (strength == 0)
        return {};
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
    return makeChannelTable(
        channels, [&](int c) { return cv::saturate_cast<uchar>(exposed(c)); },
        [&](int c) { return truncateToByte(exposed(c)); });
}

cv::Mat gammaTable(int strength)
{
    if (strength == 0)
        return {};
    const double exponent = 1.0 - strength / 100.0;
    return makeTable([exponent](int i) { return truncateToByte(255.0 * std::pow(i / 255.0, exponent)); });
}

cv::Mat clipTable(int strength, int channels)
{
    if (strength == 0)
        return {};
    const float margin = std::fabs(static_cast<float>(strength)) * 2.55f;
    const auto clipped = [margin](int c) {
        const float value = static_cast<float>(c);
        if (value > 255.0f - margin)
            return 255.0f;
        return value < margin ? 0.0f : value;
    };
    return makeChannelTable(
        channels, [&](int c) { return cv::saturate_cast<uchar>(clipped(c)); },
        [&](int c) { return truncateToByte(clipped(c) + 0.5f); });
}

void vbqImageProcessing::adjustBrightness(cv::Mat& image, int strength)
{
    if (!image.empty() && strength != 0)
        convertLinear(image, 1.0, brightnessOffset(strength));
}

void vbqImageProcessing::adjustContrastGain(cv::Mat& image, int strength)
{
    if (!image.empty() && strength != 0)
        convertLinear(image, gainOf(strength), 0.0);
}

void vbqImageProcessing::adjustContrast(cv::Mat& image, int strength)
{
    applyTone(image, contrastTable(strength, image.channels()));
}

void vbqImageProcessing::adjustExposure(cv::Mat& image, int strength)
{
    applyTone(image, exposureTable(strength, image.channels()));
}

void vbqImageProcessing::adjustGamma(cv::Mat& image, int strength)
{
    applyTone(image, gammaTable(strength));
}

void vbqImageProcessing::clipLevels(cv::Mat& image, int strength)
{
    applyTone(image, clipTable(strength, image.channels()));
}

} // namespace Pmx
