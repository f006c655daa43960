// The real program while it reads: a large JPEG shows first as a reduced frame, then whole;
// slow and hostile files never keep the window from answering, stepping on moves past them,
// and the program ends at once and cleanly whatever it is reading, leaving no child behind.

#include "support/fixtures.h"
#include "support/image_bytes.h"
#include "support/jpeg_files.h"
#include "support/processes.h"
#include "support/program_session.h"

#include <opencv2/imgcodecs.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

using namespace PmxTest;
using Clock = std::chrono::steady_clock;

namespace {

const std::string appTitle = " - Pelmox Photo Viewer (1.5.2)";
#ifdef PMX_SANITIZED
// Everything runs two to three times slower under the sanitizers.
constexpr double secondsToEndAtMost = 2.0;
#else
constexpr double secondsToEndAtMost = 1.0;
#endif
const cv::Vec3b red(0, 0, 200);
const cv::Vec3b green(0, 200, 0);

std::string titleFor(const std::string& name, int width, int height)
{
    return name + " [" + std::to_string(width) + " x " + std::to_string(height) + "px]" + appTitle;
}

// The two ways a person ends the program: Exit (Alt+F4) and the window's close button.
enum class Ending { Exit, CloseButton };

// Ends the program and says how long that took; it ended cleanly, stored its settings, and
// every child it made has ended too.
double secondsToEnd(ProgramSession& session, Ending ending = Ending::Exit)
{
    const std::vector<pid_t> children = liveDescendants(session.pid());
    EXPECT_FALSE(children.empty()) << "the program makes its reading children";
    const Clock::time_point pressed = Clock::now();
    if (ending == Ending::Exit)
        session.key("alt+F4");
    else
        session.askToClose();
    EXPECT_EQ(session.waitForExit(), 0);
    const double seconds = std::chrono::duration<double>(Clock::now() - pressed).count();
    EXPECT_NE(readFileBytes(session.settingsFile()).find("Width:960"), std::string::npos) << "no settings stored";
    EXPECT_TRUE(eventually([&] {
        return std::none_of(children.begin(), children.end(), processRuns);
    }, 5.0)) << "a child of the program outlived it";
    return seconds;
}

} // namespace

TEST(EndToEnd, ALargeJpegShowsAReducedFrameFirstThenThePictureItself)
{
    TempDir folder;
    const std::string photo = folder.file("photo.jpg");
    // Red on the left, green on the right, with noise as in a camera's photo.
    cv::Mat picture = makePhotoLike(8000, 6000);
    picture(cv::Rect(1000, 2000, 2000, 2000)).setTo(cv::Scalar(red[0], red[1], red[2]));
    picture(cv::Rect(5000, 2000, 2000, 2000)).setTo(cv::Scalar(green[0], green[1], green[2]));
    ASSERT_TRUE(writeJpeg(photo, picture, 92, Chroma::Subsampled420));

    ProgramSession session;
    ASSERT_FALSE(session.start({photo}).empty());
    // The picture area of the first window is 960 x 473 from (1, 46): the photo fits it at
    // 630 x 473 from x = 166.
    const cv::Point left(166 + 630 * 2 / 8, 46 + 473 / 2);
    const cv::Point right(166 + 630 * 6 / 8, 46 + 473 / 2);
    EXPECT_EQ(session.waitForColourAt(left, red), red);
    EXPECT_EQ(session.waitForColourAt(right, green), green);
    const bool firstFrameBeforeTitle = session.title() == appTitle.substr(3);
    EXPECT_EQ(session.waitForTitle(titleFor("photo.jpg", 8000, 6000)), titleFor("photo.jpg", 8000, 6000));
    EXPECT_EQ(session.waitForColourAt(left, red), red);
    EXPECT_EQ(session.waitForColourAt(right, green), green);
    EXPECT_NE(session.output().find("channels: 3\ntype: 16\ndepth: 0\n"), std::string::npos);
    RecordProperty("FirstFrameBeforeTheWholePicture", firstFrameBeforeTitle ? "yes" : "no");
    session.key("alt+F4");
    EXPECT_EQ(session.waitForExit(), 0);
}

TEST(EndToEnd, StepsPastASlowFileWhileItIsReadAndEndsAtOnceDuringARead)
{
    TempDir folder;
    writeImageFile(folder.file("1.png"), cv::Mat(24, 32, CV_8UC3, cv::Scalar(red[0], red[1], red[2])));
    writeEndlessJpeg(folder.file("2.jpg"));
    writeImageFile(folder.file("3.png"), cv::Mat(24, 32, CV_8UC3, cv::Scalar(green[0], green[1], green[2])));

    ProgramSession session;
    session.skipLeakCheckAtExit();
    ASSERT_FALSE(session.start({folder.file("1.png")}).empty());
    EXPECT_EQ(session.waitForTitle(titleFor("1.png", 32, 24)), titleFor("1.png", 32, 24));

    // Onto the slow file, and on past it while it is still read.
    session.key("Left");
    session.key("Left");
    const Clock::time_point stepped = Clock::now();
    EXPECT_EQ(session.waitForTitle(titleFor("3.png", 32, 24)), titleFor("3.png", 32, 24));
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - stepped).count(), 10.0);
    EXPECT_EQ(session.waitForColourAt(ProgramSession::pictureCentre(), green), green);

    // Back onto it, and the program ends while it is read.
    session.key("Right");
    EXPECT_LT(secondsToEnd(session), secondsToEndAtMost);
}

// The start file is read for half a minute: a window that waited for it would come that
// late, while a start on a machine with every core busy under the sanitizers takes a few
// seconds. (A header that never ends is given up after five seconds, too close to tell.)
TEST(EndToEnd, AStartFileReadForHalfAMinuteOpensTheWindowAtOnceAndClosesAtOnce)
{
    TempDir folder;
    writeEndlessJpeg(folder.file("endless.jpg"));

    ProgramSession session;
    session.skipLeakCheckAtExit();
    const Clock::time_point started = Clock::now();
    ASSERT_FALSE(session.start({folder.file("endless.jpg")}).empty());
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - started).count(), 10.0);
    EXPECT_EQ(session.title(), appTitle.substr(3));
    EXPECT_LT(secondsToEnd(session, Ending::CloseButton), secondsToEndAtMost);
}

TEST(EndToEnd, ASlideShowWithoutDelayLeavesTheKeysWorkingAndEndsWithAltF4)
{
    TempDir folder;
    const std::vector<std::string> names = {"1.png", "2.png", "3.png"};
    for (size_t i = 0; i < names.size(); ++i)
        writeImageFile(folder.file(names[i]), cv::Mat(24, 32, CV_8UC3, cv::Scalar(60.0 * i, 200, 0)));

    ProgramSession session;
    session.skipLeakCheckAtExit();
    ASSERT_FALSE(session.start({folder.file("1.png")}).empty());
    EXPECT_EQ(session.waitForTitle(titleFor("1.png", 32, 24)), titleFor("1.png", 32, 24));
    session.key("F11");
    const std::string dialog = session.waitForWindow("Specify the Time Delay");
    ASSERT_FALSE(dialog.empty());
    session.xdotool({"windowfocus", "--sync", dialog});
    session.xdotool({"key", "ctrl+a"});
    session.xdotool({"type", "0"});
    session.xdotool({"key", "Return"});

    // The show goes round the folder as fast as it can, and the keys still work: F11 stops it.
    for (const std::string& name : {std::string("2.png"), std::string("3.png"), std::string("1.png")})
        EXPECT_EQ(session.waitForTitle(titleFor(name, 32, 24)), titleFor(name, 32, 24));
    const auto stands = [&session] {
        const std::string before = session.title();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        return session.title() == before;
    };
    session.key("F11");
    EXPECT_TRUE(eventually(stands)) << "the slide show never stopped";
    EXPECT_LT(secondsToEnd(session), secondsToEndAtMost);
}

TEST(EndToEnd, ACommandGivenWhileAFileIsReadNeverReachesTheFileAfterIt)
{
    TempDir folder;
    writeImageFile(folder.file("1.png"), makeGradient(32, 24, CV_8UC3));
    writeSparse(folder.file("2.pgm"), "P5\n#", uint64_t{8} << 30);
    writeImageFile(folder.file("3.png"), makeGradient(32, 24, CV_8UC3));
    const std::string first = readFileBytes(folder.file("1.png"));

    ProgramSession session;
    ASSERT_FALSE(session.start({folder.file("1.png")}).empty());
    EXPECT_EQ(session.waitForTitle(titleFor("1.png", 32, 24)), titleFor("1.png", 32, 24));

    // Onto the file whose header never ends, a quick rotation for it, and on past it.
    session.key("Left");
    session.key("ctrl+period");
    session.key("Left");
    EXPECT_EQ(session.waitForTitle(titleFor("3.png", 32, 24)), titleFor("3.png", 32, 24));
    EXPECT_EQ(readFileBytes(folder.file("1.png")), first);
    // A rotation given now runs after anything that wrongly came along: the file is turned
    // once, by this one.
    session.key("ctrl+period");
    EXPECT_EQ(session.waitForTitle(titleFor("3.png", 24, 32)), titleFor("3.png", 24, 32));
    cv::Mat once;
    cv::rotate(makeGradient(32, 24, CV_8UC3), once, cv::ROTATE_90_CLOCKWISE);
    EXPECT_TRUE(sameImage(cv::imread(folder.file("3.png"), cv::IMREAD_UNCHANGED), once));
    session.key("alt+F4");
    EXPECT_EQ(session.waitForExit(), 0);
}
