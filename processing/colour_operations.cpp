// Colour operations of the adjustment engine on blue-green-red(-alpha) 8-bit images. A
// four-channel image has its colour channels changed and its alpha kept, as if it went
// through a three-channel copy and had its alpha put back.

#include "processing/pixel_pass.h"
#include "processing/vbqImageProcessing.h"

#include <cmath>

#include <opencv2/imgproc.hpp>

namespace Pmx {

namespace {

template <int Channels, typename PixelFn>
void mapPixels(const cv::Mat& source, cv::Mat& result, const PixelFn& pixelFn)
{
    forEachRowBand(source.rows, [&](int firstRow, int endRow) {
        for (int y = firstRow; y < endRow; ++y) {
            const uchar* in = source.ptr<uchar>(y);
            uchar* out = result.ptr<uchar>(y);
            for (int x = 0; x < source.cols; ++x, in += Channels, out += Channels) {
                pixelFn(in, out);
                if (Channels == 4)
                    out[3] = in[3];
            }
        }
    });
}

// Replaces the colour of every pixel by pixelFn(in, out), which reads in[0..2] and writes
// out[0..2] (blue, green, red); images of other kinds stay as they are.
template <typename PixelFn>
void mapColours(cv::Mat& image, int strength, const PixelFn& pixelFn)
{
    if (image.empty() || strength == 0 || !isEightBitImage(image, true))
        return;
    cv::Mat result = resultFor(image);
    if (image.channels() == 3)
        mapPixels<3>(image, result, pixelFn);
    else
        mapPixels<4>(image, result, pixelFn);
    image = result;
}

float largestOf(float blue, float green, float red)
{
    const float largest = green > blue ? green : blue;
    return red > largest ? red : largest;
}

// The two smaller channels move away from (factor below 0) or towards the largest.
void pullTowardsLargest(const uchar* in, uchar* out, float largest, float factor)
{
    for (int c = 0; c < 3; ++c) {
        const float value = in[c];
        out[c] = cv::saturate_cast<uchar>(value != largest ? (largest - value) * factor + value : value);
    }
}

} // namespace

void vbqImageProcessing::adjustSaturation(cv::Mat& image, int strength)
{
    const float factor = static_cast<float>(strength) * -0.01f;
    mapColours(image, strength, [factor](const uchar* in, uchar* out) {
        pullTowardsLargest(in, out, largestOf(in[0], in[1], in[2]), factor);
    });
}

void vbqImageProcessing::adjustVibrance(cv::Mat& image, int strength)
{
    const float weight = -static_cast<float>(strength);
    mapColours(image, strength, [weight](const uchar* in, uchar* out) {
        const float blue = in[0], green = in[1], red = in[2];
        const float largest = largestOf(blue, green, red);
        const float mean = (green + blue + red) / 3.0f;
        const float factor = std::fabs(largest - mean) * 2.0f / 255.0f * weight / 100.0f;
        pullTowardsLargest(in, out, largest, factor);
    });
}

void vbqImageProcessing::adjustHue(cv::Mat& image, int strength)
{
    if (image.empty() || strength == 0 || !isEightBitImage(image, true))
        return;
    cv::Mat table(1, 256, CV_8UC3);
    for (int i = 0; i < 256; ++i) {
        const float shifted = std::min(255.0f, std::max(0.0f, static_cast<float>(i) + static_cast<float>(strength)));
        table.at<cv::Vec3b>(i) = cv::Vec3b(cv::saturate_cast<uchar>(shifted), static_cast<uchar>(i), static_cast<uchar>(i));
    }
    cv::Mat hsv;
    cv::cvtColor(image, hsv, cv::COLOR_BGR2HSV);
    cv::LUT(hsv, table, hsv);
    if (image.channels() == 3) {
        cv::Mat result = resultFor(image);
        cv::cvtColor(hsv, result, cv::COLOR_HSV2BGR);
        image = result;
        return;
    }
    cv::Mat colour;
    cv::cvtColor(hsv, colour, cv::COLOR_HSV2BGR);
    cv::Mat result = resultFor(image);
    const int toColour[] = {0, 0, 1, 1, 2, 2};
    cv::mixChannels(&colour, 1, &result, 1, toColour, 3);
    if (result.data != image.data) {
        const int alpha[] = {3, 3};
        cv::mixChannels(&image, 1, &result, 1, alpha, 1);
    }
    image = result;
}

void vbqImageProcessing::applySepia(cv::Mat& image, int strength)
{
    const double p = strength / 100.0;
    const double k607 = 0.607 * p, k769 = 0.769 * p, k189 = 0.189 * p;
    const double k314 = 0.314 * p, k349 = 0.349 * p, k168 = 0.168 * p;
    const double k534 = 0.534 * p, k272 = 0.272 * p, k869 = 0.869 * p;
    mapColours(image, strength, [=](const uchar* in, uchar* out) {
        const double blue = in[0], green = in[1], red = in[2];
        const double newRed = std::min(255.0, green * k769 + red * (1 - k607) + blue * k189);
        const double newGreen = std::min(255.0, green * (1 - k314) + k349 * newRed + blue * k168);
        const double newBlue = std::min(255.0, k534 * newGreen + k272 * newRed + blue * (1 - k869));
        out[0] = cv::saturate_cast<uchar>(newBlue);
        out[1] = cv::saturate_cast<uchar>(newGreen);
        out[2] = cv::saturate_cast<uchar>(newRed);
    });
}

} // namespace Pmx
