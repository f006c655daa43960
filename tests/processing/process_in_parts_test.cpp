/*
 * Checks that vbqImageProcessing::processInParts, which works through a picture in bands, gives
 * the same pixels as processedCopy working on the whole picture. It covers each step alone, mixes
 * of steps, 16-bit pictures and 1, 3 and 4 channels. Each test in the fixture runs with eight
 * OpenCV threads, and TearDown restores the previous count. Other tests cover the stop callback,
 * which is asked before bands and steps, and the progress callback. They also cover a memory
 * budget measured with a counting allocator, the region partFor returns for a wanted rectangle,
 * what stopsSoon judges, and results held across later runs.
 */
#include "processing/vbqImageProcessing.h"

#include "platform/memory.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include "support/fixtures.h"

using namespace Pmx;
using PmxTest::makePhotoLike;
using PmxTest::processedCopy;
using PmxTest::sameImage;
using PmxTest::withChannels;

namespace {

using E = vbqImageProcessing;
using Setting = std::function<void(E&)>;

// As many bands as eight threads get, however many cores the machine has: every case then
// meets the edges between bands.
class ProcessInParts : public ::testing::Test {
protected:
    void SetUp() override
    {
        // cv::setNumThreads is global to OpenCV, so the caller's count is saved here and put back
        // in TearDown; without that, later suites in the same process would keep eight threads.
        threads_ = cv::getNumThreads();
        cv::setNumThreads(8);
    }
    void TearDown() override { cv::setNumThreads(threads_); }

private:
    // SetUp always overwrites this before TearDown reads it.
    int threads_ = 1;
};

// Builds a photo-like picture with the given channel count. For four channels the alpha is random
// per pixel, so a step that altered or moved alpha would show up in the comparison.
cv::Mat picture(int width, int height, int channels)
{
    cv::Mat result = withChannels(makePhotoLike(width, height), channels);
    if (channels == 4) {
        // An alpha that differs from pixel to pixel, to be kept.
        cv::Mat alpha(result.size(), CV_8UC1);
        cv::randu(alpha, 0, 256);
        // insertChannel overwrites channel 3 in place, so result must already have four channels
        // at this point.
        cv::insertChannel(alpha, result, 3);
    }
    return result;
}

// One configuration under test: a name for the failure trace and a setting applied to a fresh
// engine.
struct Case {
    std::string name;
    Setting set;
};

// Every case on pictures of the given sizes and channel counts, in parts and whole.
void expectSameInParts(const std::vector<Case>& cases, const std::vector<cv::Size>& sizes,
                       const std::vector<int>& channelCounts)
{
    // One picture per size and channel count is shared by every case; each case clones it, so
    // neither path ever sees the other's output.
    for (const cv::Size& size : sizes)
        for (const int channels : channelCounts) {
            const cv::Mat image = picture(size.width, size.height, channels);
            for (const Case& c : cases) {
                SCOPED_TRACE(c.name + " on " + std::to_string(size.width) + " x " + std::to_string(size.height) +
                             ", " + std::to_string(channels) + " channels");
                // A new engine per case, so no setting from an earlier case carries over.
                E engine;
                c.set(engine);
                // processInParts works in place, so it gets a clone and image stays the input for
                // the reference.
                cv::Mat inParts = image.clone();
                cv::Mat expected;
                try {
                    expected = processedCopy(image, c.set);
                } catch (const cv::Exception&) {
                    // What the library refuses (a conversion of a picture of other channels) it
                    // refuses in parts too.
                    EXPECT_THROW(engine.processInParts(inParts), cv::Exception);
                    // No reference exists for a refused case, so the comparison is skipped.
                    continue;
                }
                // ASSERT returns from expectSameInParts itself, so a false result also ends the
                // remaining cases, channel counts and sizes.
                ASSERT_TRUE(engine.processInParts(inParts));
                EXPECT_TRUE(sameImage(inParts, expected));
            }
        }
}

} // namespace

TEST_F(ProcessInParts, GivesProcessBitsForEveryStep)
{
    // The smoothingType values 0, 1 and 2 are the gaussian, blur and median of the case names. The
    // sizes and sigmas run from small reaches up to ones well past a band.
    const std::vector<Case> cases = {
        {"blur 3", [](E& e) { e.smoothingType = 1, e.smoothingSize = 3; }},
        {"blur 61", [](E& e) { e.smoothingType = 1, e.smoothingSize = 61; }},
        {"blur 129", [](E& e) { e.smoothingType = 1, e.smoothingSize = 129; }},
        {"blur, even size", [](E& e) { e.smoothingType = 1, e.smoothingSize = 8; }},
        {"gaussian smoothing 7", [](E& e) { e.smoothingType = 0, e.smoothingSize = 7; }},
        {"median 5", [](E& e) { e.smoothingType = 2, e.smoothingSize = 5; }},
        {"smoothness 9", [](E& e) { e.smoothnessSigma = 9; }},
        {"smoothness 4", [](E& e) { e.smoothnessSigma = 4; }},
        {"equalize 2.5", [](E& e) { e.claheClipLimit = 2.5; }},
        {"equalize 40", [](E& e) { e.claheClipLimit = 40; }},
        {"sharpness 1", [](E& e) { e.sharpenSigma = 1; }},
        {"sharpness 3", [](E& e) { e.sharpenSigma = 3; }},
        {"sharpness 20", [](E& e) { e.sharpenSigma = 20; }},
        {"details", [](E& e) { e.detailSigma = 6; }},
        {"pencil", [](E& e) { e.pencilSigma = 6; }},
        {"stylization", [](E& e) { e.stylizationSigma = 6; }},
        {"tones and colours", [](E& e) {
             // Many tone settings in one case, so their combined effect is compared across band
             // edges.
             e.brightness = 20, e.contrastGain = -15, e.contrast = 10, e.saturation = 30, e.vibrance = -20;
             e.hue = 40, e.exposure = 15, e.gamma = -25, e.sepia = 35, e.clipLevel = 8;
         }},
        {"invert", [](E& e) { e.invert = true; }},
        {"emboss", [](E& e) { e.emboss = true; }},
        {"dots 6", [](E& e) { e.dotSize = 6; }},
        {"dots 7", [](E& e) { e.dotSize = 7; }},
        {"dots 29, a divisor of the width", [](E& e) { e.dotSize = 29; }},
        {"dots 47, a divisor of the height", [](E& e) { e.dotSize = 47; }},
        {"dots 100", [](E& e) { e.dotSize = 100; }},
        {"colour conversion", [](E& e) { e.colorConversionCode = cv::COLOR_BGR2HSV; }},
        {"grey", [](E& e) { e.grayscale = true; }},
        {"threshold", [](E& e) { e.sketchThreshold = 120; }},
        {"scale", [](E& e) { e.scalePercent = 70; }},
        {"flip", [](E& e) { e.flipMode = 3; }},
        {"rotation", [](E& e) { e.rotationAngle = 30.0; }},
    };
    // Odd sizes; the first 203 = 7 x 29 wide and 611 = 13 x 47 high; one smaller than a band
    // and a cell.
    expectSameInParts(cases, {{203, 611}, {45, 33}}, {1, 3, 4});
}

TEST_F(ProcessInParts, GivesProcessBitsForLargeReachesAndMixesOfSteps)
{
    // Reaches far beyond a band, on pictures taller than a few of them.
    expectSameInParts(
        {
            {"blur 999", [](E& e) { e.smoothingType = 1, e.smoothingSize = 999; }},
            {"sharpness 120", [](E& e) { e.sharpenSigma = 120; }},
        },
        {{37, 2900}}, {3});
    // Runs of steps by rows around steps on the whole picture.
    expectSameInParts(
        {
            {"blur, equalize, sharpness, tones, dots, threshold",
             [](E& e) {
                 e.smoothingType = 1, e.smoothingSize = 9, e.claheClipLimit = 3.0, e.sharpenSigma = 2;
                 e.brightness = 15, e.saturation = 20, e.dotSize = 12, e.sketchThreshold = 100;
             }},
            {"smoothness, sharpness, colours, invert, emboss, grey, threshold",
             [](E& e) {
                 e.smoothnessSigma = 5, e.sharpenSigma = 3, e.hue = 30, e.sepia = 50, e.invert = true;
                 e.emboss = true, e.grayscale = true, e.sketchThreshold = 90;
             }},
            {"flip, blur, colour conversion, dots",
             [](E& e) {
                 e.flipMode = 1, e.smoothingType = 1, e.smoothingSize = 5, e.colorConversionCode = cv::COLOR_BGR2Lab;
                 e.dotSize = 10;
             }},
        },
        {{157, 433}}, {3, 4});
    // Pictures of other depths run as process runs them.
    const cv::Mat deep = [] {
        cv::Mat image;
        // Scaling by 257 maps the 8-bit range exactly onto 16 bits: 255 x 257 = 65535.
        makePhotoLike(90, 300).convertTo(image, CV_16UC3, 257.0);
        return image;
    }();
    // One setting is used for both the engine and processedCopy, so the two paths run identical
    // steps.
    const Setting deepSteps = [](E& e) {
        e.smoothingType = 1, e.smoothingSize = 5, e.sharpenSigma = 2, e.brightness = 10, e.invert = true;
        e.emboss = true, e.grayscale = true;
    };
    E engine;
    deepSteps(engine);
    cv::Mat inParts = deep.clone();
    // Run outside expectSameInParts because picture() only builds 8-bit images.
    ASSERT_TRUE(engine.processInParts(inParts));
    EXPECT_TRUE(sameImage(inParts, processedCopy(deep, deepSteps)));
}

TEST_F(ProcessInParts, AStopEndsItBeforeTheNextBandOrStep)
{
    const cv::Mat image = picture(300, 900, 3);
    const auto blurAndSharpen = [](E& e) {
        // The comma operators make each line one statement that sets several fields.
        e.smoothingType = 1, e.smoothingSize = 5, e.sharpenSigma = 2;
        // The first step, on the whole picture, counts its runs.
        e.faceDetection = true;
    };
    // The stop callback answers true on its answeredAt-th call. With 1 it stops before anything
    // runs, so the face detector counter stays 0. With 3 or 6 the first, whole-picture step has
    // already run once.
    for (const int answeredAt : {1, 3, 6}) {
        SCOPED_TRACE(answeredAt);
        E engine;
        blurAndSharpen(engine);
        int questions = 0;
        cv::Mat result = image.clone();
        EXPECT_FALSE(engine.processInParts(result, [&] { return ++questions >= answeredAt; }));
        // An exact count shows the callback is never asked again once it has said stop.
        EXPECT_EQ(questions, answeredAt) << "nothing is asked, so nothing is begun, once it answered stop";
        EXPECT_EQ(engine.faceDetector.counter, answeredAt == 1 ? 0 : 1) << "asked before the first step";
    }
    E engine;
    blurAndSharpen(engine);
    int questions = 0;
    cv::Mat result = image.clone();
    // The callback only stops after more than 1000 questions, so a true result means the run
    // finished in fewer.
    EXPECT_TRUE(engine.processInParts(result, [&] { return ++questions > 1000; }));
    // More than four questions on a run of a few steps shows the asking happens per band, not only
    // per step.
    EXPECT_GT(questions, 4) << "asked before each band";
}

TEST_F(ProcessInParts, TellsHowFarItHasComeAsBandsAndStepsEnd)
{
    const cv::Mat image = picture(300, 2000, 3);
    // Runs by rows around steps on the whole picture, one of them in parts of its own.
    const Setting set = [](E& e) {
        e.smoothingType = 1, e.smoothingSize = 9, e.claheClipLimit = 3.0, e.sharpenSigma = 2, e.detailSigma = 3;
        e.brightness = 15, e.emboss = true;
    };
    E engine;
    set(engine);
    std::vector<double> told;
    cv::Mat made = image.clone();
    // The empty braces pass no stop callback; the progress callback records each fraction it is
    // told.
    ASSERT_TRUE(engine.processInParts(made, {}, [&told](double done) { told.push_back(done); }));
    EXPECT_TRUE(sameImage(made, processedCopy(image, set)));
    ASSERT_GT(told.size(), 5u) << "told as bands end";
    // Sorted with no two equal neighbours means strictly increasing: each report is more than the
    // last.
    EXPECT_TRUE(std::is_sorted(told.begin(), told.end()) && std::adjacent_find(told.begin(), told.end()) == told.end())
        << "only more each time";
    EXPECT_GT(told.front(), 0.0);
    // Compared exactly: a finished run reports 1.0 itself, not a sum that lands near it.
    EXPECT_EQ(told.back(), 1.0);

    // Stopped on the way, it never says it is done.
    told.clear();
    int questions = 0;
    cv::Mat stopped = image.clone();
    // Stops on the fourth question, partway through the bands.
    EXPECT_FALSE(engine.processInParts(stopped, [&questions] { return ++questions > 3; },
                                       [&told](double done) { told.push_back(done); }));
    // Either nothing was reported, or the last report is below 1.0.
    EXPECT_TRUE(told.empty() || told.back() < 1.0);
}

namespace {

// Counts the bytes of the matrices the default allocator holds, and their most at once.
class CountingAllocator : public cv::MatAllocator {
public:
    // Delegates to OpenCV's standard allocator and counts a block only when it allocated the
    // memory itself (data is null). held += returns the new total, and peak takes the larger of it
    // and the old peak.
    cv::UMatData* allocate(int dims, const int* sizes, int type, void* data, size_t* step, cv::AccessFlag flags,
                           cv::UMatUsageFlags usage) const override
    {
        cv::UMatData* const u = standard()->allocate(dims, sizes, type, data, step, flags, usage);
        if (u && !data)
            peak = std::max(peak.load(), held += u->size);
        return u;
    }
    // The second overload is passed through uncounted.
    bool allocate(cv::UMatData* u, cv::AccessFlag flags, cv::UMatUsageFlags usage) const override
    {
        return standard()->allocate(u, flags, usage);
    }
    // Lowers held as blocks are freed, so peak tracks the most held at one moment rather than the
    // total ever allocated.
    void deallocate(cv::UMatData* u) const override
    {
        if (u && u->origdata)
            held -= u->size;
        standard()->deallocate(u);
    }

    // mutable because every MatAllocator override is const.
    mutable std::atomic<size_t> held{0};
    mutable std::atomic<size_t> peak{0};

private:
    // The real work goes to OpenCV's standard allocator, so counting is the only difference from
    // normal allocation.
    static cv::MatAllocator* standard() { return cv::Mat::getStdAllocator(); }
};

} // namespace

TEST_F(ProcessInParts, WithMemoryShortItRunsFewerAndLowerBandsAtOnceForTheSameBits)
{
    // A tall picture whose bands read far around them.
    const cv::Mat image = picture(200, 6000, 3);
    const Setting set = [](E& e) { e.smoothingType = 1, e.smoothingSize = 401, e.invert = true, e.emboss = true; };
    // The reference is made before the counting allocator is installed, so its buffers are not
    // counted.
    const cv::Mat expected = processedCopy(image, set);
    E engine;
    set(engine);
    cv::Mat made = image.clone();
    CountingAllocator counting;
    cv::MatAllocator* const before = cv::Mat::getDefaultAllocator();
    cv::Mat::setDefaultAllocator(&counting);
    // No room at all beyond the picture and its result: one band at a time, as low as it goes.
    const size_t result = image.total() * image.elemSize();
    // The fourth argument is the memory budget: the process's current resident memory plus room
    // for one result.
    const bool done = engine.processInParts(made, {}, {}, residentMemory() + result);
    // Restored before the ASSERT. A failing ASSERT returns at once, which would leave the local
    // allocator installed after it is destroyed.
    cv::Mat::setDefaultAllocator(before);
    ASSERT_TRUE(done);
    EXPECT_TRUE(sameImage(made, expected));
    // All threads' bands at once would hold many times the picture.
    EXPECT_LT(counting.peak.load(), result / 2) << "the bands' buffers at their most";
}

TEST_F(ProcessInParts, APartOfThePictureGivesTheWholeResultOverWhatIsWanted)
{
    const cv::Mat image = picture(640, 480, 3);
    const cv::Rect middle(250, 170, 90, 70);
    // The corner rectangle ends exactly at the picture's right and bottom edges (640 x 480).
    const cv::Rect corner(600, 440, 40, 40);
    const struct {
        const char* name;
        Setting set;
        cv::Rect wanted;
        double scale;
        // Whether partFor is expected to answer with the whole picture.
        bool wholePicture;
    } cases[] = {
        {"blur", [](E& e) { e.smoothingType = 1, e.smoothingSize = 61; }, middle, 1.0, false},
        {"blur over 127", [](E& e) { e.smoothingType = 1, e.smoothingSize = 131; }, middle, 1.0, false},
        {"sharpness and tones", [](E& e) { e.sharpenSigma = 20, e.brightness = 30; }, middle, 1.0, false},
        {"dots", [](E& e) { e.dotSize = 40; }, middle, 1.0, false},
        {"dots at the corner", [](E& e) { e.dotSize = 38; }, corner, 1.0, false},
        {"blur, dots and threshold",
         [](E& e) { e.smoothingType = 1, e.smoothingSize = 7, e.dotSize = 24, e.sketchThreshold = 150; }, middle, 1.0,
         false},
        {"sharpness at half scale", [](E& e) { e.sharpenSigma = 10, e.emboss = true; }, middle, 0.5, false},
        {"dots at half scale", [](E& e) { e.dotSize = 40; }, middle, 0.5, true},
        {"equalize", [](E& e) { e.claheClipLimit = 4.0; }, middle, 1.0, true},
        {"details", [](E& e) { e.detailSigma = 5; }, middle, 1.0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        E engine;
        c.set(engine);
        const cv::Rect part = engine.partFor(c.wanted, image.size(), image.type(), c.scale);
        EXPECT_EQ(part == cv::Rect(cv::Point(), image.size()), c.wholePicture);
        // The part must contain the wanted rectangle: their intersection is the wanted rectangle
        // itself.
        ASSERT_EQ(part & c.wanted, c.wanted);
        cv::Mat whole = image.clone();
        engine.processAtScale(whole, c.scale);
        // The part as the caller has it: a view into the picture.
        cv::Mat ofPart = image(part);
        engine.processAtScale(ofPart, c.scale);
        // Subtracting part.tl() moves the wanted rectangle into the part's own coordinates, so it
        // can be compared with the same pixels of the whole result.
        EXPECT_TRUE(sameImage(ofPart(c.wanted - part.tl()), whole(c.wanted)));
    }
    // A rectangle starting at x = 700, beyond the 640-pixel width, gives an empty part; the scale
    // argument is left at its default.
    EXPECT_TRUE(E().partFor(cv::Rect(700, 10, 5, 5), image.size(), image.type()).empty());
}

TEST_F(ProcessInParts, StopsSoonUnlessAStepIsOneLongCallOrItsBandsAreLongOnThePicturesOwnSize)
{
    // 24 and 96 megapixels: the same step can change its answer on the longer panorama.
    const cv::Size photo(6000, 4000);
    const cv::Size panorama(24000, 4000);
    const struct {
        Setting set;
        cv::Size size;
        bool soon;
    } cases[] = {
        {[](E&) {}, photo, true},
        {[](E& e) { e.brightness = 40, e.hue = 30, e.invert = true; }, photo, true},
        {[](E& e) { e.smoothingType = 1, e.smoothingSize = 61; }, photo, true},
        {[](E& e) { e.sharpenSigma = 2, e.sketchThreshold = 40; }, photo, true},
        {[](E& e) { e.dotSize = 40, e.claheClipLimit = 40; }, photo, true},
        {[](E& e) { e.sharpenSigma = 8; }, photo, true},
        {[](E& e) { e.sharpenSigma = 8; }, panorama, false},
        {[](E& e) { e.flipMode = 1; }, photo, true},
        {[](E& e) { e.flipMode = 1; }, panorama, false},
        {[](E& e) { e.sharpenSigma = 255; }, photo, false},
        {[](E& e) { e.smoothnessSigma = 61; }, photo, false},
        {[](E& e) { e.detailSigma = 1; }, photo, false},
        {[](E& e) { e.pencilSigma = 60; }, photo, false},
        {[](E& e) { e.scalePercent = 50; }, photo, false},
    };
    for (const auto& c : cases) {
        E engine;
        c.set(engine);
        // Pointer difference gives the index of the failing case for the message.
        EXPECT_EQ(engine.stopsSoon(c.size, CV_8UC3), c.soon) << &c - cases;
    }
    E greySmoothness;
    greySmoothness.smoothnessSigma = 9;
    EXPECT_TRUE(greySmoothness.stopsSoon(photo, CV_8UC1)) << "on grey pictures it is a small Gaussian";
}

TEST_F(ProcessInParts, PicturesHeldKeepTheirPixelsWhileOthersAreMadeAndLetGo)
{
    // Large enough for memory of its own, which a picture let go hands on to the next.
    const cv::Mat image = picture(1600, 1000, 3);
    const Setting set = [](E& e) { e.brightness = 30, e.smoothingType = 1, e.smoothingSize = 5; };
    const cv::Mat expected = processedCopy(image, set);
    E engine;
    set(engine);
    std::vector<cv::Mat> held;
    for (int round = 0; round < 5; ++round) {
        // made starts out sharing image's pixels. Every round's result must still match expected,
        // so processing must not write into image's buffer, which the next round reuses.
        cv::Mat made = image;
        ASSERT_TRUE(engine.processInParts(made));
        held.push_back(made);
        // On odd rounds the oldest result is dropped, so its memory is freed while newer results
        // are still held.
        if (round % 2 == 1)
            held.erase(held.begin());
        // Every result still held is checked again after each later run.
        for (const cv::Mat& picture : held)
            EXPECT_TRUE(sameImage(picture, expected)) << round;
    }
}
