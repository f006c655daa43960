/*
 * Tests vbqImageProcessing's process pipeline. Each parameter turns on one step, values at or
 * below their thresholds leave the picture alone, and the steps run in one fixed order, so process
 * equals the matching static operations called in that order. Also covered: geometry (scale,
 * flips, rotation), pixel effects (invert, emboss, dots, grey, sketch), face framing through a
 * scripted detection callback, processAtScale for half-size previews, reach and copyParametersTo.
 * The engine's mutex must be held during processing and released when a library call throws. Most
 * checks compare processedCopy of an image under a setting with a result built from direct calls.
 */
#include "processing/vbqImageProcessing.h"

#include <algorithm>
#include <functional>
#include <iterator>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "support/fixtures.h"

using namespace Pmx;
using PmxTest::makeGradient;
using PmxTest::makePhotoLike;
using PmxTest::meanDifference;
using PmxTest::processedCopy;
using PmxTest::sameImage;
using PmxTest::withChannels;

namespace {

using Setting = std::function<void(vbqImageProcessing&)>;
using Operation = std::function<void(cv::Mat&)>;

// Works on a deep copy, so in-place operations never touch the image shared by several cases.
cv::Mat applied(const cv::Mat& image, const Operation& op)
{
    cv::Mat result = image.clone();
    op(result);
    return result;
}

// The dots effect as plain steps: the cell means painted into a colour image, the disc mask
// drawn, both as floats multiplied channel by channel and converted back.
cv::Mat dotsReference(const cv::Mat& source, int c)
{
    cv::Mat image = source.clone();
    // Grey and four-channel inputs become BGR first, so the result always has three 8-bit channels
    // and alpha plays no part.
    if (image.channels() == 4)
        cv::cvtColor(image, image, cv::COLOR_BGRA2BGR);
    else if (image.channels() == 1)
        cv::cvtColor(image, image, cv::COLOR_GRAY2BGR);
    cv::Mat colour = cv::Mat::zeros(image.size(), CV_8UC3);
    cv::Mat mask = cv::Mat::zeros(image.size(), CV_8UC1);
    for (int y = 0; y < image.rows; y += c)
        for (int x = 0; x < image.cols; x += c) {
            // Cells at the right and bottom edges are cut short. For 13 columns and cells of 6,
            // the last cell starts at 12 and is 1 wide.
            const cv::Rect cell(x, y, std::min(image.cols, x + c) - x, std::min(image.rows, y + c) - y);
            colour(cell).setTo(cv::mean(image(cell)));
            // Each disc sits at the cell's centre with radius c / 2 - 1, for example centre (3, 3)
            // and radius 2 for cells of 6. It therefore stays inside a whole cell and is clipped
            // only where a cut cell meets the border.
            cv::circle(mask, cv::Point(x + c / 2, y + c / 2), c / 2 - 1, cv::Scalar(255), cv::FILLED, cv::LINE_AA);
        }
    mask.convertTo(mask, CV_32F);
    // Scales the anti-aliased mask so its largest value becomes 1: disc centres keep the full cell
    // colour and edges fade.
    cv::normalize(mask, mask, 0, 1, cv::NORM_MINMAX);
    colour.convertTo(colour, CV_32F);
    std::vector<cv::Mat> channels;
    cv::split(colour, channels);
    for (cv::Mat& channel : channels)
        cv::multiply(channel, mask, channel);
    cv::merge(channels, colour);
    // convertTo rounds and saturates back to 8 bits.
    colour.convertTo(colour, CV_8U);
    return colour;
}

} // namespace

TEST(ImageProcessing, StartsWithTheDefaultRecordAndChangesNothing)
{
    vbqImageProcessing engine;
    EXPECT_EQ(engine.smoothingSize, 0);
    EXPECT_EQ(engine.smoothingType, 0);
    EXPECT_EQ(engine.sharpenSigma, 0);
    EXPECT_EQ(engine.smoothnessSigma, 0);
    EXPECT_EQ(engine.detailSigma, 0);
    EXPECT_EQ(engine.pencilSigma, 0);
    EXPECT_EQ(engine.stylizationSigma, 0);
    EXPECT_EQ(engine.brightness, 0);
    EXPECT_EQ(engine.contrastGain, 0);
    EXPECT_EQ(engine.contrast, 0);
    EXPECT_EQ(engine.saturation, 0);
    EXPECT_EQ(engine.vibrance, 0);
    EXPECT_EQ(engine.hue, 0);
    EXPECT_EQ(engine.gamma, 0);
    EXPECT_EQ(engine.exposure, 0);
    EXPECT_EQ(engine.sepia, 0);
    EXPECT_EQ(engine.clipLevel, 0);
    EXPECT_EQ(engine.dotSize, 0);
    EXPECT_FALSE(engine.emboss);
    EXPECT_EQ(engine.rotationAngle, 0.0);
    EXPECT_FALSE(engine.invert);
    EXPECT_EQ(engine.scalePercent, 100);
    EXPECT_EQ(engine.flipMode, 0);
    EXPECT_FALSE(engine.grayscale);
    EXPECT_EQ(engine.colorConversionCode, -1);
    EXPECT_EQ(engine.sketchThreshold, 0);
    EXPECT_EQ(engine.claheClipLimit, 0.0);
    EXPECT_FALSE(engine.faceDetection);
    EXPECT_EQ(engine.faceDetector.counter, 0);
    EXPECT_FALSE(engine.faceDetector.tracker.cascade);

    for (int type : {CV_8UC1, CV_8UC3, CV_8UC4, CV_16UC3, CV_32FC1}) {
        const cv::Mat image = makeGradient(31, 17, type);
        cv::Mat result = image;
        engine.process(result);
        // With every parameter at its default, process keeps the same pixel buffer for each of
        // these types: no copy and no change.
        EXPECT_EQ(result.data, image.data) << "type " << type;
        EXPECT_TRUE(sameImage(result, image));
    }
}

TEST(ImageProcessing, EachParameterRunsItsOperation)
{
    const cv::Mat colour = makePhotoLike(64, 48);
    const cv::Mat grey = withChannels(colour, 1);
    const cv::Mat alpha = withChannels(colour, 4);
    using E = vbqImageProcessing;
    struct Case {
        const char* name;
        cv::Mat image;
        Setting set;
        Operation op;
    };
    // Each case pairs a setting with the static call it should match. Smoothness maps to a
    // Gaussian smooth for grey and four-channel images but to the edge-preserving photo effect
    // with range 0.1 for colour. Sharpen uses weights 1.5 and -0.5, and the detail, pencil and
    // stylization effects use ranges 0.02, 0.1 and 0.45.
    const Case cases[] = {
        {"smoothing", colour, [](E& e) { e.smoothingSize = 5, e.smoothingType = 1; },
         [](cv::Mat& m) { E::smooth(m, 5, 1); }},
        {"smoothing 3", grey, [](E& e) { e.smoothingSize = 3, e.smoothingType = 2; },
         [](cv::Mat& m) { E::smooth(m, 3, 2); }},
        {"smoothness, grey", grey, [](E& e) { e.smoothnessSigma = 5; }, [](cv::Mat& m) { E::smooth(m, 5, 0); }},
        {"smoothness, four channels", alpha, [](E& e) { e.smoothnessSigma = 7; },
         [](cv::Mat& m) { E::smooth(m, 7, 0); }},
        {"smoothness, colour", colour, [](E& e) { e.smoothnessSigma = 4; },
         [](cv::Mat& m) { E::applyPhotoEffect(m, 4, 0.1f, 1); }},
        {"equalize", alpha, [](E& e) { e.claheClipLimit = 2.5; },
         [](cv::Mat& m) { E::equalizeClahe(m, 2.5, cv::Size(8, 8)); }},
        {"sharpen", colour, [](E& e) { e.sharpenSigma = 3; }, [](cv::Mat& m) { E::sharpen(m, 3, 1.5, -0.5); }},
        {"detail", colour, [](E& e) { e.detailSigma = 10; },
         [](cv::Mat& m) { E::applyPhotoEffect(m, 10, 0.02f, 0); }},
        {"pencil", colour, [](E& e) { e.pencilSigma = 10; },
         [](cv::Mat& m) { E::applyPhotoEffect(m, 10, 0.1f, 2); }},
        {"stylization", colour, [](E& e) { e.stylizationSigma = 10; },
         [](cv::Mat& m) { E::applyPhotoEffect(m, 10, 0.45f, 3); }},
        {"brightness", alpha, [](E& e) { e.brightness = -30; }, [](cv::Mat& m) { E::adjustBrightness(m, -30); }},
        {"gain", colour, [](E& e) { e.contrastGain = 20; }, [](cv::Mat& m) { E::adjustContrastGain(m, 20); }},
        {"contrast", grey, [](E& e) { e.contrast = 40; }, [](cv::Mat& m) { E::adjustContrast(m, 40); }},
        {"saturation", colour, [](E& e) { e.saturation = 50; }, [](cv::Mat& m) { E::adjustSaturation(m, 50); }},
        {"vibrance", alpha, [](E& e) { e.vibrance = -30; }, [](cv::Mat& m) { E::adjustVibrance(m, -30); }},
        {"hue", colour, [](E& e) { e.hue = 40; }, [](cv::Mat& m) { E::adjustHue(m, 40); }},
        {"exposure", colour, [](E& e) { e.exposure = 25; }, [](cv::Mat& m) { E::adjustExposure(m, 25); }},
        {"gamma", grey, [](E& e) { e.gamma = -30; }, [](cv::Mat& m) { E::adjustGamma(m, -30); }},
        {"sepia", colour, [](E& e) { e.sepia = 60; }, [](cv::Mat& m) { E::applySepia(m, 60); }},
        {"clip levels", alpha, [](E& e) { e.clipLevel = 20; }, [](cv::Mat& m) { E::clipLevels(m, 20); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const cv::Mat expected = applied(c.image, c.op);
        // Without this guard, a setting that did nothing would pass by matching an operation that
        // also did nothing.
        EXPECT_FALSE(sameImage(expected, c.image)) << "the case must change its image";
        EXPECT_TRUE(sameImage(processedCopy(c.image, c.set), expected));
    }
}

TEST(ImageProcessing, ValuesBelowTheirThresholdsAreOff)
{
    const cv::Mat colour = makePhotoLike(40, 30);
    const cv::Mat grey = withChannels(colour, 1);
    using E = vbqImageProcessing;
    // Each value lies at or below where its step turns on: even blur sizes, negatives, dots of 5,
    // a zero or negative scale, flip mode 4, conversion code -2. So the colour image must come
    // back as it was.
    const Setting off[] = {
        [](E& e) { e.smoothingSize = 2, e.smoothingType = 1; },
        [](E& e) { e.smoothingSize = 4, e.smoothingType = 1; },
        [](E& e) { e.sharpenSigma = -3; },
        [](E& e) { e.claheClipLimit = -1.0; },
        [](E& e) { e.sepia = -10; },
        [](E& e) { e.clipLevel = -5; },
        [](E& e) { e.dotSize = 5; },
        [](E& e) { e.sketchThreshold = -1; },
        [](E& e) { e.scalePercent = 0; },
        [](E& e) { e.scalePercent = -50; },
        [](E& e) { e.flipMode = 4; },
        [](E& e) { e.colorConversionCode = -2; },
    };
    for (const Setting& set : off)
        EXPECT_TRUE(sameImage(processedCopy(colour, set), colour));
    // Even smoothness sizes leave grey and four-channel images as they are.
    EXPECT_TRUE(sameImage(processedCopy(grey, [](E& e) { e.smoothnessSigma = 4; }), grey));
    // Converting to grey leaves a one-channel image as it is.
    EXPECT_TRUE(sameImage(processedCopy(grey, [](E& e) { e.grayscale = true; }), grey));
}

TEST(ImageProcessing, StepsRunInTheirFixedOrder)
{
    const cv::Mat image = makePhotoLike(80, 60);
    using E = vbqImageProcessing;
    // In the order of the pipeline; each step alone would change the image.
    const std::vector<Setting> steps = {
        [](E& e) { e.scalePercent = 75; },
        [](E& e) { e.flipMode = 2; },
        [](E& e) { e.rotationAngle = 90.0; },
        [](E& e) { e.smoothingSize = 3, e.smoothingType = 0; },
        [](E& e) { e.smoothnessSigma = 3; },
        [](E& e) { e.claheClipLimit = 2.0; },
        [](E& e) { e.sharpenSigma = 2; },
        [](E& e) { e.detailSigma = 5; },
        [](E& e) { e.stylizationSigma = 5; },
        [](E& e) { e.brightness = 10; },
        [](E& e) { e.contrastGain = -10; },
        [](E& e) { e.contrast = 20; },
        [](E& e) { e.saturation = 30; },
        [](E& e) { e.vibrance = 20; },
        [](E& e) { e.hue = 10; },
        [](E& e) { e.exposure = 30; },
        [](E& e) { e.gamma = 40; },
        [](E& e) { e.sepia = 40; },
        [](E& e) { e.clipLevel = 10; },
        [](E& e) { e.invert = true; },
        [](E& e) { e.emboss = true; },
        [](E& e) { e.dotSize = 8; },
        [](E& e) { e.colorConversionCode = cv::COLOR_BGR2BGRA; },
        [](E& e) { e.grayscale = true; },
        [](E& e) { e.sketchThreshold = 150; },
    };
    // Runs each setting as its own process call, in list order, feeding each result into the next.
    const auto oneByOne = [&](auto first, auto last) {
        cv::Mat result = image.clone();
        for (auto step = first; step != last; ++step)
            result = processedCopy(result, *step);
        return result;
    };
    const cv::Mat all = processedCopy(image, [&](E& e) {
        for (const Setting& set : steps)
            set(e);
    });
    // All settings in one engine must equal the list run step by step, which ties the pipeline
    // order to the list's order.
    EXPECT_TRUE(sameImage(all, oneByOne(steps.begin(), steps.end())));
    // The steps up to invert keep three channels and do not commute on this image.
    const auto throughInvert = steps.begin() + 20;
    const cv::Mat first = processedCopy(image, [&](E& e) {
        for (auto step = steps.begin(); step != throughInvert; ++step)
            (*step)(e);
    });
    EXPECT_TRUE(sameImage(first, oneByOne(steps.begin(), throughInvert)));
    // The same steps in reverse give another picture, so the equality above really depends on the
    // order.
    EXPECT_FALSE(sameImage(first, oneByOne(std::make_reverse_iterator(throughInvert), steps.rend())));

    // The pencil sketch comes between detail and stylization.
    const cv::Mat effects = processedCopy(image, [](E& e) { e.detailSigma = 5, e.pencilSigma = 5, e.stylizationSigma = 5; });
    const cv::Mat pencilLast =
        processedCopy(processedCopy(image, [](E& e) { e.detailSigma = 5, e.stylizationSigma = 5; }), [](E& e) { e.pencilSigma = 5; });
    EXPECT_TRUE(sameImage(effects, processedCopy(processedCopy(processedCopy(image, [](E& e) { e.detailSigma = 5; }),
                                                       [](E& e) { e.pencilSigma = 5; }),
                                             [](E& e) { e.stylizationSigma = 5; })));
    // Pencil after stylization gives a different result, so its place between detail and
    // stylization is observable.
    EXPECT_FALSE(sameImage(effects, pencilLast));
}

TEST(ImageProcessing, ExposureRunsBeforeGamma)
{
    const cv::Mat image = makePhotoLike(40, 30);
    const cv::Mat both = processedCopy(image, [](vbqImageProcessing& e) { e.gamma = 50, e.exposure = 40; });
    const cv::Mat exposureFirst = applied(image, [](cv::Mat& m) {
        vbqImageProcessing::adjustExposure(m, 40);
        vbqImageProcessing::adjustGamma(m, 50);
    });
    const cv::Mat gammaFirst = applied(image, [](cv::Mat& m) {
        vbqImageProcessing::adjustGamma(m, 50);
        vbqImageProcessing::adjustExposure(m, 40);
    });
    EXPECT_TRUE(sameImage(both, exposureFirst));
    // Gamma first gives another result, so the order of exposure then gamma is observable.
    EXPECT_FALSE(sameImage(both, gammaFirst));
}

TEST(ImageProcessing, ScalingTruncatesInSinglePrecisionAndKeepsTheAspectRatio)
{
    // The expected sizes follow a rule: new height = rows * percent / 100 in float, truncated, and
    // new width = new height * cols / rows, truncated. At 13 percent, 900 rows give 116.99..., so
    // 116; 101 x 51 at 50 percent gives height 25 and width 25 * 101 / 51 ≈ 49.5, so 49.
    const struct {
        int cols, rows, percent;
        cv::Size expected;
    } cases[] = {
        {101, 51, 50, {49, 25}},
        {640, 480, 50, {320, 240}},
        {900, 900, 13, {116, 116}},
        {300, 900, 13, {38, 116}},
        {40, 30, 250, {100, 75}},
    };
    for (const auto& c : cases) {
        const cv::Mat image = makeGradient(c.cols, c.rows, CV_8UC3);
        const cv::Mat result = processedCopy(image, [&](vbqImageProcessing& e) { e.scalePercent = c.percent; });
        EXPECT_EQ(result.size(), c.expected) << c.cols << " x " << c.rows << " at " << c.percent;
        cv::Mat expected;
        // A bicubic resize to the expected size must give the same pixels.
        cv::resize(image, expected, c.expected, 0, 0, cv::INTER_CUBIC);
        EXPECT_TRUE(sameImage(result, expected));
    }
}

TEST(ImageProcessing, FlipsAndQuarterTurns)
{
    // A 2 x 3 matrix whose distinct entries show where each pixel ends up.
    const cv::Mat image = (cv::Mat_<uchar>(2, 3) << 1, 2, 3, 4, 5, 6);
    // flipMode 1 swaps rows, 2 swaps columns and 3 does both; 90 degrees turns counter-clockwise
    // and 270 clockwise. The last case shows the flip runs before the turn: the column-swapped
    // picture turned by 90 gives 1 4 / 2 5 / 3 6.
    const struct {
        Setting set;
        cv::Mat expected;
    } cases[] = {
        {[](vbqImageProcessing& e) { e.flipMode = 1; }, (cv::Mat_<uchar>(2, 3) << 4, 5, 6, 1, 2, 3)},
        {[](vbqImageProcessing& e) { e.flipMode = 2; }, (cv::Mat_<uchar>(2, 3) << 3, 2, 1, 6, 5, 4)},
        {[](vbqImageProcessing& e) { e.flipMode = 3; }, (cv::Mat_<uchar>(2, 3) << 6, 5, 4, 3, 2, 1)},
        {[](vbqImageProcessing& e) { e.rotationAngle = 90.0; }, (cv::Mat_<uchar>(3, 2) << 3, 6, 2, 5, 1, 4)},
        {[](vbqImageProcessing& e) { e.rotationAngle = 180.0; }, (cv::Mat_<uchar>(2, 3) << 6, 5, 4, 3, 2, 1)},
        {[](vbqImageProcessing& e) { e.rotationAngle = 270.0; }, (cv::Mat_<uchar>(3, 2) << 4, 1, 5, 2, 6, 3)},
        {[](vbqImageProcessing& e) { e.flipMode = 2, e.rotationAngle = 90.0; },
         (cv::Mat_<uchar>(3, 2) << 1, 4, 2, 5, 3, 6)},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(sameImage(processedCopy(image, c.set), c.expected)) << processedCopy(image, c.set);
}

TEST(ImageProcessing, AnyOtherAngleTurnsOntoACanvasThatHoldsTheWholePicture)
{
    const cv::Mat square(100, 100, CV_8UC3, cv::Scalar(200, 100, 50));
    const cv::Mat turned = processedCopy(square, [](vbqImageProcessing& e) { e.rotationAngle = 45.0; });
    // 143 is the whole-pixel bounding rectangle of the square turned by 45 degrees, whose diagonal
    // is about 141.4. Corners outside the picture are black.
    ASSERT_EQ(turned.size(), cv::Size(143, 143));
    for (const cv::Point corner : {cv::Point(0, 0), cv::Point(142, 0), cv::Point(0, 142), cv::Point(142, 142)})
        EXPECT_EQ(turned.at<cv::Vec3b>(corner), cv::Vec3b(0, 0, 0));
    EXPECT_EQ(turned.at<cv::Vec3b>(71, 71), cv::Vec3b(200, 100, 50));
    EXPECT_EQ(turned.at<cv::Vec3b>(71, 3), cv::Vec3b(200, 100, 50)) << "the left tip is on the canvas";

    // An opaque 200 x 100 picture turned by 30 degrees: all of it on the canvas, transparent around.
    const cv::Mat wide(100, 200, CV_8UC4, cv::Scalar(255, 255, 255, 255));
    const cv::Mat tilted = processedCopy(wide, [](vbqImageProcessing& e) { e.rotationAngle = -30.0; });
    cv::Mat alpha;
    cv::extractChannel(tilted, alpha, 3);
    // The alpha sum counts opaque pixels, so all 200 x 100 should be on the canvas. The tolerance
    // is one perimeter's length, allowing for the interpolated edge.
    EXPECT_NEAR(cv::sum(alpha)[0] / 255.0, 200.0 * 100.0, 2.0 * (200 + 100));
    EXPECT_EQ(alpha.at<uchar>(0, 0), 0);
    EXPECT_EQ(alpha.at<uchar>(alpha.rows / 2, alpha.cols / 2), 255);

    // The library's bilinear warp about the picture's centre, moved to the canvas's centre.
    const cv::Mat photo = makePhotoLike(61, 40, CV_8UC4);
    const cv::Point2f centre(30.5f, 20.0f);
    // The canvas is the bounding rectangle of the picture turned about (cols / 2, rows / 2).
    const cv::Rect box = cv::RotatedRect(centre, cv::Size2f(61, 40), 30.0f).boundingRect();
    cv::Mat turn = cv::getRotationMatrix2D(centre, 30.0, 1.0);
    // Shifts the turn so the picture's centre lands on the canvas centre; outside the picture the
    // border value is zero in every channel.
    turn.at<double>(0, 2) += box.width / 2.0 - 30.5;
    turn.at<double>(1, 2) += box.height / 2.0 - 20.0;
    cv::Mat expected;
    cv::warpAffine(photo, expected, turn, box.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar());
    EXPECT_TRUE(sameImage(processedCopy(photo, [](vbqImageProcessing& e) { e.rotationAngle = 30.0; }), expected));
}

TEST(ImageProcessing, InvertKeepsAlphaAndGivesOneMinusValueForFloats)
{
    cv::Mat colour = (cv::Mat_<cv::Vec4b>(1, 2) << cv::Vec4b(0, 10, 200, 30), cv::Vec4b(255, 1, 2, 0));
    const auto invert = [](vbqImageProcessing& e) { e.invert = true; };
    // 8-bit values become 255 - v and 16-bit values 65535 - v; the fourth channel (30 and 0 here)
    // is kept.
    EXPECT_TRUE(sameImage(processedCopy(colour, invert),
                          (cv::Mat_<cv::Vec4b>(1, 2) << cv::Vec4b(255, 245, 55, 30), cv::Vec4b(0, 254, 253, 0))));
    EXPECT_TRUE(sameImage(processedCopy((cv::Mat_<uchar>(1, 2) << 0, 200), invert), (cv::Mat_<uchar>(1, 2) << 255, 55)));
    EXPECT_TRUE(sameImage(processedCopy((cv::Mat_<ushort>(1, 2) << 0, 1000), invert),
                          (cv::Mat_<ushort>(1, 2) << 65535, 64535)));
    // Floats become 1 - v, and the alpha of 0.5 is kept.
    EXPECT_TRUE(sameImage(processedCopy((cv::Mat_<cv::Vec4f>(1, 1) << cv::Vec4f(0.25f, 1.0f, 0.0f, 0.5f)), invert),
                          (cv::Mat_<cv::Vec4f>(1, 1) << cv::Vec4f(0.75f, 0.0f, 1.0f, 0.5f))));
}

TEST(ImageProcessing, EmbossMakesFlatAreasMidGrey)
{
    const auto emboss = [](vbqImageProcessing& e) { e.emboss = true; };
    // A flat area of any level gives 128.
    EXPECT_TRUE(sameImage(processedCopy(cv::Mat(9, 7, CV_8UC3, cv::Scalar::all(40)), emboss),
                          cv::Mat(9, 7, CV_8UC3, cv::Scalar::all(128))));
    // A step up to the right and down: brighter than mid-grey along it, reflected at the border.
    cv::Mat step(5, 6, CV_8UC1, cv::Scalar(0));
    step.colRange(3, 6).setTo(10);
    const cv::Mat result = processedCopy(step, emboss);
    // Beside the step from 0 to 10 the result is 128 + 20, twice the step. At the top row the
    // border reflection keeps the same 148, and away from the step it stays 128.
    EXPECT_EQ(result.at<uchar>(2, 2), 128 + 20);
    EXPECT_EQ(result.at<uchar>(2, 3), 128 + 20);
    EXPECT_EQ(result.at<uchar>(2, 0), 128);
    EXPECT_EQ(result.at<uchar>(0, 2), 128 + 20);
    // A bright second column is reflected onto the first without repeating the border pixel.
    cv::Mat line(5, 6, CV_8UC1, cv::Scalar(0));
    line.col(1).setTo(10);
    // Reflect-101 puts column 1's value at column -1 too, so column 0 sees 10 on both sides and
    // stays at 128.
    EXPECT_EQ(processedCopy(line, emboss).at<uchar>(2, 0), 128);
}

TEST(ImageProcessing, DotsAreDiscsInTheCellsMeanColourOnBlack)
{
    cv::Mat image(6, 12, CV_8UC4, cv::Scalar(10, 20, 30, 255));
    image.colRange(6, 12).setTo(cv::Scalar(200, 150, 100, 0));
    // The mean blue over the 36-pixel cell is (46 + 35 * 10) / 36 = 11.
    image.at<cv::Vec4b>(0, 0) = cv::Vec4b(46, 20, 30, 255);  // raises the first cell's blue mean to 11
    const cv::Mat dots = processedCopy(image, [](vbqImageProcessing& e) { e.dotSize = 6; });
    // Four channels go in and three come out; the right half's alpha of 0 does not darken its
    // dots.
    ASSERT_EQ(dots.type(), CV_8UC3);
    ASSERT_EQ(dots.size(), image.size());
    EXPECT_EQ(dots.at<cv::Vec3b>(3, 3), cv::Vec3b(11, 20, 30));
    EXPECT_EQ(dots.at<cv::Vec3b>(3, 9), cv::Vec3b(200, 150, 100));
    EXPECT_EQ(dots.at<cv::Vec3b>(3, 5), cv::Vec3b(11, 20, 30)) << "radius 2 reaches two pixels";
    for (const cv::Point corner : {cv::Point(0, 0), cv::Point(11, 0), cv::Point(6, 5), cv::Point(0, 5)})
        EXPECT_EQ(dots.at<cv::Vec3b>(corner), cv::Vec3b(0, 0, 0));

    // 13 columns in cells of 6 leave a last 1-pixel cell at 12. Its disc is centred at (15, 15),
    // outside the image, so (12, 12) stays black.
    const cv::Mat grey = processedCopy(cv::Mat(13, 13, CV_8UC1, cv::Scalar(90)), [](vbqImageProcessing& e) { e.dotSize = 6; });
    ASSERT_EQ(grey.type(), CV_8UC3);
    EXPECT_EQ(grey.at<cv::Vec3b>(9, 9), cv::Vec3b(90, 90, 90));
    EXPECT_EQ(grey.at<cv::Vec3b>(12, 12), cv::Vec3b(0, 0, 0)) << "the last cell's disc is cut at the border";

    const struct {
        cv::Mat image;
        int size;
    } cases[] = {
        {makePhotoLike(97, 61), 6},  {makePhotoLike(97, 61), 7},         {makePhotoLike(64, 64, CV_8UC4), 11},
        {makePhotoLike(50, 33, CV_8UC1), 9}, {makeGradient(30, 20, CV_8UC2), 6}, {makePhotoLike(40, 30), 100},
    };
    // Photos of odd and even sizes, a two-channel gradient, and cells of 100 (larger than the
    // whole 40 x 30 image) must all match the reference exactly.
    for (const auto& c : cases)
        EXPECT_TRUE(sameImage(processedCopy(c.image, [&](vbqImageProcessing& e) { e.dotSize = c.size; }),
                              dotsReference(c.image, c.size)))
            << c.image.size() << " type " << c.image.type() << " cells of " << c.size;

    // The cells' colours are 8-bit values: deeper images stay as they are.
    const cv::Mat deep = makeGradient(45, 31, CV_16UC3);
    EXPECT_TRUE(sameImage(processedCopy(deep, [](vbqImageProcessing& e) { e.dotSize = 8; }), deep));
}

TEST(ImageProcessing, ConversionGreyAndSketchChangeTheChannels)
{
    const cv::Mat colour = makePhotoLike(40, 30);
    const cv::Mat alpha = withChannels(colour, 4);
    using E = vbqImageProcessing;
    cv::Mat hsv;
    cv::cvtColor(colour, hsv, cv::COLOR_BGR2HSV);
    // A conversion code goes to cvtColor as it is.
    EXPECT_TRUE(sameImage(processedCopy(colour, [](E& e) { e.colorConversionCode = cv::COLOR_BGR2HSV; }), hsv));

    cv::Mat grey;
    cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
    EXPECT_TRUE(sameImage(processedCopy(colour, [](E& e) { e.grayscale = true; }), grey));
    cv::cvtColor(alpha, grey, cv::COLOR_BGRA2GRAY);
    EXPECT_TRUE(sameImage(processedCopy(alpha, [](E& e) { e.grayscale = true; }), grey));

    for (const cv::Mat& image : {colour, alpha, withChannels(colour, 1)}) {
        // The sketch is grey, then a 5 x 5 Gaussian, then a binary cut at 255 - threshold, which
        // is 155 for a threshold of 100.
        const cv::Mat sketch = processedCopy(image, [](E& e) { e.sketchThreshold = 100; });
        cv::Mat expected = image.clone();
        if (image.channels() == 3)
            cv::cvtColor(image, expected, cv::COLOR_BGR2GRAY);
        else if (image.channels() == 4)
            cv::cvtColor(image, expected, cv::COLOR_BGRA2GRAY);
        cv::GaussianBlur(expected, expected, cv::Size(5, 5), 0);
        cv::threshold(expected, expected, 155, 255, cv::THRESH_BINARY);
        EXPECT_TRUE(sameImage(sketch, expected)) << image.channels() << " channels";
    }

    // Threshold 255 cuts at 0: everything above black becomes white.
    cv::Mat dark(10, 10, CV_8UC3, cv::Scalar::all(1));
    dark.at<cv::Vec3b>(5, 5) = cv::Vec3b(0, 0, 0);
    // After the blur the lone black pixel is no longer 0, so the whole result is white.
    EXPECT_TRUE(sameImage(processedCopy(dark, [](E& e) { e.sketchThreshold = 255; }), cv::Mat(10, 10, CV_8UC1, cv::Scalar(255))));
}

TEST(ImageProcessing, LibraryFailuresPassThroughAndReleaseTheLock)
{
    // Two settings make the library throw: BGR2GRAY on a one-channel image, and a 1 percent scale
    // of 40 rows, whose height truncates to 0.
    const std::vector<Setting> failing = {
        [](vbqImageProcessing& e) { e.colorConversionCode = cv::COLOR_BGR2GRAY; },
        [](vbqImageProcessing& e) { e.scalePercent = 1; },
    };
    for (const Setting& set : failing) {
        vbqImageProcessing engine;
        set(engine);
        cv::Mat grey(40, 40, CV_8UC1, cv::Scalar(7));
        EXPECT_THROW(engine.process(grey), cv::Exception);
        // try_lock succeeding shows that process released the mutex while the exception passed
        // out.
        ASSERT_TRUE(engine.mutex.try_lock());
        engine.mutex.unlock();
    }
}

TEST(ImageProcessing, FaceTrackingWithoutACascadeChangesNothing)
{
    vbqImageProcessing engine;
    engine.faceDetection = true;
    const cv::Mat image = makePhotoLike(640, 480);
    for (int call = 1; call <= 7; ++call) {
        cv::Mat result = image.clone();
        engine.process(result);
        EXPECT_TRUE(sameImage(result, image)) << "call " << call;
    }
    // The counter wraps after six calls, so after seven it reads 1: the tracker ran once and set
    // scale 0.5 for the 640-wide frame.
    EXPECT_EQ(engine.faceDetector.counter, 1);
    EXPECT_EQ(engine.faceDetector.tracker.scale, 0.5);
}

TEST(ImageProcessing, TheTrackedFaceIsFramedInImagePixelsWhileTheLockIsHeld)
{
    vbqImageProcessing engine;
    engine.faceDetection = true;
    bool lockedDuringProcess = false;
    engine.faceDetector.tracker.detection = [&](const cv::Mat&, cv::Size, cv::Size) {
        // Records whether the mutex was already taken while the detection ran.
        lockedDuringProcess = !engine.mutex.try_lock();
        if (!lockedDuringProcess)
            engine.mutex.unlock();
        // The face is in working-frame coordinates; the frame is drawn only on the seventh call,
        // the first on which the tracker runs.
        return std::vector<cv::Rect>{{101, 80, 41, 39}};
    };
    const cv::Mat black(480, 640, CV_8UC3, cv::Scalar::all(0));
    cv::Mat result;
    for (int call = 1; call <= 7; ++call) {
        result = black.clone();
        engine.process(result);
        if (call < 7) {
            EXPECT_TRUE(sameImage(result, black)) << "call " << call;
        }
    }
    EXPECT_TRUE(lockedDuringProcess);
    // (101, 80, 41, 39) in the half-size working frame: (202, 160, 82, 78) in the image.
    const cv::Vec3b frameColour(166, 154, 75);
    // Checks the top-left corner, the bottom-right corner at (160 + 78 - 1, 202 + 82 - 1), the
    // left edge, an inside pixel and one just outside.
    EXPECT_EQ(result.at<cv::Vec3b>(160, 202), frameColour);
    EXPECT_EQ(result.at<cv::Vec3b>(237, 283), frameColour);
    EXPECT_EQ(result.at<cv::Vec3b>(200, 202), frameColour);
    EXPECT_EQ(result.at<cv::Vec3b>(200, 240), cv::Vec3b(0, 0, 0));
    EXPECT_EQ(result.at<cv::Vec3b>(238, 284), cv::Vec3b(0, 0, 0));
    // Only the 1-pixel outline is non-zero: 2 * 82 + 2 * 78 pixels, less the 4 corners counted
    // twice.
    EXPECT_EQ(cv::countNonZero(withChannels(result, 1)), 2 * 82 + 2 * 78 - 4);
}

TEST(ImageProcessing, TheToneAndColourStepsOnATallImageEqualTheDirectCallsInOrder)
{
    using E = vbqImageProcessing;
    const auto dragState = [](E& e) {
        e.brightness = 12, e.contrastGain = -7, e.contrast = 25, e.saturation = 30, e.vibrance = -20;
        e.hue = 17, e.exposure = 40, e.gamma = -35, e.sepia = 45, e.clipLevel = 6;
    };
    // Takes the matrix by value, which is a header sharing pixels, so callers pass a clone.
    const auto direct = [](cv::Mat image) {
        E::adjustBrightness(image, 12);
        E::adjustContrastGain(image, -7);
        E::adjustContrast(image, 25);
        E::adjustSaturation(image, 30);
        E::adjustVibrance(image, -20);
        E::adjustHue(image, 17);
        E::adjustExposure(image, 40);
        E::adjustGamma(image, -35);
        E::applySepia(image, 45);
        E::clipLevels(image, 6);
        return image;
    };
    // With the processor's vector instructions and with plain code (the library's own colour
    // conversion may round differently between the two).
    const PmxTest::OptimisedCode both;
    const struct {
        int type;
        bool optimised;
    } cases[] = {{CV_8UC1, true},  {CV_8UC2, true},  {CV_8UC3, true}, {CV_8UC4, true},
                 {CV_16UC3, true}, {CV_8UC3, false}, {CV_8UC4, false}};
    // Covers one to four channels, 16-bit colour, and colour with and without optimised code.
    for (const auto& [type, optimised] : cases) {
        cv::setUseOptimized(optimised);
        // Tall enough to be worked on in many bands of rows, with a last band cut short.
        const cv::Mat image = makePhotoLike(1013, 797, CV_MAKETYPE(CV_8U, CV_MAT_CN(type)));
        cv::Mat source;
        // The 16-bit sources are the 8-bit picture times 257.
        image.convertTo(source, type, CV_MAT_DEPTH(type) == CV_16U ? 257.0 : 1.0);
        const cv::Mat expected = direct(source.clone());
        EXPECT_TRUE(sameImage(processedCopy(source, dragState), expected)) << type;

        // A caller that shares its pixels with another matrix leaves that matrix as it was.
        const cv::Mat before = source.clone();
        // shared points at source's pixels. process must give shared the expected result without
        // writing into those pixels.
        cv::Mat shared = source;
        E engine;
        dragState(engine);
        engine.process(shared);
        EXPECT_TRUE(sameImage(source, before)) << type;
        EXPECT_TRUE(sameImage(shared, expected)) << type;
    }
}

namespace {

cv::Mat halved(const cv::Mat& image)
{
    cv::Mat half;
    // Area averaging down to half size, with odd sizes rounded down.
    cv::resize(image, half, image.size() / 2, 0, 0, cv::INTER_AREA);
    return half;
}

} // namespace

// A preview runs on the picture as drawn: each spatial step on the picture at half its size,
// with its sizes halved, looks like the full result at half size; with its sizes as they are,
// it does not.
TEST(ImageProcessing, AtHalfScaleEachSpatialStepLooksLikeTheFullResultAtHalfSize)
{
    // A camera's neighbouring pixels are alike: its noise is not one pixel wide.
    cv::Mat photo;
    cv::GaussianBlur(makePhotoLike(480, 360), photo, cv::Size(), 1.5);
    const struct {
        const char* name;
        int channels;
        Setting set;
        double tolerance; // mean difference in levels
    } cases[] = {
        {"blur", 3, [](vbqImageProcessing& e) { e.smoothingType = 1, e.smoothingSize = 21; }, 1.0},
        {"smoothness, grey", 1, [](vbqImageProcessing& e) { e.smoothnessSigma = 21; }, 1.0},
        {"smoothness, colour", 3, [](vbqImageProcessing& e) { e.smoothnessSigma = 5; }, 0.25},
        {"sharpness", 3, [](vbqImageProcessing& e) { e.sharpenSigma = 8; }, 1.5},
        {"details", 3, [](vbqImageProcessing& e) { e.detailSigma = 5; }, 0.75},
        {"dots", 3, [](vbqImageProcessing& e) { e.dotSize = 24; }, 3.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const cv::Mat image = withChannels(photo, c.channels);
        // The reference is the full-size picture processed, then halved.
        const cv::Mat expected = halved(processedCopy(image, c.set));
        vbqImageProcessing engine;
        c.set(engine);
        cv::Mat scaled = halved(image);
        // Must land within the tolerance of the reference.
        engine.processAtScale(scaled, 0.5);
        cv::Mat unscaled = halved(image);
        // Plain process on the same half-size picture must miss the reference, showing that the
        // scale changes the steps.
        engine.process(unscaled);
        EXPECT_LT(meanDifference(scaled, expected), c.tolerance);
        EXPECT_GT(meanDifference(unscaled, expected), c.tolerance) << "the case must tell scaled sizes from others";
    }
}

TEST(ImageProcessing, AtScaleOneEveryStepIsProcessItself)
{
    const cv::Mat photo = makePhotoLike(120, 90);
    // Pencil 0 and sketch 0 are off; every other step is on.
    const auto everything = [](vbqImageProcessing& e) {
        e.smoothingType = 1, e.smoothingSize = 5, e.smoothnessSigma = 7, e.sharpenSigma = 3, e.detailSigma = 9;
        e.pencilSigma = 0, e.stylizationSigma = 11, e.brightness = 20, e.saturation = 30, e.gamma = -20;
        e.dotSize = 9, e.sketchThreshold = 0, e.claheClipLimit = 2.0;
    };
    vbqImageProcessing engine;
    everything(engine);
    cv::Mat atScale = photo.clone();
    engine.processAtScale(atScale, 1.0);
    EXPECT_TRUE(sameImage(atScale, processedCopy(photo, everything)));
}

TEST(ImageProcessing, TheReachAddsUpTheSpatialStepsAndIsTheWholePictureForGridsAndGeometry)
{
    // Tone-only steps reach 0 pixels. Smoothing of size 9 reaches 4, while an even size is off and
    // reaches 0. Detail with sharpen, and sketch with emboss, add their reaches. CLAHE, dots,
    // rotation and scaling count as the whole picture.
    const struct {
        Setting set;
        int reach;
    } cases[] = {
        {[](vbqImageProcessing& e) { e.brightness = 40, e.hue = 20, e.invert = true; }, 0},
        {[](vbqImageProcessing& e) { e.smoothingSize = 9; }, 4},
        {[](vbqImageProcessing& e) { e.smoothingSize = 8; }, 0},
        {[](vbqImageProcessing& e) { e.detailSigma = 10, e.sharpenSigma = 2; }, 30 + 9},
        {[](vbqImageProcessing& e) { e.sketchThreshold = 10, e.emboss = true; }, 3},
        {[](vbqImageProcessing& e) { e.claheClipLimit = 1.0; }, vbqImageProcessing::wholePicture},
        {[](vbqImageProcessing& e) { e.dotSize = 6; }, vbqImageProcessing::wholePicture},
        {[](vbqImageProcessing& e) { e.rotationAngle = 10.0; }, vbqImageProcessing::wholePicture},
        {[](vbqImageProcessing& e) { e.scalePercent = 50; }, vbqImageProcessing::wholePicture},
    };
    for (const auto& c : cases) {
        vbqImageProcessing engine;
        c.set(engine);
        // &c - cases prints the failing case's index.
        EXPECT_EQ(engine.reach(), c.reach) << &c - cases;
    }
}

TEST(ImageProcessing, ACopyOfTheParametersProcessesAsTheEngine)
{
    vbqImageProcessing engine;
    engine.smoothingType = 1, engine.smoothingSize = 5, engine.brightness = 30, engine.sepia = 40;
    engine.rotationAngle = 90.0, engine.invert = true, engine.claheClipLimit = 3.0, engine.colorConversionCode = 6;
    vbqImageProcessing copy;
    // The copy must process exactly like the engine, rotation, conversion and CLAHE included.
    engine.copyParametersTo(copy);
    const cv::Mat photo = makePhotoLike(40, 30);
    cv::Mat fromEngine = photo.clone();
    engine.process(fromEngine);
    cv::Mat fromCopy = photo.clone();
    copy.process(fromCopy);
    EXPECT_TRUE(sameImage(fromCopy, fromEngine));

    // Copying a fresh record resets every parameter, so processing then changes nothing.
    vbqImageProcessing().copyParametersTo(engine);
    cv::Mat reset = photo.clone();
    engine.process(reset);
    EXPECT_TRUE(sameImage(reset, photo)) << "a fresh record's parameters change nothing";
}
