/*
 * Exercises vbqFaceTracker and vbqSimpleFaceDetector without a real cascade. The ScriptedTracker
 * fixture swaps in two things: a detection callback that replays scripted face lists and logs each
 * call's region and size limits, and a clock that the test sets by hand. Each test drives a few
 * track calls, then checks the search region, template, tick fields and face centre the tracker
 * leaves behind. The noise frames let template matching results be checked to the pixel.
 */
#include "processing/vbqSimpleFaceDetector.h"

#include <deque>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "support/fixtures.h"
#include "support/temp_files.h"

using namespace Pmx;

namespace {

struct DetectionCall {
    cv::Size region;
    cv::Size minSize;
    cv::Size maxSize;
};

// Noise with an even pixel layout, so halving it keeps every feature and template matching
// finds the exact place again.
cv::Mat noiseFrame(int width, int height, int seed = 7)
{
    // Integer halving drops a column or row on odd sizes. For 639 x 480 the half is 319 x 240,
    // stretched back to 639 columns, so not every block there is 2 x 2.
    cv::Mat half(height / 2, width / 2, CV_8UC3);
    cv::RNG(seed).fill(half, cv::RNG::UNIFORM, 0, 256);
    cv::Mat frame;
    cv::resize(half, frame, cv::Size(width, height), 0, 0, cv::INTER_NEAREST);
    return frame;
}

// A tracker whose detections come from a script (one list of faces per call, none when the
// script has run out) and whose clock is a number the test sets.
class ScriptedTracker : public testing::Test {
protected:
    void SetUp() override
    {
        // Each call logs its arguments, then consumes the next scripted list. Once the script is
        // empty it returns no faces, and the tests show the tracker then treats the face as lost.
        tracker.detection = [this](const cv::Mat& region, cv::Size minSize, cv::Size maxSize) {
            calls.push_back({region.size(), minSize, maxSize});
            std::vector<cv::Rect> found;
            if (!script.empty()) {
                found = script.front();
                script.pop_front();
            }
            return found;
        };
        tracker.clock = [this] { return ticks; };
    }

    void setSeconds(double seconds) { ticks = static_cast<int64_t>(seconds * tickFrequency); }

    vbqFaceTracker tracker;
    std::deque<std::vector<cv::Rect>> script;
    std::vector<DetectionCall> calls;
    // Non-zero from the start, so a recorded tick cannot be mistaken for the 0 that marks no match
    // in progress.
    int64_t ticks = 1000;
    const cv::Mat frame = noiseFrame(640, 480);
};

} // namespace

TEST(FaceTracker, StartsSearchingWithNoFace)
{
    const vbqFaceTracker tracker;
    EXPECT_FALSE(tracker.cascade);
    EXPECT_FALSE(tracker.faceFound);
    EXPECT_FALSE(tracker.templateMatching);
    EXPECT_EQ(tracker.trackedFace, cv::Rect());
    EXPECT_EQ(tracker.scale, 1.0);
    EXPECT_EQ(tracker.workingWidth, 320);
    EXPECT_EQ(tracker.matchTimeout, 3.0);
    EXPECT_EQ(tracker.matchStartTick, 0);
}

TEST(FaceTracker, WithNoCascadeLoadedFindsNothing)
{
    vbqFaceTracker tracker;
    EXPECT_EQ(tracker.track(noiseFrame(640, 480)), cv::Point());
    EXPECT_FALSE(tracker.faceFound);
    EXPECT_EQ(tracker.scale, 0.5);

    vbqSimpleFaceDetector detector;
    EXPECT_FALSE(detector.loadCascade(PmxTest::TempDir().file("missing.xml")));
    EXPECT_FALSE(detector.tracker.cascade);
    EXPECT_TRUE(detector.cascadePath.empty());
}

TEST_F(ScriptedTracker, ExaminesFramesOfTwiceTheWorkingWidthOnly)
{
    // 639 columns is below twice the working width. No detection call is made, yet the scale is
    // still set to 320 / 639.
    tracker.track(noiseFrame(639, 480));
    EXPECT_TRUE(calls.empty());
    EXPECT_DOUBLE_EQ(tracker.scale, 320.0 / 639.0);

    tracker.track(frame);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].region, cv::Size(320, 240));
    EXPECT_EQ(calls[0].minSize, cv::Size(48, 48));
    EXPECT_EQ(calls[0].maxSize, cv::Size(160, 160));
    EXPECT_EQ(tracker.scale, 0.5);
}

TEST_F(ScriptedTracker, FollowsTheSmallestFaceFirstOnEqualAreas)
{
    // The areas are 3600, 1600, 1600 and 1760. The two of 1600 tie, and the first listed, (20, 20,
    // 50, 32), wins. Its centre is (20 + 25, 20 + 16).
    script = {{{150, 10, 60, 60}, {20, 20, 50, 32}, {200, 100, 32, 50}, {100, 80, 44, 40}}};
    EXPECT_EQ(tracker.track(frame), cv::Point(45, 36));
    EXPECT_TRUE(tracker.faceFound);
    EXPECT_FALSE(tracker.templateMatching);
    EXPECT_EQ(tracker.trackedFace, cv::Rect(20, 20, 50, 32));
    EXPECT_EQ(tracker.facePosition, cv::Point(45, 36));
    // The region grows the face by half its size on each side and is clipped at 0. In x, 20 - 25
    // to 20 + 50 + 25 gives 0 to 95; in y it starts at 20 - 16 = 4 with height 32 + 32.
    EXPECT_EQ(tracker.searchRegion, cv::Rect(0, 4, 95, 64));
    cv::Mat workingFrame;
    cv::resize(frame, workingFrame, cv::Size(320, 240), 0, 0, cv::INTER_LINEAR);
    EXPECT_TRUE(PmxTest::sameImage(tracker.templateImage, workingFrame(cv::Rect(32, 28, 25, 16))));
}

TEST(FaceTracker, TemplateIsACopyOfTheFacesCentreHalf)
{
    const cv::Mat frame = noiseFrame(64, 48);
    // With integer division, the centre half of (10, 8, 21, 17) starts at (10 + 21 / 4, 8 + 17 /
    // 4) = (15, 12) and is 10 x 8.
    const cv::Mat piece = vbqFaceTracker::faceTemplate(frame, {10, 8, 21, 17});
    EXPECT_TRUE(PmxTest::sameImage(piece, frame(cv::Rect(15, 12, 10, 8))));
    EXPECT_NE(piece.data, frame(cv::Rect(15, 12, 10, 8)).data);
}

TEST_F(ScriptedTracker, SearchesAroundTheLastFaceWithSizesNearIt)
{
    // The first face (100, 80, 40, 30) gives the search region (80, 65, 80, 60). The second
    // scripted face is in that region's coordinates.
    script = {{{100, 80, 40, 30}}, {{5, 7, 36, 28}}};
    tracker.track(frame);
    tracker.track(frame);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].region, cv::Size(80, 60));
    EXPECT_EQ(calls[1].minSize, cv::Size(32, 24));
    EXPECT_EQ(calls[1].maxSize, cv::Size(48, 48));
    // Found inside the region at (80, 65): moved by the region's origin.
    EXPECT_EQ(tracker.trackedFace, cv::Rect(85, 72, 36, 28));
    EXPECT_EQ(tracker.facePosition, cv::Point(103, 86));
    EXPECT_FALSE(tracker.templateMatching);
}

TEST_F(ScriptedTracker, MatchesTheTemplateWhileTheFaceIsLostAndKeepsTheStartTick)
{
    script = {{{100, 80, 40, 40}}};
    tracker.track(frame);

    setSeconds(10.0);
    const int64_t start = ticks;
    tracker.track(frame);
    EXPECT_TRUE(tracker.faceFound);
    EXPECT_TRUE(tracker.templateMatching);
    EXPECT_EQ(tracker.matchStartTick, start);
    EXPECT_EQ(tracker.matchCurrentTick, start);
    // The same frame: the best match is the face itself.
    EXPECT_EQ(tracker.trackedFace, cv::Rect(100, 80, 40, 40));
    EXPECT_FALSE(tracker.matchResult.empty());

    setSeconds(12.0);
    // Two seconds in, under the three-second timeout: the start tick stays and only the current
    // tick moves.
    tracker.track(frame);
    EXPECT_EQ(tracker.matchStartTick, start);
    EXPECT_EQ(tracker.matchCurrentTick, ticks);
    EXPECT_TRUE(tracker.templateMatching);

    script = {{{4, 4, 40, 40}}};
    tracker.track(frame);
    EXPECT_FALSE(tracker.templateMatching);
    EXPECT_TRUE(tracker.faceFound);
    EXPECT_EQ(tracker.matchStartTick, 0);
    EXPECT_EQ(tracker.matchCurrentTick, 0);
}

TEST_F(ScriptedTracker, AfterTheTimeoutTheLastMatchStandsAndTheWholeFrameIsSearchedAgain)
{
    // Both crops start at even columns, so halving keeps the 2 x 2 blocks aligned and the working
    // frame shifts by exactly 10 pixels.
    cv::Mat wide = noiseFrame(720, 480, 11);
    const cv::Mat first = wide(cv::Rect(40, 0, 640, 480));
    const cv::Mat shifted = wide(cv::Rect(20, 0, 640, 480));

    script = {{{100, 80, 40, 40}}};
    tracker.track(first);
    setSeconds(1.0);
    tracker.track(first);
    ASSERT_TRUE(tracker.templateMatching);

    // The picture moved 20 pixels right, 10 in the working frame.
    setSeconds(4.5);
    // 3.5 seconds after matching began at 1.0, past the 3.0 timeout. The face counts as lost, both
    // ticks reset, and the last matched place stays in trackedFace.
    tracker.track(shifted);
    EXPECT_FALSE(tracker.faceFound);
    EXPECT_FALSE(tracker.templateMatching);
    EXPECT_EQ(tracker.matchStartTick, 0);
    EXPECT_EQ(tracker.matchCurrentTick, 0);
    EXPECT_EQ(tracker.trackedFace, cv::Rect(110, 80, 40, 40));

    calls.clear();
    tracker.track(shifted);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].region, cv::Size(320, 240));
}

TEST_F(ScriptedTracker, ARegionLeftByALargerFrameDoesNotReachPastASmallerOne)
{
    script = {{{250, 200, 32, 32}}};
    tracker.track(noiseFrame(1280, 960));
    // The face is grown by 16 on each side: x runs from 234 to 298, and y starts at 184 with
    // height 64, clipped to 240 - 184 = 56.
    ASSERT_EQ(tracker.searchRegion, cv::Rect(234, 184, 64, 56));

    // The next frame's working frame is 320 x 180: the region lies below it.
    EXPECT_NO_THROW(tracker.track(noiseFrame(640, 360)));
    // No second detection call is made; the tracker keeps the face and switches to template
    // matching instead.
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_TRUE(tracker.faceFound);
    EXPECT_TRUE(tracker.templateMatching);
    EXPECT_EQ(tracker.trackedFace, cv::Rect(250, 200, 32, 32));
}

TEST(FaceDetector, TracksOnEverySixthCallWhenEveryIsFive)
{
    vbqSimpleFaceDetector detector;
    int tracked = 0;
    detector.tracker.detection = [&](const cv::Mat&, cv::Size, cv::Size) {
        ++tracked;
        return std::vector<cv::Rect>();
    };
    const cv::Mat frame = noiseFrame(640, 480);
    // detect returns a count that runs 1 to 6 (every + 1) and then wraps. Detection runs each time
    // the count wraps to 1: first on the seventh call, then on every sixth.
    const int expected[] = {1, 2, 3, 4, 5, 6, 1, 2, 3, 4, 5, 6, 1, 2, 3, 4, 5, 6, 1};
    for (int call = 0; call < 19; ++call) {
        EXPECT_EQ(detector.detect(frame, 5), expected[call]) << "call " << call + 1;
        const int calls = call + 1;
        EXPECT_EQ(tracked, calls < 7 ? 0 : (calls - 7) / 6 + 1) << "call " << calls;
    }
}
