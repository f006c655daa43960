#include "viewer/exact_work.h"

#include "platform/child_process.h"
#include "platform/worker_threads.h"
#include "processing/vbqImageProcessing.h"
#include "support/event_loop.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace Pmx;
using namespace PmxTest;
using Clock = std::chrono::steady_clock;

// The children's memory limits count their resident memory: the sanitizer's quarantine, which
// keeps what a child let go in memory, would count as theirs.
extern "C" const char* __asan_default_options()
{
    return "quarantine_size_mb=0";
}

namespace {

using Setting = std::function<void(vbqImageProcessing&)>;

std::shared_ptr<vbqImageProcessing> recordOf(const Setting& set)
{
    auto record = std::make_shared<vbqImageProcessing>();
    set(*record);
    return record;
}

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The work and what it told: Done's answer, and the percents told before and after it.
struct Told {
    Told()
        : work([this](const cv::Mat& made, const std::string& why) { done = true, pixels = made, failure = why; },
               [this](int percent) { (done ? after : percents).push_back(percent); })
    {
    }

    bool await() { return pumpUntil([this] { return done; }); }

    bool done = false;
    cv::Mat pixels;
    std::string failure;
    std::vector<int> percents;
    std::vector<int> after;
    ExactWork work;
};

// Each case puts the seams back as the program has them.
class ExactWorkTest : public testing::Test {
protected:
    void SetUp() override
    {
        // As the program does, while this process has one thread: a copy of a process made
        // from one of many threads may find its allocator's locks held for good.
        Platform::startChildProcesses(nullptr);
        ExactWorkSeams::childStarted = [this](pid_t pid) { child = pid; };
    }
    void TearDown() override
    {
        ExactWorkSeams::delay = {};
        ExactWorkSeams::childStarted = {};
        ExactWorkSeams::childMemory = 0;
        Platform::noChildProcesses = false;
    }

    std::atomic<pid_t> child{0};
};

} // namespace

TEST_F(ExactWorkTest, MakesProcesssPictureHereOrInAChildAndTellsHowFarItHasCome)
{
    const struct {
        const char* name;
        Setting set;
        bool inChild;
    } cases[] = {
        {"in parts", [](vbqImageProcessing& e) { e.smoothingType = 1, e.smoothingSize = 9, e.brightness = 20; }, false},
        {"in a child", [](vbqImageProcessing& e) { e.detailSigma = 5, e.sharpenSigma = 2; }, true},
    };
    const cv::Mat photo = makePhotoLike(1600, 1200);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        child = 0;
        Told told;
        told.work.start(photo, recordOf(c.set));
        ASSERT_TRUE(told.await());
        runLoopFor(0.3);
        EXPECT_EQ(told.failure, "");
        EXPECT_TRUE(sameImage(told.pixels, processedCopy(photo, c.set)));
        EXPECT_EQ(child > 0, c.inChild);
        ASSERT_FALSE(told.percents.empty());
        EXPECT_TRUE(std::is_sorted(told.percents.begin(), told.percents.end()) &&
                    std::adjacent_find(told.percents.begin(), told.percents.end()) == told.percents.end());
        EXPECT_GT(told.percents.front(), 0);
        EXPECT_LE(told.percents.back(), 100);
        EXPECT_TRUE(told.after.empty()) << "nothing told after the picture";
        EXPECT_FALSE(told.work.busy());
    }
}

// The child's memory limit leaves beside the picture, its copy scaled and the result room for
// two or three bands: all its threads' bands at once, about 18 MB each, would take it past.
TEST_F(ExactWorkTest, AChildShortOfMemoryRunsFewerPartsAtOnceAndStillMakesThePicture)
{
    const cv::Mat photo = makePhotoLike(600, 16000);
    // The scale sends it to a child; the rest run by rows, each band reading 500 rows around it.
    const Setting set = [](vbqImageProcessing& e) {
        e.scalePercent = 99, e.smoothingType = 1, e.smoothingSize = 999, e.invert = true, e.emboss = true;
    };
    ExactWorkSeams::childMemory = size_t{170} << 20;
    Told told;
    told.work.start(photo, recordOf(set));
    ASSERT_TRUE(told.await());
    EXPECT_GT(child, 0);
    EXPECT_EQ(told.failure, "");
    EXPECT_TRUE(sameImage(told.pixels, processedCopy(photo, set)));
}

// Where no child can be had, a step that runs as one long call goes on by itself when it is
// abandoned: the next picture is made at once beside it, and only its own is told.
TEST_F(ExactWorkTest, WithoutAChildALongStepAbandonedHoldsNotTheNextPicture)
{
    Platform::noChildProcesses = true;
    Told told;
    // Tens of seconds of the library's Gaussian, which nothing can stop.
    told.work.start(makePhotoLike(2400, 1600), recordOf([](vbqImageProcessing& e) { e.sharpenSigma = 255; }));
    runLoopFor(0.5);
    const cv::Mat next = makePhotoLike(400, 300);
    const Setting brighter = [](vbqImageProcessing& e) { e.brightness = 60; };
    const Clock::time_point started = Clock::now();
    told.work.start(next, recordOf(brighter));
    ASSERT_TRUE(told.await());
    // Milliseconds here; a sanitized build on a machine running two suites, a few seconds.
    EXPECT_LT(secondsSince(started), 10.0) << "waited behind the abandoned step";
    EXPECT_FALSE(awaitWorkerThreads(std::chrono::milliseconds(0))) << "the abandoned step still runs";
    EXPECT_EQ(told.failure, "");
    EXPECT_TRUE(sameImage(told.pixels, processedCopy(next, brighter)));
    EXPECT_EQ(child, 0) << "no child was had";
}

TEST_F(ExactWorkTest, AFailureSaysWhyInAFewWords)
{
    const cv::Mat grey = makePhotoLike(800, 600, CV_8UC1);
    const Setting details = [](vbqImageProcessing& e) { e.detailSigma = 5; };
    // A conversion of colours a grey picture has not.
    const Setting unfit = [](vbqImageProcessing& e) { e.colorConversionCode = cv::COLOR_BGR2HSV; };
    const struct {
        const char* name;
        cv::Mat picture;
        Setting set;
        int signal;
        const char* failure;
    } cases[] = {
        {"killed from outside", makePhotoLike(800, 600), details, SIGKILL, "out of memory"},
        {"crashed", makePhotoLike(800, 600), details, SIGSEGV, "the adjusting process ended unexpectedly"},
        {"unfit here", grey, unfit, 0, "the adjustments do not work on this kind of picture"},
        {"unfit in a child", grey,
         [&unfit](vbqImageProcessing& e) { unfit(e), e.scalePercent = 50; }, 0,
         "the adjustments do not work on this kind of picture"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // As the out-of-memory killer or a crash would, as soon as the child has started.
        ExactWorkSeams::childStarted = [signal = c.signal](pid_t pid) {
            if (signal)
                kill(pid, signal);
        };
        Told told;
        told.work.start(c.picture, recordOf(c.set));
        ASSERT_TRUE(told.await());
        EXPECT_EQ(told.failure, c.failure);
        EXPECT_TRUE(told.pixels.empty());
    }
}

TEST_F(ExactWorkTest, AbandonEndsTheWaitOfASlowPictureAtOnce)
{
    ExactWorkSeams::delay = std::chrono::minutes(10);
    Told told;
    told.work.start(makePhotoLike(400, 300), recordOf([](vbqImageProcessing& e) { e.brightness = 10; }));
    runLoopFor(0.2);
    EXPECT_TRUE(told.work.busy());
    told.work.abandon();
    EXPECT_FALSE(told.work.busy());
    EXPECT_TRUE(awaitWorkerThreads(std::chrono::seconds(10)));
    runLoopFor(0.2);
    EXPECT_FALSE(told.done) << "nothing told of an abandoned picture";
}
