/*
 * Checks the static tone operations of vbqImageProcessing against reference formulas written out
 * per value: brightness, gain, contrast, exposure, gamma and clip. It tries every byte value,
 * every strength from -100 to 100 and 1, 3 and 4 channels, with OpenCV's optimised code on and
 * off. A parameterised suite runs each operation through shared checks: formula match, sharers
 * left alone, an unshared buffer reused, and empty images and strength zero left unchanged. A
 * second suite pins known input and output pairs. Plain tests cover kept alpha, gamma past its
 * range, other depths, types the 8-bit-only operations skip, and regions of a larger image.
 */
#include "processing/vbqImageProcessing.h"
#include "support/fixtures.h"

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

using Pmx::vbqImageProcessing;

namespace {

using Operation = void (*)(cv::Mat&, int);

// Plain per-value references, each written straight from its formula.

int clampToByte(double value) { return static_cast<int>(std::min(255.0, std::max(0.0, value))); }
int roundToByte(double value) { return clampToByte(std::nearbyint(value)); }
// Truncates toward zero before clamping, so 63.75 gives 63.
int truncToByte(double value) { return clampToByte(std::trunc(value)); }

// The offset is floor(v / 100 x 255) in float. At v = 1 it is 2, so 10 becomes 12. At v = -1 it is
// floor(-2.55) = -3, so 10 becomes 7. At v = 50 it is 127, so 10 becomes 137.
int brightnessOf(int c, int v, bool)
{
    const int offset = static_cast<int>(std::floor(static_cast<float>(v) / 100.0f * 255.0f));
    return clampToByte(c + offset);
}

// The library's 8-bit conversion scales in single precision.
int gainOf(int c, int v, bool)
{
    // The gain is ((v + 100) / 100) squared. At v = 100 it is 4, so 50 becomes 200 and 64 becomes
    // 256, clamped to 255. At v = -100 it is 0.
    const double gain = std::pow((v + 100) / 100.0, 2.0);
    return roundToByte(static_cast<float>(c) * static_cast<float>(gain));
}

int contrastOf(int c, int v, bool grey)
{
    // The squared factor stretches values about the middle 0.5. At v = -100 it is 0, so every
    // value lands on 127.5: 128 for colour, where it rounds to even, and 127 for grey, where it
    // truncates.
    const float d = std::pow(static_cast<float>(v + 100) / 100.0f, 2.0f);
    float x = static_cast<float>(c) / 255.0f;
    x = x - 0.5f;
    x = x * d;
    x = x + 0.5f;
    x = x * 255.0f;
    // Grey pictures truncate while colour ones round, so the channel count changes the last step.
    return grey ? truncToByte(x) : roundToByte(x);
}

int exposureOf(int c, int v, bool grey)
{
    // Multiplies by 2^(v / 50). At v = 50 that is 2, so 100 becomes 200. At v = -100 it is 0.25,
    // so 255 becomes 63.75: 64 for colour and 63 for grey.
    const float d = std::pow(2.0f, static_cast<float>(v) / 50.0f);
    const float u = static_cast<float>(c) / 255.0f;
    float x = u * d;
    const float lowered = x - 0.5f;
    // The subtraction and the re-added 0.5 are kept as separate steps, with the addition done in
    // double and narrowed to float, so the reference carries the same float rounding as that
    // sequence.
    x = static_cast<float>(static_cast<double>(lowered) + 0.5);
    float out;
    // Clamps to [0, 1] before scaling back to bytes.
    if (x > 1.0f)
        out = 255.0f;
    else if (x < 0.0f)
        out = 0.0f;
    else
        out = x * 255.0f;
    return grey ? truncToByte(out) : roundToByte(out);
}

int gammaOf(int c, int v, bool)
{
    // The exponent is 1 - v / 100. At v = 50 it is 0.5, so 64 gives 255 x sqrt(64 / 255), about
    // 127.7, truncated to 127. At v = 100 it is 0, and pow(0, 0) = 1 turns 0 into 255.
    const double e = 1.0 - v / 100.0;
    return truncToByte(255.0 * std::pow(c / 255.0, e));
}

int clipOf(int c, int v, bool grey)
{
    // The margin m is |v| x 2.55, so negative strengths clip like positive ones. At v = 10, m =
    // 25.5: 25 goes to 0, 26 stays, 229 stays, and 230 goes to 255.
    const float m = static_cast<float>(std::abs(v)) * 2.55f;
    float value = static_cast<float>(c);
    if (value > 255.0f - m)
        value = 255.0f;
    else if (value < m)
        value = 0.0f;
    // Grey rounds half up by adding 0.5 and truncating; colour uses nearbyint.
    return grey ? truncToByte(value + 0.5) : roundToByte(value);
}

struct ToneCase {
    const char* name;
    Operation operation;
    int (*reference)(int c, int v, bool grey);
    int firstStrength;
    int lastStrength;
    // Whether channel 3 of a four-channel picture follows the formula too, or must keep its value.
    bool changesAlpha;
};

// Contrast, exposure and clip keep alpha; brightness, gain and gamma apply the formula to it as
// well.
const ToneCase toneCases[] = {
    {"brightness", &vbqImageProcessing::adjustBrightness, &brightnessOf, -100, 100, true},
    {"gain", &vbqImageProcessing::adjustContrastGain, &gainOf, -100, 100, true},
    {"contrast", &vbqImageProcessing::adjustContrast, &contrastOf, -100, 100, false},
    {"exposure", &vbqImageProcessing::adjustExposure, &exposureOf, -100, 100, false},
    {"gamma", &vbqImageProcessing::adjustGamma, &gammaOf, -100, 100, true},
    {"clip", &vbqImageProcessing::clipLevels, &clipOf, -100, 100, false},
};

// 257 pixels in which every channel, alpha included, takes each of the 256 values (rows
// whose width is no multiple of a word, so the ends of rows are covered too).
cv::Mat everyValue(int channels)
{
    // Colour channel c of pixel i is (i + 85c) mod 256, and alpha is (7i + 3) mod 256. Since 7 is
    // odd, alpha also takes all 256 values over pixels 0 to 255.
    cv::Mat image(1, 257, CV_8UC(channels));
    for (int i = 0; i < image.cols; ++i)
        for (int c = 0; c < channels; ++c)
            image.ptr<uchar>(0, i)[c] = static_cast<uchar>(c < 3 ? (i + 85 * c) % 256 : (i * 7 + 3) % 256);
    return image;
}

class ToneOperation : public testing::TestWithParam<ToneCase> {};

TEST_P(ToneOperation, MatchesItsFormulaForEveryStrengthAndValue)
{
    const ToneCase& tone = GetParam();
    // With the processor's vector instructions where it has them, and with plain code.
    const PmxTest::OptimisedCode both;
    for (const bool optimised : {true, false}) {
        // setUseOptimized is a global OpenCV switch, flipped so both the vector and the plain code
        // paths are compared with the formula.
        cv::setUseOptimized(optimised);
        for (const int channels : {1, 3, 4}) {
            const cv::Mat source = everyValue(channels);
            for (int v = tone.firstStrength; v <= tone.lastStrength; ++v) {
                cv::Mat image = source.clone();
                tone.operation(image, v);
                ASSERT_EQ(image.type(), source.type());
                for (int i = 0; i < image.cols; ++i) {
                    for (int c = 0; c < channels; ++c) {
                        const int in = source.ptr<uchar>(0, i)[c];
                        // Strength zero must leave the value as it was, and so must alpha under an
                        // operation that keeps it. Otherwise the value comes from the reference,
                        // with the grey rounding for one channel.
                        const int expected = v == 0 ? in
                                             : c == 3 && !tone.changesAlpha ? in
                                                                            : tone.reference(in, v, channels == 1);
                        // ASSERT ends the test at the first mismatch instead of reporting
                        // thousands of them.
                        ASSERT_EQ(image.ptr<uchar>(0, i)[c], expected) << tone.name << " strength " << v
                                                                        << " channels " << channels << " value "
                                                                        << in << " optimised " << optimised;
                    }
                }
            }
        }
    }
}

TEST_P(ToneOperation, LeavesAMatrixThatSharesThePixelsAlone)
{
    const ToneCase& tone = GetParam();
    const cv::Mat source = everyValue(3);
    cv::Mat image = source.clone();
    // sharer shares image's buffer. The operation must give image new pixels and leave sharer's as
    // they were.
    const cv::Mat sharer = image;
    // Strength 60 changes at least one of the 257 values for every operation, which the last check
    // requires.
    tone.operation(image, 60);
    EXPECT_TRUE(PmxTest::sameImage(sharer, source));
    EXPECT_FALSE(PmxTest::sameImage(image, source));
}

TEST_P(ToneOperation, ReusesPixelsNothingElseShares)
{
    cv::Mat image = everyValue(4);
    const uchar* pixels = image.data;
    GetParam().operation(image, 60);
    // With nothing else sharing the buffer, the operation writes in place and keeps the same data
    // pointer.
    EXPECT_EQ(image.data, pixels);
}

TEST_P(ToneOperation, LeavesEmptyImagesAndStrengthZeroAlone)
{
    cv::Mat empty;
    GetParam().operation(empty, 50);
    EXPECT_TRUE(empty.empty());
    const cv::Mat source = everyValue(3);
    cv::Mat image = source.clone();
    GetParam().operation(image, 0);
    EXPECT_TRUE(PmxTest::sameImage(image, source));
}

// Each test takes its case's name as its suffix, so the names must be unique identifiers.
INSTANTIATE_TEST_SUITE_P(Each, ToneOperation, testing::ValuesIn(toneCases),
                         [](const testing::TestParamInfo<ToneCase>& info) { return info.param.name; });

struct Example {
    Operation operation;
    int strength;
    int channels;
    int in;
    int out;
};

// gtest finds this PrintTo by argument-dependent lookup and prints failing parameters readably
// instead of as raw bytes.
void PrintTo(const Example& example, std::ostream* out)
{
    *out << "strength " << example.strength << ", " << example.channels << " channels, " << example.in << " to "
         << example.out;
}

class ToneExample : public testing::TestWithParam<Example> {};

TEST_P(ToneExample, GivesTheKnownValue)
{
    const Example& example = GetParam();
    // cv::Scalar::all fills every channel with in; any values beyond the channel count are
    // ignored.
    cv::Mat image(2, 3, CV_8UC(example.channels), cv::Scalar::all(example.in));
    example.operation(image, example.strength);
    EXPECT_TRUE(PmxTest::sameImage(image, cv::Mat(2, 3, CV_8UC(example.channels), cv::Scalar::all(example.out))))
        << "strength " << example.strength << " in " << example.in << " channels " << example.channels;
}

INSTANTIATE_TEST_SUITE_P(
    Known, ToneExample,
    testing::Values(Example{&vbqImageProcessing::adjustBrightness, 1, 3, 10, 12},
                    Example{&vbqImageProcessing::adjustBrightness, -1, 3, 10, 7},
                    Example{&vbqImageProcessing::adjustBrightness, 50, 1, 10, 137},
                    Example{&vbqImageProcessing::adjustBrightness, 100, 3, 0, 255},
                    Example{&vbqImageProcessing::adjustBrightness, -100, 4, 200, 0},
                    Example{&vbqImageProcessing::adjustContrastGain, -100, 4, 200, 0},
                    Example{&vbqImageProcessing::adjustContrastGain, 100, 3, 50, 200},
                    Example{&vbqImageProcessing::adjustContrastGain, 100, 3, 64, 255},
                    Example{&vbqImageProcessing::adjustContrast, -100, 3, 0, 128},
                    Example{&vbqImageProcessing::adjustContrast, -100, 1, 255, 127},
                    Example{&vbqImageProcessing::adjustContrast, 100, 3, 0, 0},
                    Example{&vbqImageProcessing::adjustContrast, 100, 3, 255, 255},
                    Example{&vbqImageProcessing::adjustExposure, 50, 3, 100, 200},
                    Example{&vbqImageProcessing::adjustExposure, 50, 3, 200, 255},
                    Example{&vbqImageProcessing::adjustExposure, -100, 3, 255, 64},
                    Example{&vbqImageProcessing::adjustExposure, -100, 1, 255, 63},
                    Example{&vbqImageProcessing::adjustExposure, 100, 3, 1, 4},
                    Example{&vbqImageProcessing::adjustExposure, 100, 1, 1, 3},
                    Example{&vbqImageProcessing::adjustGamma, 100, 4, 0, 255},
                    Example{&vbqImageProcessing::adjustGamma, -50, 1, 64, 32},
                    Example{&vbqImageProcessing::adjustGamma, -50, 1, 128, 90},
                    Example{&vbqImageProcessing::adjustGamma, 50, 1, 64, 127},
                    Example{&vbqImageProcessing::adjustGamma, 50, 1, 128, 180},
                    Example{&vbqImageProcessing::adjustGamma, 50, 1, 1, 15},
                    Example{&vbqImageProcessing::clipLevels, 10, 3, 25, 0},
                    Example{&vbqImageProcessing::clipLevels, 10, 3, 26, 26},
                    Example{&vbqImageProcessing::clipLevels, 10, 3, 229, 229},
                    Example{&vbqImageProcessing::clipLevels, 10, 1, 230, 255},
                    Example{&vbqImageProcessing::clipLevels, 50, 3, 127, 0},
                    Example{&vbqImageProcessing::clipLevels, 50, 3, 128, 255},
                    Example{&vbqImageProcessing::clipLevels, 100, 1, 1, 255},
                    Example{&vbqImageProcessing::clipLevels, 100, 3, 0, 0},
                    Example{&vbqImageProcessing::clipLevels, -50, 3, 128, 255}));

TEST(ToneOperations, KeepTheAlphaOfFourChannelImagesWhereTheyOnlyChangeColour)
{
    // The alpha, 77, must come through three operations that keep it.
    cv::Mat image(1, 1, CV_8UC4, cv::Scalar(10, 100, 200, 77));
    vbqImageProcessing::adjustContrast(image, -100);
    vbqImageProcessing::adjustExposure(image, 50);
    vbqImageProcessing::clipLevels(image, 30);
    EXPECT_EQ(image.at<cv::Vec4b>(0, 0)[3], 77);
}

TEST(ToneOperations, GammaSaturatesForStrengthsBeyondItsRange)
{
    // Past the range the exponent 1 - v / 100 turns negative or grows large, and values still
    // saturate as the reference does.
    for (const int strength : {101, 150, 1000, -1000}) {
        cv::Mat image = everyValue(1);
        vbqImageProcessing::adjustGamma(image, strength);
        for (int i = 0; i < image.cols; ++i)
            ASSERT_EQ(image.at<uchar>(i), gammaOf(i % 256, strength, true)) << strength << " " << i;
    }
    cv::Mat image(1, 3, CV_8UC1);
    image.at<uchar>(0) = 0;
    image.at<uchar>(1) = 1;
    image.at<uchar>(2) = 255;
    // Strength 200 gives exponent -1. 0 becomes pow(0, -1), which is infinite, and is clamped to
    // 255. 1 becomes 255 x 255, also clamped to 255. 255 stays at 255.
    vbqImageProcessing::adjustGamma(image, 200);
    EXPECT_TRUE(PmxTest::sameImage(image, cv::Mat(1, 3, CV_8UC1, cv::Scalar(255))));
}

TEST(ToneOperations, BrightnessAndGainWorkInEightBitUnitsAtEveryDepth)
{
    // On 16 bits, brightness adds the 8-bit offset unscaled: 50 adds 127, so 1000 becomes 1127. A
    // gain of 4 then gives 4508. On float, -1 adds -3, so 0.5 becomes -2.5, with no clamp to [0,
    // 1].
    cv::Mat deep(2, 2, CV_16UC3, cv::Scalar::all(1000));
    vbqImageProcessing::adjustBrightness(deep, 50);
    EXPECT_TRUE(PmxTest::sameImage(deep, cv::Mat(2, 2, CV_16UC3, cv::Scalar::all(1127))));
    vbqImageProcessing::adjustContrastGain(deep, 100);
    EXPECT_TRUE(PmxTest::sameImage(deep, cv::Mat(2, 2, CV_16UC3, cv::Scalar::all(4508))));
    cv::Mat real(2, 2, CV_32FC1, cv::Scalar(0.5));
    vbqImageProcessing::adjustBrightness(real, -1);
    EXPECT_TRUE(PmxTest::sameImage(real, cv::Mat(2, 2, CV_32FC1, cv::Scalar(-2.5))));
}

TEST(ToneOperations, EightBitOnlyOperationsLeaveOtherImagesUnchanged)
{
    const Operation eightBitOnly[] = {&vbqImageProcessing::adjustContrast, &vbqImageProcessing::adjustExposure,
                                      &vbqImageProcessing::adjustGamma, &vbqImageProcessing::clipLevels};
    for (const int type : {CV_16UC1, CV_16UC3, CV_16UC4, CV_32FC3, CV_8SC3, CV_64FC1}) {
        const cv::Mat source = PmxTest::makeGradient(7, 5, type);
        for (const Operation operation : eightBitOnly) {
            cv::Mat image = source.clone();
            operation(image, 40);
            EXPECT_TRUE(PmxTest::sameImage(image, source)) << "type " << type;
        }
    }
    // On two-channel 8-bit pictures contrast, exposure and clip change nothing; gamma is left out
    // of this check.
    const cv::Mat twoChannels = PmxTest::makeGradient(7, 5, CV_8UC2);
    for (const Operation operation : {&vbqImageProcessing::adjustContrast, &vbqImageProcessing::adjustExposure,
                                      &vbqImageProcessing::clipLevels}) {
        cv::Mat image = twoChannels.clone();
        operation(image, 40);
        EXPECT_TRUE(PmxTest::sameImage(image, twoChannels));
    }
}

TEST(ToneOperations, WorkOnARegionOfALargerImage)
{
    cv::Mat parent = PmxTest::makeGradient(40, 30, CV_8UC3);
    const cv::Mat before = parent.clone();
    // region is a view into parent at (5, 4), 20 x 10. The expected result comes from a separate
    // clone.
    cv::Mat region = parent(cv::Rect(5, 4, 20, 10));
    cv::Mat expected = region.clone();
    vbqImageProcessing::adjustExposure(expected, 70);
    vbqImageProcessing::adjustExposure(region, 70);
    EXPECT_TRUE(PmxTest::sameImage(region, expected));
    // parent is unchanged even inside the region: like any sharer it keeps its pixels, and the
    // region gets new ones.
    EXPECT_TRUE(PmxTest::sameImage(parent, before));
}

} // namespace
