/*
 * Checks the static filters of vbqImageProcessing (smooth, sharpen, applyPhotoEffect and
 * equalizeClahe) against the OpenCV call each should reproduce. It also checks that sizes, depths
 * and channel counts a filter does not take leave the image exactly as it was. Every call goes
 * through appliedTo, which gives the filter a header sharing the caller's pixels and fails if
 * those pixels change, so a filter must write into its own buffer. boxMeanReference, a plain loop
 * version of the 3 x 3 box filter, fixes how borders are read.
 */
#include "processing/vbqImageProcessing.h"

#include <functional>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include "support/fixtures.h"

using namespace Pmx;
using PmxTest::makeGradient;
using PmxTest::makePhotoLike;
using PmxTest::sameImage;

namespace {

using Operation = std::function<void(cv::Mat&)>;

// Runs op on a shallow copy of image and checks that the pixels image shares stay untouched.
cv::Mat appliedTo(const cv::Mat& image, const Operation& op)
{
    // A deep copy, so the comparison sees the pixels as they were even if op writes into the
    // shared buffer.
    const cv::Mat before = image.clone();
    // A shallow header over the same pixels: an in-place write by op would show up in image.
    cv::Mat result = image;
    op(result);
    EXPECT_TRUE(sameImage(image, before)) << "the operation wrote into the caller's pixels";
    return result;
}

void expectUnchanged(const cv::Mat& image, const Operation& op)
{
    EXPECT_TRUE(sameImage(appliedTo(image, op), image));
}

// The mean of the 3 x 3 neighbourhood, reflected at the edges without repeating the border.
cv::Mat boxMeanReference(const cv::Mat& image)
{
    // Mirrors about the edge pixel itself. With n = 9, index -1 reads 1 and index 9 reads 7, which
    // is the library's reflect-101 border.
    const auto reflect = [](int i, int n) { return i < 0 ? -i : (i >= n ? 2 * n - 2 - i : i); };
    cv::Mat result(image.size(), CV_32F);
    for (int y = 0; y < image.rows; ++y)
        for (int x = 0; x < image.cols; ++x) {
            float sum = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    sum += image.at<float>(reflect(y + dy, image.rows), reflect(x + dx, image.cols));
            result.at<float>(y, x) = sum / 9;
        }
    return result;
}

} // namespace

TEST(Smooth, SizesThatAreNotOddAndAboveOneLeaveTheImageAsItIs)
{
    const cv::Mat image = makePhotoLike(24, 16);
    // Sizes of 1 or less and even sizes are off for every kind from 0 to 4.
    for (int kind = 0; kind <= 4; ++kind)
        for (int size : {-3, 0, 1, 2, 4, 10}) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << " size " << size);
            expectUnchanged(image, [&](cv::Mat& m) { vbqImageProcessing::smooth(m, size, kind); });
        }
}

TEST(Smooth, BoxOfThreeIsTheNeighbourhoodMeanWithReflectedEdges)
{
    cv::Mat image(7, 9, CV_32F);
    cv::randu(image, 0, 100);
    const cv::Mat result = appliedTo(image, [](cv::Mat& m) { vbqImageProcessing::smooth(m, 3, 1); });
    // Float sums in the loop may round differently from the library's, hence a small tolerance
    // rather than exact equality.
    EXPECT_LT(cv::norm(result, boxMeanReference(image), cv::NORM_INF), 1e-4);
}

TEST(Smooth, EachKindIsItsLibraryFilter)
{
    const cv::Mat colour = makePhotoLike(40, 30);
    cv::Mat grey;
    cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
    cv::Mat alpha;
    cv::cvtColor(colour, alpha, cv::COLOR_BGR2BGRA);

    struct Case {
        const char* name;
        cv::Mat image;
        int size;
        int kind;
        std::function<void(const cv::Mat&, cv::Mat&)> library;
    };
    // Kinds 0 to 4 are Gaussian, box, median, bilateral and non-local means denoising. Denoising
    // uses the coloured variant for three channels and the grey one for one or four channels, with
    // the size as template window and a search window of 21.
    const Case cases[] = {
        {"gaussian", colour, 5, 0,
         [](const cv::Mat& s, cv::Mat& d) { cv::GaussianBlur(s, d, {5, 5}, 0, 0, cv::BORDER_REFLECT_101); }},
        {"box", alpha, 7, 1, [](const cv::Mat& s, cv::Mat& d) { cv::blur(s, d, {7, 7}); }},
        {"median", colour, 7, 2, [](const cv::Mat& s, cv::Mat& d) { cv::medianBlur(s, d, 7); }},
        {"bilateral of 9: sigmas 18 and 4", colour, 9, 3,
         [](const cv::Mat& s, cv::Mat& d) { cv::bilateralFilter(s, d, 9, 18.0, 4.0); }},
        {"denoise, colour", colour, 7, 4,
         [](const cv::Mat& s, cv::Mat& d) { cv::fastNlMeansDenoisingColored(s, d, 3.0f, 3.0f, 7, 21); }},
        {"denoise, grey", grey, 7, 4,
         [](const cv::Mat& s, cv::Mat& d) { cv::fastNlMeansDenoising(s, d, 3.0f, 7, 21); }},
        {"denoise, four channels", alpha, 5, 4,
         [](const cv::Mat& s, cv::Mat& d) { cv::fastNlMeansDenoising(s, d, 3.0f, 5, 21); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cv::Mat expected;
        c.library(c.image, expected);
        const cv::Mat result = appliedTo(c.image, [&](cv::Mat& m) { vbqImageProcessing::smooth(m, c.size, c.kind); });
        EXPECT_TRUE(sameImage(result, expected));
    }
}

TEST(Smooth, BoxBlursOfTallImagesGiveTheLibrarysWholeImageResult)
{
    // Each size, up to 999 on an image only 300 columns wide, must match one whole-image
    // reflect-101 blur exactly, for 8-bit and float types.
    for (const int type : {CV_8UC3, CV_8UC4, CV_32FC1}) {
        const cv::Mat image = makeGradient(300, 1500, type);
        for (const int size : {3, 9, 61, 999}) {
            cv::Mat expected;
            cv::blur(image, expected, {size, size}, {-1, -1}, cv::BORDER_REFLECT_101);
            const cv::Mat result = appliedTo(image, [&](cv::Mat& m) { vbqImageProcessing::smooth(m, size, 1); });
            EXPECT_TRUE(sameImage(result, expected)) << "type " << type << ", size " << size;
        }
    }
}

TEST(Smooth, EightBitOnlyFiltersLeaveOtherDepthsUnchanged)
{
    const cv::Mat deep = makeGradient(32, 24, CV_16UC3);
    const cv::Mat real = makeGradient(32, 24, CV_32FC1);
    // A median of size 7 and the denoising kind take 8-bit pixels only, so 16-bit and float inputs
    // come back unchanged.
    expectUnchanged(deep, [](cv::Mat& m) { vbqImageProcessing::smooth(m, 7, 2); });
    expectUnchanged(deep, [](cv::Mat& m) { vbqImageProcessing::smooth(m, 5, 4); });
    expectUnchanged(real, [](cv::Mat& m) { vbqImageProcessing::smooth(m, 5, 4); });

    // The median's small apertures and the other kinds take any depth.
    cv::Mat expected;
    cv::medianBlur(deep, expected, 5);
    EXPECT_TRUE(sameImage(appliedTo(deep, [](cv::Mat& m) { vbqImageProcessing::smooth(m, 5, 2); }), expected));
    cv::GaussianBlur(real, expected, {3, 3}, 0);
    EXPECT_TRUE(sameImage(appliedTo(real, [](cv::Mat& m) { vbqImageProcessing::smooth(m, 3, 0); }), expected));
}

TEST(Sharpen, FlatImagesStayFlatAndSigmaZeroDoesNothing)
{
    for (int type : {CV_8UC1, CV_8UC3, CV_8UC4, CV_16UC3}) {
        const cv::Mat flat(20, 30, type, cv::Scalar::all(77));
        // A flat image blurs to itself, and 1.5 * v - 0.5 * v = v, so every type stays as it was.
        expectUnchanged(flat, [](cv::Mat& m) { vbqImageProcessing::sharpen(m, 3, 1.5, -0.5); });
    }
    // Sigma 0 turns sharpening off.
    expectUnchanged(makePhotoLike(20, 30), [](cv::Mat& m) { vbqImageProcessing::sharpen(m, 0, 1.5, -0.5); });
}

TEST(Sharpen, IsTheUnsharpMaskOfTheGaussianWithTheGivenSigma)
{
    for (int type : {CV_8UC3, CV_8UC4, CV_16UC1}) {
        const cv::Mat image = makePhotoLike(50, 40, CV_MAKETYPE(CV_8U, CV_MAT_CN(type)));
        cv::Mat typed;
        // The 16-bit inputs are the 8-bit picture times 257, so 255 becomes 65535.
        image.convertTo(typed, type, CV_MAT_DEPTH(type) == CV_16U ? 257.0 : 1.0);
        cv::Mat expected;
        cv::GaussianBlur(typed, expected, {0, 0}, 4.0);
        // Expected: 1.5 times the image minus 0.5 times its Gaussian blur of sigma 4, with the
        // kernel size derived from sigma.
        cv::addWeighted(typed, 1.5, expected, -0.5, 0, expected);
        const cv::Mat result = appliedTo(typed, [](cv::Mat& m) { vbqImageProcessing::sharpen(m, 4, 1.5, -0.5); });
        EXPECT_TRUE(sameImage(result, expected)) << "type " << type;
    }
}

TEST(PhotoEffect, OnlyEightBitColourImagesAreChanged)
{
    for (int type : {CV_8UC1, CV_8UC2, CV_8UC4, CV_16UC3, CV_32FC3})
        for (int effect = 0; effect <= 3; ++effect) {
            SCOPED_TRACE(testing::Message() << "type " << type << " effect " << effect);
            // Only three-channel 8-bit images are changed; every other type comes back as it was
            // for all four effects.
            expectUnchanged(makeGradient(24, 16, type),
                            [&](cv::Mat& m) { vbqImageProcessing::applyPhotoEffect(m, 10, 0.1f, effect); });
        }
    // Sigma 0 turns the effect off, even on a suitable image.
    expectUnchanged(makePhotoLike(24, 16), [](cv::Mat& m) { vbqImageProcessing::applyPhotoEffect(m, 0, 0.1f, 1); });
}

TEST(PhotoEffect, EachEffectIsItsLibraryCall)
{
    const cv::Mat image = makePhotoLike(48, 32);
    cv::Mat detail, edges, sketchGrey, sketch, stylized;
    // Effects 0 to 3 are detail enhancement, the recursive edge-preserving filter, the colour
    // output of the pencil sketch with shade 0.03, and stylization. The sigma is 10 and the range
    // comes from each case.
    cv::detailEnhance(image, detail, 10.0f, 0.02f);
    cv::edgePreservingFilter(image, edges, cv::RECURS_FILTER, 10.0f, 0.1f);
    cv::pencilSketch(image, sketchGrey, sketch, 10.0f, 0.1f, 0.03f);
    cv::stylization(image, stylized, 10.0f, 0.45f);
    const struct {
        int effect;
        float range;
        cv::Mat expected;
    } cases[] = {{0, 0.02f, detail}, {1, 0.1f, edges}, {2, 0.1f, sketch}, {3, 0.45f, stylized}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.effect);
        const cv::Mat result =
            appliedTo(image, [&](cv::Mat& m) { vbqImageProcessing::applyPhotoEffect(m, 10, c.range, c.effect); });
        // Every effect, the pencil sketch included, gives back three 8-bit channels.
        EXPECT_EQ(result.type(), CV_8UC3);
        EXPECT_TRUE(sameImage(result, c.expected));
    }
}

TEST(EqualizeClahe, GreyImagesAreEqualisedAtTheDepthsTheLibraryTakes)
{
    for (int type : {CV_8UC1, CV_16UC1}) {
        const cv::Mat image = makeGradient(64, 48, type);
        cv::Mat expected;
        // Grey 8- and 16-bit images go straight through the library's CLAHE with the given clip
        // limit and tile grid.
        cv::createCLAHE(2.0, {8, 8})->apply(image, expected);
        const cv::Mat result = appliedTo(image, [](cv::Mat& m) { vbqImageProcessing::equalizeClahe(m, 2.0, {8, 8}); });
        EXPECT_TRUE(sameImage(result, expected)) << "type " << type;
    }
}

TEST(EqualizeClahe, ColourImagesHaveOnlyTheirLumaEqualised)
{
    const cv::Mat image = makePhotoLike(64, 48);
    cv::Mat ycrcb;
    cv::cvtColor(image, ycrcb, cv::COLOR_BGR2YCrCb);
    std::vector<cv::Mat> planes;
    cv::split(ycrcb, planes);
    // Only the Y plane of YCrCb is equalised; chroma just makes the round trip back to BGR.
    cv::createCLAHE(3.0, {8, 8})->apply(planes[0], planes[0]);
    cv::merge(planes, ycrcb);
    cv::Mat expected;
    cv::cvtColor(ycrcb, expected, cv::COLOR_YCrCb2BGR);
    const cv::Mat colour = appliedTo(image, [](cv::Mat& m) { vbqImageProcessing::equalizeClahe(m, 3.0, {8, 8}); });
    EXPECT_TRUE(sameImage(colour, expected));

    // Four channels: the colours as for three, every alpha value as it was.
    cv::Mat withAlpha;
    cv::cvtColor(image, withAlpha, cv::COLOR_BGR2BGRA);
    cv::Mat alpha(image.size(), CV_8U);
    // Random alpha makes any change to the fourth channel show.
    cv::randu(alpha, 0, 256);
    cv::insertChannel(alpha, withAlpha, 3);
    const cv::Mat result = appliedTo(withAlpha, [](cv::Mat& m) { vbqImageProcessing::equalizeClahe(m, 3.0, {8, 8}); });
    ASSERT_EQ(result.type(), CV_8UC4);
    cv::Mat resultColour, resultAlpha;
    cv::cvtColor(result, resultColour, cv::COLOR_BGRA2BGR);
    cv::extractChannel(result, resultAlpha, 3);
    EXPECT_TRUE(sameImage(resultColour, expected));
    EXPECT_TRUE(sameImage(resultAlpha, alpha));
}

TEST(EqualizeClahe, TwoChannelsAndClipZeroDoNothing)
{
    // Two-channel images are not equalised, and a clip limit of 0 is off.
    expectUnchanged(makeGradient(32, 32, CV_8UC2), [](cv::Mat& m) { vbqImageProcessing::equalizeClahe(m, 2.0, {8, 8}); });
    expectUnchanged(makePhotoLike(32, 32), [](cv::Mat& m) { vbqImageProcessing::equalizeClahe(m, 0.0, {8, 8}); });
}

TEST(EqualizeClahe, DepthsTheLibraryDoesNotEqualiseAreLeftAsTheyAre)
{
    // Float and signed 16-bit depths are left alone for one, three and four channels.
    for (int type : {CV_32FC1, CV_32FC3, CV_32FC4, CV_16SC1})
        expectUnchanged(makeGradient(32, 32, type), [](cv::Mat& m) { vbqImageProcessing::equalizeClahe(m, 2.0, {8, 8}); });
}

TEST(FilterOperations, EmptyImagesStayEmpty)
{
    const Operation operations[] = {
        [](cv::Mat& m) { vbqImageProcessing::smooth(m, 3, 0); },
        [](cv::Mat& m) { vbqImageProcessing::sharpen(m, 3, 1.5, -0.5); },
        [](cv::Mat& m) { vbqImageProcessing::applyPhotoEffect(m, 3, 0.1f, 0); },
        [](cv::Mat& m) { vbqImageProcessing::equalizeClahe(m, 2.0, {8, 8}); },
    };
    for (const Operation& op : operations) {
        cv::Mat empty;
        // An empty matrix must not throw and must stay empty for each filter.
        EXPECT_NO_THROW(op(empty));
        EXPECT_TRUE(empty.empty());
    }
}
