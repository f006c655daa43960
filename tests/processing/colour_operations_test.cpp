/*
 * Checks the saturation, vibrance, hue and sepia operations of vbqImageProcessing pixel for pixel
 * against plain reference formulas. Each operation is run over every 24-bit colour at a few
 * strengths, and over a sample image at every strength, both with OpenCV's optimised paths on and
 * with them off. Further tests check that alpha is kept, that other image types, strength 0 and
 * empty images are left alone, that a matrix sharing the pixels is not written through, and that a
 * set of known colours comes out as given.
 */
#include "processing/vbqImageProcessing.h"
#include "support/fixtures.h"

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>
#include <opencv2/imgproc.hpp>

using Pmx::vbqImageProcessing;

namespace {

using Operation = void (*)(cv::Mat&, int);

// std::nearbyint rounds halfway values to even in the default rounding mode: 127.5 becomes 128 and
// 128.5 also becomes 128. The value is then clamped to 0..255.
uchar roundToByte(double value) { return static_cast<uchar>(std::min(255.0, std::max(0.0, std::nearbyint(value)))); }

// Plain per-pixel references, each written straight from its formula. bgr is changed in place.

float largestOf(float b, float g, float r)
{
    float m = g > b ? g : b;
    if (r > m)
        m = r;
    return m;
}

// Each channel that is not the largest m becomes (m - c) x factor + c.
void moveTowardsLargest(cv::Vec3b& bgr, float m, float factor)
{
    for (int c = 0; c < 3; ++c) {
        float value = bgr[c];
        // Channels equal to the largest are left as they are, so a grey pixel never changes.
        if (value != m)
            value = (m - value) * factor + value;
        bgr[c] = roundToByte(value);
    }
}

void saturationOf(cv::Vec3b& bgr, int v)
{
    // The factor is -v/100. At v = -100 the factor is 1, so {10, 50, 200} becomes {200, 200, 200}.
    // At v = -50 it is 0.5, so 10 becomes 105 and 50 becomes 125. At v = 50 it is -0.5, so 10
    // becomes -85, which clamps to 0.
    const float f = static_cast<float>(v) * -0.01f;
    moveTowardsLargest(bgr, largestOf(bgr[0], bgr[1], bgr[2]), f);
}

void vibranceOf(cv::Vec3b& bgr, int v)
{
    const float e = -static_cast<float>(v);
    const float b = bgr[0], g = bgr[1], r = bgr[2];
    const float m = largestOf(b, g, r);
    // Done one float step at a time: the order of the steps fixes the float rounding, and the
    // comparison is bit-exact.
    float mean = g + b;
    mean = mean + r;
    mean = mean / 3.0f;
    float k = std::fabs(m - mean);
    k = k * 2.0f;
    k = k / 255.0f;
    k = k * e;
    k = k / 100.0f;
    // For {10, 50, 200} at v = -100: the mean is 86.67, and k = 113.33 × 2 / 255 × 100 / 100 =
    // 0.889. So 10 becomes 178.9, rounded to 179, and 50 becomes 183.3, rounded to 183. For a grey
    // pixel the largest equals the mean, so k = 0.
    moveTowardsLargest(bgr, m, k);
}

void sepiaOf(cv::Vec3b& bgr, int v)
{
    const double p = v / 100.0;
    const double b = bgr[0], g = bgr[1], r = bgr[2];
    // Each new channel is clamped and then fed into the next: the new red goes into green, and
    // both go into blue, still unrounded.
    double newR = g * (0.769 * p) + r * (1 - 0.607 * p) + b * (0.189 * p);
    if (newR >= 255)
        newR = 255;
    double newG = g * (1 - 0.314 * p) + (0.349 * p) * newR + b * (0.168 * p);
    if (newG >= 255)
        newG = 255;
    double newB = (0.534 * p) * newG + (0.272 * p) * newR + b * (1 - 0.869 * p);
    if (newB >= 255)
        newB = 255;
    // For 128 grey at p = 1: new red is 172.9, new green is 87.8 + 60.35 + 21.5 = 169.7, and new
    // blue is 90.6 + 47.0 + 16.8 = 154.4, giving {154, 170, 173}.
    bgr = cv::Vec3b(roundToByte(newB), roundToByte(newG), roundToByte(newR));
}

// The hue reference works on a whole image: through HSV, shift without wrap, and back.
cv::Mat hueOf(const cv::Mat& bgr, int v)
{
    cv::Mat hsv;
    cv::cvtColor(bgr, hsv, cv::COLOR_BGR2HSV);
    for (auto it = hsv.begin<cv::Vec3b>(); it != hsv.end<cv::Vec3b>(); ++it) {
        float h = static_cast<float>((*it)[0]) + static_cast<float>(v);
        // Clamped to 0..255 rather than taken modulo the hue range, so large shifts pile up at
        // 255.
        h = std::min(255.0f, std::max(0.0f, h));
        (*it)[0] = roundToByte(h);
    }
    cv::Mat result;
    cv::cvtColor(hsv, result, cv::COLOR_HSV2BGR);
    return result;
}

// The saturation, vibrance and sepia references applied to every pixel of an image.
template <void (*pixelReference)(cv::Vec3b&, int)>
cv::Mat perPixel(const cv::Mat& bgr, int v)
{
    // Works on a copy, so the source colours can be reused for the next strength.
    cv::Mat result = bgr.clone();
    for (auto it = result.begin<cv::Vec3b>(); it != result.end<cv::Vec3b>(); ++it)
        pixelReference(*it, v);
    return result;
}

struct ColourCase {
    const char* name;
    Operation operation;
    cv::Mat (*referenceOf)(const cv::Mat& bgr, int v);
    // The inclusive range of strengths tried one by one; hue runs 1..254 and sepia 1..100.
    int firstStrength;
    int lastStrength;
};

const ColourCase colourCases[] = {
    {"saturation", &vbqImageProcessing::adjustSaturation, &perPixel<&saturationOf>, -100, 100},
    {"vibrance", &vbqImageProcessing::adjustVibrance, &perPixel<&vibranceOf>, -100, 100},
    {"hue", &vbqImageProcessing::adjustHue, &hueOf, 1, 254},
    {"sepia", &vbqImageProcessing::applySepia, &perPixel<&sepiaOf>, 1, 100},
};

// Every one of the 2^24 colours once, as a 4096 x 4096 image.
cv::Mat everyColour()
{
    cv::Mat image(4096, 4096, CV_8UC3);
    for (int y = 0; y < image.rows; ++y)
        for (int x = 0; x < image.cols; ++x) {
            const int index = y * image.cols + x;
            // Blue is the low byte of the index, green the middle and red the high byte; for
            // example index 65793 = 1 + 256 + 65536 gives (1, 1, 1).
            image.at<cv::Vec3b>(y, x) = cv::Vec3b(index & 255, (index >> 8) & 255, index >> 16);
        }
    return image;
}

// A few thousand colours with varied alpha, with the grey ramp and the extremes among them,
// in rows whose width is not a multiple of any vector width.
cv::Mat sampleColours()
{
    cv::Mat image(61, 127, CV_8UC4);
    // A fixed seed keeps the sample the same on every run.
    cv::RNG rng(7);
    rng.fill(image, cv::RNG::UNIFORM, 0, 256);
    for (int i = 0; i < image.cols; ++i) {
        // Row 0 is a grey ramp from 0 to 252 with alpha equal to the column; row 1 pairs full
        // green with blue falling and red rising.
        image.at<cv::Vec4b>(0, i) = cv::Vec4b(2 * i, 2 * i, 2 * i, i);
        image.at<cv::Vec4b>(1, i) = cv::Vec4b(255 - i, 255, i, 255 - i);
    }
    return image;
}

// Compares and reports the first differing pixel only.
void expectSameColours(const cv::Mat& actual, const cv::Mat& expected, const char* name, int v)
{
    ASSERT_EQ(actual.size(), expected.size());
    ASSERT_EQ(actual.type(), expected.type());
    for (int y = 0; y < actual.rows; ++y) {
        // Compared row by row through ptr, so padded or non-contiguous rows still line up.
        const uchar* a = actual.ptr<uchar>(y);
        const uchar* e = expected.ptr<uchar>(y);
        const int width = actual.cols * actual.channels();
        const auto mismatch = std::mismatch(a, a + width, e);
        if (mismatch.first != a + width) {
            // The byte offset is turned into a pixel column by dividing by the channel count.
            const int x = static_cast<int>(mismatch.first - a) / actual.channels();
            ADD_FAILURE() << name << " strength " << v << " differs at (" << x << ", " << y << ")";
            return;
        }
    }
}

// Lets googletest print a case by its name instead of its raw bytes.
void PrintTo(const ColourCase& colour, std::ostream* out) { *out << colour.name; }

// Each test runs with the processor's vector instructions where it has them, and with plain
// code.
class ColourOperation : public testing::TestWithParam<std::tuple<ColourCase, bool>> {
protected:
    // The boolean parameter switches OpenCV's optimised code on or off for this test; TearDown
    // turns it back on for the tests that follow.
    void SetUp() override { cv::setUseOptimized(std::get<1>(GetParam())); }
    void TearDown() override { cv::setUseOptimized(true); }
    const ColourCase& colourCase() const { return std::get<0>(GetParam()); }
};

TEST_P(ColourOperation, MatchesItsFormulaForEveryColourAtSeveralStrengths)
{
    const ColourCase& colour = colourCase();
    const cv::Mat colours = everyColour();
    // Six strengths: both ends of the range, a point 37 in, and 50, 3 and 5; for hue that is 1,
    // 38, 50, 3, 5 and 254.
    for (const int v : {colour.firstStrength, colour.firstStrength + 37, 50, 3, 5, colour.lastStrength}) {
        cv::Mat image = colours.clone();
        colour.operation(image, v);
        expectSameColours(image, colour.referenceOf(colours, v), colour.name, v);
    }
}

TEST_P(ColourOperation, MatchesItsFormulaForEveryStrengthAndKeepsAlpha)
{
    const ColourCase& colour = colourCase();
    const cv::Mat source = sampleColours();
    cv::Mat colours;
    cv::cvtColor(source, colours, cv::COLOR_BGRA2BGR);
    cv::Mat alpha;
    cv::extractChannel(source, alpha, 3);
    for (int v = colour.firstStrength; v <= colour.lastStrength; ++v) {
        const cv::Mat expected = colour.referenceOf(colours, v);
        cv::Mat three = colours.clone();
        // The three-channel and four-channel results must both match the same reference, and the
        // alpha plane must match the source's.
        colour.operation(three, v);
        expectSameColours(three, expected, colour.name, v);
        cv::Mat four = source.clone();
        colour.operation(four, v);
        cv::Mat fourColours, fourAlpha;
        cv::cvtColor(four, fourColours, cv::COLOR_BGRA2BGR);
        cv::extractChannel(four, fourAlpha, 3);
        expectSameColours(fourColours, expected, colour.name, v);
        expectSameColours(fourAlpha, alpha, colour.name, v);
        // Stops at the first failing strength rather than repeat a failure for each of up to 201
        // strengths.
        if (HasFailure())
            return;
    }
}

TEST_P(ColourOperation, LeavesOtherImagesAndStrengthZeroAlone)
{
    const ColourCase& colour = colourCase();
    // None of these types is 8-bit with three or four channels, so each image must come back
    // unchanged at strength 50.
    for (const int type : {CV_8UC1, CV_8UC2, CV_16UC3, CV_16UC4, CV_32FC3}) {
        const cv::Mat source = PmxTest::makeGradient(9, 4, type);
        cv::Mat image = source.clone();
        colour.operation(image, 50);
        EXPECT_TRUE(PmxTest::sameImage(image, source)) << colour.name << " type " << type;
    }
    const cv::Mat source = PmxTest::makeGradient(9, 4, CV_8UC3);
    cv::Mat image = source.clone();
    colour.operation(image, 0);
    EXPECT_TRUE(PmxTest::sameImage(image, source));
    cv::Mat empty;
    colour.operation(empty, 50);
    EXPECT_TRUE(empty.empty());
}

TEST_P(ColourOperation, LeavesAMatrixThatSharesThePixelsAlone)
{
    const ColourCase& colour = colourCase();
    for (const int type : {CV_8UC3, CV_8UC4}) {
        const cv::Mat source = PmxTest::makeGradient(9, 4, type);
        cv::Mat image = source.clone();
        // sharer points at the same pixel buffer as image; it must still equal the source
        // afterwards while image has changed, so the result goes into new pixels.
        const cv::Mat sharer = image;
        colour.operation(image, 60);
        EXPECT_TRUE(PmxTest::sameImage(sharer, source));
        EXPECT_FALSE(PmxTest::sameImage(image, source));
    }
}

INSTANTIATE_TEST_SUITE_P(Each, ColourOperation, testing::Combine(testing::ValuesIn(colourCases), testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<ColourCase, bool>>& info) {
                             // Names such as "saturationOptimised" and "huePlain".
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "Optimised" : "Plain");
                         });

struct Example {
    Operation operation;
    int strength;
    cv::Vec3b in;
    cv::Vec3b out;
};

void PrintTo(const Example& example, std::ostream* out)
{
    *out << "strength " << example.strength << ", " << example.in << " to " << example.out;
}

class ColourExample : public testing::TestWithParam<Example> {};

TEST_P(ColourExample, GivesTheKnownColour)
{
    const Example& example = GetParam();
    cv::Mat image(1, 1, CV_8UC3, cv::Scalar(example.in[0], example.in[1], example.in[2]));
    example.operation(image, example.strength);
    EXPECT_EQ(image.at<cv::Vec3b>(0, 0), example.out) << "strength " << example.strength;
}

INSTANTIATE_TEST_SUITE_P(
    Known, ColourExample,
    testing::Values(Example{&vbqImageProcessing::adjustSaturation, -100, {10, 50, 200}, {200, 200, 200}},
                    Example{&vbqImageProcessing::adjustSaturation, -50, {10, 50, 200}, {105, 125, 200}},
                    Example{&vbqImageProcessing::adjustSaturation, 50, {10, 50, 200}, {0, 0, 200}},
                    Example{&vbqImageProcessing::adjustSaturation, 100, {10, 50, 200}, {0, 0, 200}},
                    Example{&vbqImageProcessing::adjustVibrance, 100, {10, 50, 200}, {0, 0, 200}},
                    Example{&vbqImageProcessing::adjustVibrance, -100, {10, 50, 200}, {179, 183, 200}},
                    Example{&vbqImageProcessing::adjustVibrance, 100, {90, 90, 90}, {90, 90, 90}},
                    Example{&vbqImageProcessing::adjustVibrance, -100, {90, 90, 90}, {90, 90, 90}},
                    Example{&vbqImageProcessing::adjustHue, 90, {0, 0, 255}, {255, 255, 0}},
                    Example{&vbqImageProcessing::applySepia, 100, {255, 255, 255}, {239, 255, 255}},
                    Example{&vbqImageProcessing::applySepia, 100, {0, 0, 0}, {0, 0, 0}},
                    Example{&vbqImageProcessing::applySepia, 100, {128, 128, 128}, {154, 170, 173}},
                    Example{&vbqImageProcessing::applySepia, 50, {128, 128, 128}, {132, 145, 150}}));

TEST(ColourOperations, HueStopsAtTheLimitInsteadOfWrapping)
{
    // Blue is hue 120; 120 + 200 stops at 255, which the conversion back reads as hue 75.
    cv::Mat image(1, 1, CV_8UC3, cv::Scalar(255, 0, 0));
    vbqImageProcessing::adjustHue(image, 200);
    cv::Mat expected;
    // The expected colour is built by converting the clamped HSV value straight back.
    cv::cvtColor(cv::Mat(1, 1, CV_8UC3, cv::Scalar(75, 255, 255)), expected, cv::COLOR_HSV2BGR);
    EXPECT_TRUE(PmxTest::sameImage(image, expected));
}

} // namespace
