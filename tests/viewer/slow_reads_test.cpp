// While a file is read the window draws and answers: stepping on moves at once and stops the
// reading no longer wanted, and a command given meanwhile waits for the picture being read.

#include "support/event_loop.h"
#include "support/fixtures.h"
#include "support/image_bytes.h"
#include "support/jpeg_files.h"
#include "support/processes.h"
#include "support/viewer_session.h"
#include "support/widget_events.h"

#include "processing/image_utils.h"
#include "toolkit/image_box.h"
#include "toolkit/image_file.h"
#include "toolkit/outer_loop.h"
#include "viewer/commands.h"

#include <FL/Fl.H>
#include <opencv2/imgcodecs.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>

using namespace Pmx;
using namespace PmxTest;
using Clock = std::chrono::steady_clock;

namespace {

constexpr uint64_t kEightGiB = uint64_t{8} << 30;
// Reading each file below takes seconds: a step or a loop turn that waited for it would take
// that long. An answer comes well within this even with every core busy and the display
// shared; how short a turn is belongs to bench_slow_read_answering.
constexpr double kAnsweredSeconds = 1.0;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Files whose reading takes seconds: a picture claimed huge by a few bytes, and headers that
// never end in files of 8 GiB that take no room.
struct SlowFile {
    const char* name;
    std::function<void(const std::string&)> write;
};

const SlowFile slowFiles[] = {
    {"huge.gif", [](const std::string& path) { writeBytes(path, gifBytes(16384, 16384, 1, 2)); }},
    {"endless.gif",
     [](const std::string& path) { writeSparse(path, gifBytes(100, 100, 1, 2).substr(0, 19), kEightGiB); }},
    {"endless.pgm", [](const std::string& path) { writeSparse(path, "P5\n#", kEightGiB); }},
};

class SlowReads : public testing::TestWithParam<SlowFile> {
protected:
    SlowReads()
    {
        writeImageFile(dir.file("1.png"), cv::Mat(24, 32, CV_8UC3, cv::Scalar(0, 0, 200)));
        GetParam().write(dir.file(std::string("2.") + extension()));
        writeImageFile(dir.file("3.png"), cv::Mat(24, 32, CV_8UC3, cv::Scalar(0, 200, 0)));
    }

    std::string extension() const
    {
        const std::string name = GetParam().name;
        return name.substr(name.rfind('.') + 1);
    }

    TempDir dir;
    ViewerSession session;
};

} // namespace

TEST_P(SlowReads, TheWindowAnswersMeanwhileAndTheNextStepStopsTheReading)
{
    Xom_Image_Viewer& viewer = session.open(dir.file("1.png"));
    const std::string slow = dir.file(std::string("2.") + extension());

    const Clock::time_point pressed = Clock::now();
    pressKey(viewer, FL_Left);
    EXPECT_LT(secondsSince(pressed), kAnsweredSeconds) << "the step waited for the reading";
    ASSERT_TRUE(viewer.road.pending());
    EXPECT_EQ(viewer.statusBar->message->text, "Reading 2." + extension() + "...");
    EXPECT_EQ(viewer.picture()->path, dir.file("1.png")) << "the picture before stays until the next one is in";

    // The loop goes on turning: no turn waits for the reading, and a key does what it does.
    double longestTurn = 0.0;
    const Clock::time_point start = Clock::now();
    while (secondsSince(start) < 1.0) {
        const Clock::time_point turn = Clock::now();
        Pmx::OuterLoop::turn(0.0);
        longestTurn = std::max(longestTurn, secondsSince(turn));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_LT(longestTurn, kAnsweredSeconds);
    // Clean view, which needs no picture, comes and goes at once.
    pressKey(viewer, FL_F + 9, FL_CTRL);
    EXPECT_FALSE(viewer.menuBar->visible());
    pressKey(viewer, FL_F + 9, FL_CTRL);
    EXPECT_TRUE(viewer.menuBar->visible());
    ASSERT_TRUE(viewer.road.pending()) << "read already; the file is not slow enough to show anything";

    // The next step moves on at once, and the reading no longer wanted is stopped.
    pressKey(viewer, FL_Left);
    EXPECT_TRUE(pumpUntil([&] { return !viewer.road.pending(); }, 30.0));
    EXPECT_EQ(viewer.picture()->path, dir.file("3.png"));
    EXPECT_EQ(viewer.statusBar->message->text, "Ready");
    EXPECT_TRUE(pumpUntil([] { return liveDescendants(getpid(), 2).empty(); }, 3.0)) << "a child still reads " << slow;
}

INSTANTIATE_TEST_SUITE_P(Files, SlowReads, testing::ValuesIn(slowFiles),
                         [](const testing::TestParamInfo<SlowFile>& info) {
                             std::string name = info.param.name;
                             name[name.find('.')] = '_';
                             return name;
                         });

TEST(ReadingAtStart, ACommandGivenBeforeThePictureIsInWorksOnTheWholePicture)
{
    TempDir dir;
    const std::string photo = dir.file("photo.jpg");
    ASSERT_TRUE(writeJpeg(photo, makePhotoLike(4000, 3000), 92, Chroma::Subsampled420));
    const cv::Mat whole = cv::imread(photo, cv::IMREAD_UNCHANGED);
    ViewerSession session;
    Xom_Image_Viewer& viewer = session.open(photo, false);

    cbInvert(nullptr, &viewer);
    awaitPicture(viewer);
    EXPECT_TRUE(sameImage(viewer.workingImage, invertColours(whole)));
    EXPECT_EQ(viewer.label(), std::string("photo.jpg [4000 x 3000px] - Pelmox Photo Viewer (1.5.2)"));
}

TEST(ReadingAtStart, AReducedFirstFrameStandsInUntilThePictureComesOrLeavesTheOneBefore)
{
    // In folders of their own: the photo read ahead as the file after would come whole.
    TempDir dir;
    TempDir otherDir;
    const std::string before = dir.file("before.png");
    const std::string photo = otherDir.file("photo.jpg");
    writeImageFile(before, makeGradient(64, 48, CV_8UC3));
    // Smooth, so the decode at 1/8 costs little beside the whole one.
    ASSERT_TRUE(writeJpeg(photo, makeGradient(8000, 6000, CV_8UC3), 92, Chroma::Subsampled420));
    ViewerSession session;
    Xom_Image_Viewer& viewer = session.open(before);

    for (const bool stopped : {true, false}) {
        SCOPED_TRACE(stopped ? "stopped" : "read to the end");
        // The two decodes race, and on a busy machine the whole one may win: then the photo
        // is shown as it is, and asked for again over the picture before.
        double zoomed = 0.0;
        cv::Point scrolled;
        cv::Mat shown;
        bool standIn = false;
        for (int attempt = 0; attempt < 5 && !standIn; ++attempt) {
            viewer.road.request(before);
            awaitPicture(viewer);
            viewer.imageBox->zoom(viewer.imageBox->zoomInFactor);
            zoomed = viewer.imageBox->zoomFactor;
            // Panned away from the middle.
            viewer.picture()->position(viewer.picture()->x() - 7, viewer.picture()->y() - 5);
            scrolled = cv::Point(viewer.picture()->x(), viewer.picture()->y());
            shown = viewer.picture()->image;
            viewer.road.request(photo);
            ASSERT_TRUE(pumpUntil([&] { return viewer.picture()->showsStandIn() || !viewer.road.pending(); }));
            standIn = viewer.picture()->showsStandIn();
        }
        ASSERT_TRUE(standIn) << "the whole picture came first every time";
        // Drawn at the size of the picture it stands for; nothing else of the viewer changed.
        EXPECT_EQ(viewer.picture()->regionSize(), cv::Size(8000, 6000));
        EXPECT_EQ(viewer.imageBox->zoomFactor, 1.0);
        EXPECT_EQ(viewer.picture()->path, before);
        EXPECT_EQ(viewer.workingImage.data, shown.data);
        // The title names the picture whose size it shows.
        viewer.updateTitle();
        EXPECT_EQ(viewer.label(), std::string("before.png [64 x 48px] - Pelmox Photo Viewer (1.5.2)"));
        if (stopped) {
            viewer.road.cancel();
            EXPECT_FALSE(viewer.picture()->showsStandIn());
            EXPECT_EQ(viewer.imageBox->zoomFactor, zoomed);
            EXPECT_EQ(cv::Point(viewer.picture()->x(), viewer.picture()->y()), scrolled);
            EXPECT_EQ(viewer.picture()->regionSize(), cv::Size(64, 48));
            EXPECT_EQ(viewer.picture()->image.data, shown.data);
        } else {
            awaitPicture(viewer);
            EXPECT_FALSE(viewer.picture()->showsStandIn());
            EXPECT_EQ(viewer.picture()->path, photo);
            EXPECT_EQ(viewer.workingImage.size(), cv::Size(8000, 6000));
        }
    }
}
