/*
 * Tests Xom_SimpleBlobDetector in two ways: on shapes drawn into a black 200×200 canvas, and
 * through ScriptedDetector, which replaces findBlobs so each threshold level yields chosen
 * centres. The tests cover how threshold levels are stepped, how centres from successive levels
 * form groups and become key points, each filter, the mask, the accepted image types and the
 * errors. Besides the key points, the tests read blobContours, which detect refills on each call
 * and leaves empty when it throws. The detect helper passes in a list that already holds a key
 * point, so every result also shows that the output is replaced, not appended to.
 */
#include "processing/Xom_SimpleBlobDetector.h"

#include "support/fixtures.h"

#include <stdexcept>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

using namespace Pmx;
using Center = Xom_SimpleBlobDetector::Center;

namespace {

// Every filter off, levels 50, 60, ..., 210, two levels needed for a key point.
cv::SimpleBlobDetector::Params plainParams()
{
    cv::SimpleBlobDetector::Params p;
    p.minThreshold = 50;
    p.maxThreshold = 220;
    p.thresholdStep = 10;
    // A blob must be found at two levels to become a key point. With every filter off, any blob
    // that lasts two levels passes.
    p.minRepeatability = 2;
    p.minDistBetweenBlobs = 10;
    p.filterByColor = false;
    p.filterByArea = false;
    p.filterByCircularity = false;
    p.filterByInertia = false;
    p.filterByConvexity = false;
    return p;
}

cv::Mat canvas()
{
    return cv::Mat(200, 200, CV_8UC1, cv::Scalar(0));
}

std::vector<cv::KeyPoint> detect(const cv::SimpleBlobDetector::Params& p, const cv::Mat& image,
                                 const cv::Mat& mask = cv::Mat())
{
    Xom_SimpleBlobDetector detector(p);
    // The stale key point must not survive, which shows detect clears its output.
    std::vector<cv::KeyPoint> keypoints{cv::KeyPoint()};
    detector.detect(image, keypoints, mask);
    return keypoints;
}

// Hands detect a scripted list of centres per level instead of finding them, and records
// each level as the number of pixels of a 0..255 ramp above it.
class ScriptedDetector : public Xom_SimpleBlobDetector {
public:
    using Xom_SimpleBlobDetector::Xom_SimpleBlobDetector;

    // The level index is the number of earlier calls, so the nth thresholded image gets script[n],
    // and levels past the script find nothing. Each contour is a single point (level, index), so a
    // test can tell which level's contour a group kept.
    void findBlobs(const cv::Mat&, const cv::Mat& thresholded, std::vector<Center>& centers,
                   std::vector<std::vector<cv::Point>>& contours) override
    {
        const size_t level = pixelsAbove.size();
        pixelsAbove.push_back(cv::countNonZero(thresholded));
        centers = level < script.size() ? script[level] : std::vector<Center>{};
        contours.clear();
        for (size_t i = 0; i < centers.size(); ++i)
            contours.push_back({cv::Point(static_cast<int>(level), static_cast<int>(i))});
    }

    std::vector<std::vector<Center>> script;
    std::vector<int> pixelsAbove;
};

// The ramp holds one pixel of each value from 0 to 255. Thresholding at t keeps the values above
// t, which number 255 − t, and the level test turns that count back into t.
cv::Mat ramp()
{
    cv::Mat r(1, 256, CV_8UC1);
    for (int i = 0; i < 256; ++i)
        r.at<uchar>(0, i) = static_cast<uchar>(i);
    return r;
}

Center at(double x, double y, double radius, double confidence = 1.0)
{
    return {cv::Point2d(x, y), radius, confidence};
}

} // namespace

TEST(BlobDetector, ADiscGivesOneKeyPointAndItsContour)
{
    cv::Mat image = canvas();
    cv::circle(image, cv::Point(60, 80), 20, cv::Scalar(255), cv::FILLED);
    auto p = plainParams();
    // The disc is white, so it lies above every one of the 17 levels from 50 to 210. It therefore
    // passes a repeatability of 8 easily.
    p.minRepeatability = 8;
    const auto keypoints = detect(p, image);
    ASSERT_EQ(keypoints.size(), 1u);
    EXPECT_NEAR(keypoints[0].pt.x, 60, 0.5);
    EXPECT_NEAR(keypoints[0].pt.y, 80, 0.5);
    // size is the diameter, about 2 × radius 20 = 40.
    EXPECT_NEAR(keypoints[0].size, 40, 2);
    // The angle and class_id are KeyPoint's defaults of −1.
    EXPECT_EQ(keypoints[0].angle, -1);
    EXPECT_EQ(keypoints[0].class_id, -1);
    ASSERT_EQ(blobContours.size(), 1u);
    // A disc of radius 20 has an area of π·400 ≈ 1257, and 60 allows for the pixel outline.
    EXPECT_NEAR(cv::contourArea(blobContours[0]), CV_PI * 400, 60);
}

TEST(BlobDetector, EachFilterAcceptsAndRejects)
{
    cv::Mat disc = canvas();
    cv::circle(disc, cv::Point(100, 100), 20, cv::Scalar(255), cv::FILLED);
    cv::Mat bar = canvas();
    cv::rectangle(bar, cv::Rect(50, 95, 100, 10), cv::Scalar(255), cv::FILLED);
    cv::Mat ellipse = canvas();
    cv::ellipse(ellipse, cv::Point(100, 100), cv::Size(40, 10), 0, 0, 360, cv::Scalar(255), cv::FILLED);
    cv::Mat cross = canvas();
    cv::rectangle(cross, cv::Rect(60, 95, 80, 10), cv::Scalar(255), cv::FILLED);
    cv::rectangle(cross, cv::Rect(95, 60, 10, 80), cv::Scalar(255), cv::FILLED);

    using Set = void (*)(cv::SimpleBlobDetector::Params&);
    struct Case {
        const char* name;
        Set set;
        const cv::Mat* image;
        size_t expected;
    };
    // The disc's area of about 1257 lies inside [1000, 2000), is below the minimum of 1500 and
    // above the maximum of 1000. The 100×10 bar has a circularity of 4π·1000/220² ≈ 0.26. The
    // 40×10 ellipse has a strong inertia ratio imbalance, and the cross covers far less than its
    // hull. blobColor 0 asks for dark blobs, which the white disc is not.
    const Case cases[] = {
        {"area inside", [](auto& p) { p.filterByArea = true; p.minArea = 1000; p.maxArea = 2000; }, &disc, 1},
        {"area too small", [](auto& p) { p.filterByArea = true; p.minArea = 1500; p.maxArea = 5000; }, &disc, 0},
        {"area at max", [](auto& p) { p.filterByArea = true; p.minArea = 10; p.maxArea = 1000; }, &disc, 0},
        {"round", [](auto& p) { p.filterByCircularity = true; p.minCircularity = 0.7f; }, &disc, 1},
        {"not round", [](auto& p) { p.filterByCircularity = true; p.minCircularity = 0.7f; }, &bar, 0},
        {"even inertia", [](auto& p) { p.filterByInertia = true; p.minInertiaRatio = 0.5f; }, &disc, 1},
        {"elongated", [](auto& p) { p.filterByInertia = true; p.minInertiaRatio = 0.5f; }, &ellipse, 0},
        {"convex", [](auto& p) { p.filterByConvexity = true; p.minConvexity = 0.9f; }, &disc, 1},
        {"concave", [](auto& p) { p.filterByConvexity = true; p.minConvexity = 0.9f; }, &cross, 0},
        {"bright", [](auto& p) { p.filterByColor = true; p.blobColor = 255; }, &disc, 1},
        {"not dark", [](auto& p) { p.filterByColor = true; p.blobColor = 0; }, &disc, 0},
    };
    for (const auto& c : cases) {
        auto p = plainParams();
        c.set(p);
        EXPECT_EQ(detect(p, *c.image).size(), c.expected) << c.name;
        // The contours must match the key points, so a rejected blob leaves no contour behind.
        EXPECT_EQ(blobContours.size(), c.expected) << c.name;
    }
}

TEST(BlobDetector, ThresholdLevelsRunFromMinBelowMax)
{
    struct Case {
        float min, max, step;
        std::vector<int> levels;
    };
    std::vector<int> everyThird;
    for (int t = 10; t < 220; t += 3)
        everyThird.push_back(t);
    // The minimum is included and the maximum is not. A zero or negative step, or an equal minimum
    // and maximum, gives no level at all. With step 12.5 the levels are 50, 62.5 and 75: at 62.5
    // the ramp keeps 63..255, which is 193 pixels and reads back as 62, and 87.5 is past 80.
    const Case cases[] = {
        {10, 220, 3, everyThird},
        {10, 10, 3, {}},
        {10, 220, 0, {}},
        {10, 220, -5, {}},
        {50, 80, 12.5f, {50, 62, 75}},
    };
    for (const auto& c : cases) {
        auto p = plainParams();
        p.minThreshold = c.min;
        p.maxThreshold = c.max;
        p.thresholdStep = c.step;
        ScriptedDetector detector(p);
        std::vector<cv::KeyPoint> keypoints;
        detector.detect(ramp(), keypoints, cv::Mat());
        std::vector<int> levels;
        for (int above : detector.pixelsAbove)
            levels.push_back(255 - above);
        EXPECT_EQ(levels, c.levels) << c.min << ".." << c.max << " by " << c.step;
    }
    // Levels 10, 13, …, 217 make (217 − 10)/3 + 1 = 70 levels.
    EXPECT_EQ(everyThird.size(), 70u);
}

TEST(BlobDetector, AGroupKeepsItsMiddleByTheDetectorsInsertion)
{
    auto p = plainParams();
    p.minRepeatability = 4;
    ScriptedDetector detector(p);
    // Radii 1, 5, 6 and then 2 are kept as [1, 5, 2, 6]: the middle (index 2) has radius 2.
    detector.script = {{at(30, 40, 1)}, {at(30, 40, 5)}, {at(30, 40, 6)}, {at(30, 40, 2)}};
    std::vector<cv::KeyPoint> keypoints;
    detector.detect(ramp(), keypoints, cv::Mat());
    ASSERT_EQ(keypoints.size(), 1u);
    // The middle entry has radius 2, and size is the diameter, 2 × 2 = 4.
    EXPECT_FLOAT_EQ(keypoints[0].size, 4.0f);
    ASSERT_EQ(blobContours.size(), 1u);
    EXPECT_EQ(blobContours[0], std::vector<cv::Point>{cv::Point(0, 0)}); // the first level's
}

TEST(BlobDetector, GroupsFormAcrossLevelsOnly)
{
    auto p = plainParams();
    p.minRepeatability = 1;
    p.minDistBetweenBlobs = 10;
    ScriptedDetector detector(p);
    detector.script = {
        // Two centres of one level never join each other.
        {at(10, 10, 1), at(10, 10, 1)},
        // Joins the first group by distance (below 10), by its own radius, or not at all.
        {at(18, 10, 1), at(100, 10, 1)},
        {at(10, 40, 35, 3.0), at(200, 200, 1)},
    };
    std::vector<cv::KeyPoint> keypoints;
    detector.detect(ramp(), keypoints, cv::Mat());
    ASSERT_EQ(keypoints.size(), 4u);
    // Group one: (10,10) w1, (18,10) w1, (10,40) w3 -> weighted mean.
    EXPECT_FLOAT_EQ(keypoints[0].pt.x, static_cast<float>((10 + 18 + 30) / 5.0));
    EXPECT_FLOAT_EQ(keypoints[0].pt.y, static_cast<float>((10 + 10 + 120) / 5.0));
    EXPECT_EQ(keypoints[1].pt, cv::Point2f(10, 10));
    EXPECT_EQ(keypoints[2].pt, cv::Point2f(100, 10));
    EXPECT_EQ(keypoints[3].pt, cv::Point2f(200, 200));
    EXPECT_EQ(blobContours.size(), 4u);
}

TEST(BlobDetector, AGroupWithoutConfidenceTakesThePlainMean)
{
    auto p = plainParams();
    ScriptedDetector detector(p);
    // Both confidences are zero, so the weights sum to nothing. The result is the plain mean
    // ((10+14)/2, (10+12)/2) = (12, 11). The default repeatability of 2 needs both levels.
    detector.script = {{at(10, 10, 5, 0.0)}, {at(14, 12, 5, 0.0)}};
    std::vector<cv::KeyPoint> keypoints;
    detector.detect(ramp(), keypoints, cv::Mat());
    ASSERT_EQ(keypoints.size(), 1u);
    EXPECT_EQ(keypoints[0].pt, cv::Point2f(12, 11));
}

TEST(BlobDetector, AMaskFiltersKeyPointsButNotContours)
{
    cv::Mat image = canvas();
    cv::circle(image, cv::Point(50, 50), 15, cv::Scalar(255), cv::FILLED);
    cv::circle(image, cv::Point(150, 150), 15, cv::Scalar(255), cv::FILLED);
    cv::Mat mask = canvas();
    // Only the bottom-right quarter of the mask is set, so the key point at (50, 50) is dropped
    // while its contour stays in blobContours.
    mask(cv::Rect(100, 100, 100, 100)).setTo(255);
    const auto keypoints = detect(plainParams(), image, mask);
    ASSERT_EQ(keypoints.size(), 1u);
    EXPECT_NEAR(keypoints[0].pt.x, 150, 0.5);
    EXPECT_EQ(blobContours.size(), 2u);
}

TEST(BlobDetector, ColourImagesAreTurnedGreyAndOtherFormsRefused)
{
    cv::Mat grey = canvas();
    cv::circle(grey, cv::Point(70, 90), 20, cv::Scalar(255), cv::FILLED);
    cv::Mat bgr;
    cv::Mat bgra;
    cv::cvtColor(grey, bgr, cv::COLOR_GRAY2BGR);
    cv::cvtColor(grey, bgra, cv::COLOR_GRAY2BGRA);
    const auto fromGrey = detect(plainParams(), grey);
    ASSERT_EQ(fromGrey.size(), 1u);
    // Colour input with or without alpha must give the same position as the grey image it came
    // from.
    for (const cv::Mat* colour : {&bgr, &bgra}) {
        const auto keypoints = detect(plainParams(), *colour);
        ASSERT_EQ(keypoints.size(), 1u);
        EXPECT_EQ(keypoints[0].pt, fromGrey[0].pt);
    }
    // An empty image gives no key points and no error, and the stale key point is cleared as well.
    EXPECT_TRUE(detect(plainParams(), cv::Mat()).empty());

    Xom_SimpleBlobDetector detector(plainParams());
    std::vector<cv::KeyPoint> keypoints{cv::KeyPoint()};
    const cv::Mat refused[] = {cv::Mat(10, 10, CV_8UC2, cv::Scalar::all(0)),
                               cv::Mat(10, 10, CV_16UC1, cv::Scalar(0)),
                               cv::Mat(10, 10, CV_32FC3, cv::Scalar::all(0))};
    for (const auto& image : refused) {
        // blobContours is filled beforehand, so its being emptied can be seen after the throw.
        blobContours.assign(1, {cv::Point(1, 1)});
        try {
            detector.detect(image, keypoints, cv::Mat());
            ADD_FAILURE() << "type " << image.type() << " was accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "Blob detector only supports 8-bit images!");
        }
        EXPECT_TRUE(keypoints.empty());
        EXPECT_TRUE(blobContours.empty());
    }
}

TEST(BlobDetector, RepeatabilityZeroIsAnAssertion)
{
    auto p = plainParams();
    p.minRepeatability = 0;
    Xom_SimpleBlobDetector detector(p);
    std::vector<cv::KeyPoint> keypoints{cv::KeyPoint()};
    blobContours.assign(1, {cv::Point(1, 1)});
    try {
        detector.detect(canvas(), keypoints, cv::Mat());
        ADD_FAILURE() << "no assertion";
    } catch (const cv::Exception& e) {
        // A repeatability of 0 fails an assertion carrying the library's StsAssert code, the
        // checked expression and the function's name. The outputs are emptied even so.
        EXPECT_EQ(e.code, cv::Error::StsAssert);
        EXPECT_EQ(e.err, "params.minRepeatability != 0");
        EXPECT_EQ(e.func, "Pmx::Xom_SimpleBlobDetector::detect");
    }
    EXPECT_TRUE(keypoints.empty());
    EXPECT_TRUE(blobContours.empty());
}
