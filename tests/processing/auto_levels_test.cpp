/*
 * Tests two routines from image_utils. autoBrightnessContrast stretches an image's levels by the
 * range of its grey histogram, leaving a clip percentage out at each end. blendImage weighs an
 * overlay onto a corner or the centre of a base image. runsOf builds one-row 8-bit images from
 * runs of values, so histogram cases can be counted by hand. coveredArea locates where a blend put
 * a uniform bright overlay by taking the bounding box of the pixels that changed.
 */
#include "processing/image_utils.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

using Pmx::autoBrightnessContrast;
using Pmx::blendImage;

namespace {

// An image of width x 1 pixels whose values are given as (value, count) runs.
cv::Mat runsOf(std::initializer_list<std::pair<int, int>> runs)
{
    std::vector<uchar> values;
    for (const auto& [value, count] : runs)
        values.insert(values.end(), count, static_cast<uchar>(value));
    // The vector is copied into a one-column Mat and reshaped into one row. For example,
    // {{50,2},{110,1}} gives [50, 50, 110].
    return cv::Mat(values, true).reshape(1, 1);
}

TEST(AutoBrightnessContrast, ANegativeClipLeavesTheDestinationAsItWas)
{
    const cv::Mat src = runsOf({{50, 3}, {200, 3}});
    cv::Mat dst(4, 4, CV_16UC1, cv::Scalar(9));
    const uchar* pixels = dst.data;
    // A negative clip must leave the destination alone, keeping its buffer and contents even
    // though its size and type differ from the source.
    autoBrightnessContrast(src, dst, -1.0f);
    EXPECT_EQ(dst.data, pixels);
    EXPECT_TRUE(PmxTest::sameImage(dst, cv::Mat(4, 4, CV_16UC1, cv::Scalar(9))));
}

TEST(AutoBrightnessContrast, StretchesTheGreyRangeToTheFullRange)
{
    const cv::Mat src = runsOf({{50, 2}, {110, 1}, {200, 2}});
    cv::Mat dst(src.size(), src.type());
    const uchar* pixels = dst.data;
    autoBrightnessContrast(src, dst, 0.0f);
    // The grey range 50..200 is stretched by 255/150 = 1.7, so 110 becomes (110 − 50) · 1.7 = 102.
    EXPECT_TRUE(PmxTest::sameImage(dst, runsOf({{0, 2}, {102, 1}, {255, 2}})));
    // The destination already has the source's size and type, so it is written in its own buffer.
    EXPECT_EQ(dst.data, pixels);
}

TEST(AutoBrightnessContrast, StretchesColourByTheGreyRangeAndKeepsAlpha)
{
    cv::Mat src = PmxTest::makeGradient(40, 30, CV_8UC4);
    cv::Mat colour = src.reshape(1, static_cast<int>(src.total()));
    // Each pixel becomes a row of four values, and the BGR columns are compressed in place to
    // 0.5·v + 40, so the range is not already full.
    colour.colRange(0, 3).convertTo(colour.colRange(0, 3), -1, 0.5, 40);
    cv::Mat grey;
    cv::cvtColor(src, grey, cv::COLOR_BGRA2GRAY);
    double low = 0, high = 0;
    cv::minMaxLoc(grey, &low, &high);
    cv::Mat expected;
    // The scale and offset come from the grey range and apply to every channel. Alpha is then
    // copied back from the source, because the stretch must keep it.
    src.convertTo(expected, -1, 255.0 / (high - low), -low * 255.0 / (high - low));
    const int alpha[] = {3, 3};
    cv::mixChannels(&src, 1, &expected, 1, alpha, 1);

    cv::Mat dst;
    autoBrightnessContrast(src, dst, 0.0f);
    EXPECT_TRUE(PmxTest::sameImage(dst, expected));
}

TEST(AutoBrightnessContrast, LeavesTheClippedShareOutOfTheRangeSearch)
{
    // 1000 pixels with a clip of 2 %: 10 left out at each end, so the range is bins 10..99.
    const cv::Mat src = runsOf({{0, 5}, {10, 5}, {100, 980}, {240, 5}, {250, 5}});
    cv::Mat expected;
    // Value 10 maps to 0, while 100 maps to (100 − 10) · 255/89 ≈ 258 and saturates at 255, as do
    // 240 and 250. Values 0 and 10 would go negative and saturate at 0.
    src.convertTo(expected, -1, 255.0 / 89, -10 * 255.0 / 89);
    cv::Mat dst;
    autoBrightnessContrast(src, dst, 2.0f);
    EXPECT_TRUE(PmxTest::sameImage(dst, expected));
}

TEST(AutoBrightnessContrast, KeepsTheLevelsOfFlatAndUnsupportedImages)
{
    const cv::Mat cases[] = {
        cv::Mat(5, 6, CV_8UC1, cv::Scalar(77)),
        cv::Mat(5, 6, CV_8UC4, cv::Scalar(10, 20, 30, 40)),
        runsOf({{0, 999}, {255, 1}}), // the bright-end search runs out of bins
        PmxTest::makeGradient(6, 5, CV_16UC3),
        PmxTest::makeGradient(6, 5, CV_32FC1),
        PmxTest::makeGradient(6, 5, CV_8UC2),
    };
    for (const cv::Mat& src : cases) {
        // Each of these images must come back unchanged whether or not anything is clipped.
        for (const float clip : {0.0f, 1.0f}) {
            cv::Mat dst;
            autoBrightnessContrast(src, dst, clip);
            EXPECT_TRUE(PmxTest::sameImage(dst, src)) << "type " << src.type() << " clip " << clip;
        }
    }
}

class BlendImage : public testing::Test {
protected:
    // Which pixels of a blend of a bright overlay over a dark base changed.
    static cv::Rect coveredArea(const cv::Size& baseSize, const cv::Size& overlaySize, int position)
    {
        const cv::Mat base(baseSize, CV_8UC3, cv::Scalar::all(10));
        const cv::Mat overlay(overlaySize, CV_8UC3, cv::Scalar::all(200));
        // An alpha of 1.0 puts the overlay fully in place of the base, so every covered pixel
        // changes.
        const cv::Mat result = blendImage(base, overlay, 1.0, position);
        cv::Mat changed;
        // The comparison is made per channel, and only channel 0 is kept as the one-channel mask
        // that boundingRect needs.
        cv::extractChannel(result != base, changed, 0);
        return cv::boundingRect(changed);
    }
};

TEST_F(BlendImage, PlacesTheOverlayOneMarginPixelFromTheCorners)
{
    const cv::Size base(400, 300), overlay(100, 100);
    // Position 0 is top-left, 1 bottom-left, 2 bottom-right, 3 top-right and 4 the centre, each
    // corner 1 pixel in from the edges. Bottom-left y is 300 − 100 − 1 = 199, and the right side's
    // x is 400 − 100 − 1 = 299.
    EXPECT_EQ(coveredArea(base, overlay, 0), cv::Rect(1, 1, 100, 100));
    EXPECT_EQ(coveredArea(base, overlay, 1), cv::Rect(1, 199, 100, 100));
    EXPECT_EQ(coveredArea(base, overlay, 2), cv::Rect(299, 199, 100, 100));
    EXPECT_EQ(coveredArea(base, overlay, 3), cv::Rect(299, 1, 100, 100));
    EXPECT_EQ(coveredArea(base, overlay, 4), cv::Rect(150, 100, 100, 100));
    // The centre x is (401 − 100)/2 = 150 in integer division, the same as for width 400.
    EXPECT_EQ(coveredArea(cv::Size(401, 300), overlay, 4), cv::Rect(150, 100, 100, 100));
    // A position outside 0..3, such as −7, is placed at the centre.
    EXPECT_EQ(coveredArea(base, overlay, -7), cv::Rect(150, 100, 100, 100));
}

TEST_F(BlendImage, LaysAnOverlayOfTheSameSizeExactlyOverTheBase)
{
    // An overlay the size of the base covers it entirely at every position, with no margin.
    for (int position = 0; position <= 4; ++position)
        EXPECT_EQ(coveredArea(cv::Size(50, 40), cv::Size(50, 40), position), cv::Rect(0, 0, 50, 40));
}

TEST_F(BlendImage, WeighsBaseAndOverlayAndLeavesBothInputsAlone)
{
    const cv::Mat base = PmxTest::makeGradient(30, 20, CV_8UC3);
    // The 20×30 gradient is transposed to the base's 30×20 size.
    const cv::Mat overlay = PmxTest::makeGradient(20, 30, CV_8UC3).t();
    const cv::Mat baseBefore = base.clone(), overlayBefore = overlay.clone();
    EXPECT_TRUE(PmxTest::sameImage(blendImage(base, overlay, 0.0, 2), base));
    EXPECT_TRUE(PmxTest::sameImage(blendImage(base, overlay, 1.0, 2), overlay));
    cv::Mat half;
    cv::addWeighted(base, 0.5, overlay, 0.5, 0.0, half);
    const cv::Mat blended = blendImage(base, overlay, 0.5, 0);
    EXPECT_TRUE(PmxTest::sameImage(blended, half));
    // The result lies in a buffer of its own, not in the base's pixels.
    EXPECT_NE(blended.data, base.data);
    EXPECT_TRUE(PmxTest::sameImage(base, baseBefore));
    EXPECT_TRUE(PmxTest::sameImage(overlay, overlayBefore));
}

TEST_F(BlendImage, MatchesTheOverlayToTheBaseChannels)
{
    const cv::Mat grey(4, 4, CV_8UC1, cv::Scalar(120));
    const cv::Mat colour(4, 4, CV_8UC3, cv::Scalar(30, 60, 90));
    const cv::Mat withAlpha(4, 4, CV_8UC4, cv::Scalar(30, 60, 90, 0));
    const cv::Mat onColour = blendImage(colour, grey, 1.0, 4);
    EXPECT_TRUE(PmxTest::sameImage(onColour, cv::Mat(4, 4, CV_8UC3, cv::Scalar::all(120))));
    EXPECT_TRUE(PmxTest::sameImage(blendImage(colour, withAlpha, 1.0, 4), colour));
    cv::Mat greyOfColour;
    cv::cvtColor(colour, greyOfColour, cv::COLOR_BGR2GRAY);
    EXPECT_TRUE(PmxTest::sameImage(blendImage(grey, colour, 1.0, 4), greyOfColour));
    EXPECT_TRUE(PmxTest::sameImage(blendImage(withAlpha, colour, 1.0, 4), cv::Mat(4, 4, CV_8UC4, cv::Scalar(30, 60, 90, 255))));
    // Each channel is the average of the base and the grey overlay turned into four channels with
    // alpha 255: (30+120)/2 = 75, (60+120)/2 = 90, (90+120)/2 = 105, and alpha (0 + 255)/2 =
    // 127.5, rounded to 128.
    EXPECT_TRUE(PmxTest::sameImage(blendImage(withAlpha, grey, 0.5, 4), cv::Mat(4, 4, CV_8UC4, cv::Scalar(75, 90, 105, 128))));
}

TEST_F(BlendImage, RefusesOverlaysThatDoNotFit)
{
    const cv::Mat base(40, 50, CV_8UC3, cv::Scalar::all(10));
    const cv::Mat wide(30, 50, CV_8UC3, cv::Scalar::all(200));
    // A 50-wide overlay on a 50-wide base has no room for the corner margin of 1 pixel on each
    // side, so every corner position throws.
    for (int position = 0; position <= 3; ++position)
        EXPECT_THROW(blendImage(base, wide, 0.5, position), cv::Exception) << position;
    // At the centre it fits, at x = 0 and y = (40 − 30)/2 = 5, so pixel (5, 0) is the overlay's.
    EXPECT_EQ(blendImage(base, wide, 1.0, 4).at<cv::Vec3b>(5, 0), cv::Vec3b(200, 200, 200));
    // An overlay 41 rows tall is too tall for the 40-row base even at the centre.
    EXPECT_THROW(blendImage(base, cv::Mat(41, 10, CV_8UC3), 0.5, 4), cv::Exception);
}

TEST_F(BlendImage, GivesNothingForEmptyImagesAndUnmatchedChannels)
{
    const cv::Mat colour(4, 4, CV_8UC3, cv::Scalar::all(1));
    // An empty input on either side, or a channel count other than 1, 3 or 4, such as 2 or 5,
    // gives an empty result instead of an exception.
    EXPECT_TRUE(blendImage(cv::Mat(), colour, 0.5, 0).empty());
    EXPECT_TRUE(blendImage(colour, cv::Mat(), 0.5, 0).empty());
    EXPECT_TRUE(blendImage(colour, cv::Mat(2, 2, CV_8UC2), 0.5, 0).empty());
    EXPECT_TRUE(blendImage(cv::Mat(4, 4, CV_8UC2), colour, 0.5, 0).empty());
    EXPECT_TRUE(blendImage(colour, cv::Mat(2, 2, CV_8UC(5)), 0.5, 0).empty());
}

} // namespace
