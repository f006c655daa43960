// Commands given while a picture is read wait for it, and run once it is in and no menu or
// dialog is in the way: never inside an open menu, where a question would get no event, and
// never on a picture they were not given for.

#include "support/fixtures.h"
#include "support/panel_previews.h"
#include "support/png_files.h"
#include "support/program_session.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

using namespace PmxTest;

namespace {

const std::string appTitle = " - Pelmox Photo Viewer (1.5.2)";
// Inside the question "Warning": "Yes", and "No" to the right of it.
const cv::Point yes(244, 73);
const cv::Point no(341, 73);
// Inside the window: the " File " menu's title in the menu bar.
const cv::Point fileMenu(21, 12);
// Inside the window, with the adjustments panel shown: the number field of the Details row.
const cv::Point detailsField(914, 315);

std::string titleFor(const std::string& name, int width, int height)
{
    return name + " [" + std::to_string(width) + " x " + std::to_string(height) + "px]" + appTitle;
}

bool questionShown(const ProgramSession& session)
{
    return !session.xdotool({"search", "--onlyvisible", "--name", "^Warning$"}).empty();
}

// 1.png and 3.png are small; 2.png takes seconds to read. The program shows 1.png, and only
// then does the slow 2.png take the place of a small one: the program has begun no reading
// of it ahead, so it is read from the step onto it on.
class SlowFileBetween : public testing::Test {
protected:
    void SetUp() override
    {
        writeImageFile(folder.file("1.png"), makeGradient(32, 24, CV_8UC3));
        writeImageFile(folder.file("2.png"), makeGradient(32, 24, CV_8UC3));
        writeImageFile(folder.file("3.png"), makeGradient(40, 30, CV_8UC3));
        ASSERT_TRUE(writeSlowPng(slow.file("2.png"), 11000, 9000));
        ASSERT_FALSE(session.start({folder.file("1.png")}).empty());
        ASSERT_EQ(session.waitForTitle(titleFor("1.png", 32, 24)), titleFor("1.png", 32, 24));
        std::filesystem::rename(slow.file("2.png"), folder.file("2.png"));
    }

    const std::string slowTitle = titleFor("2.png", 11000, 9000);
    TempDir folder;
    TempDir slow;
    ProgramSession session;
};

} // namespace

TEST_F(SlowFileBetween, AQuestionDueWhileAMenuIsOpenComesWhenTheMenuClosesAndIsAnswered)
{
    session.key("Left");
    session.key("Delete");
    session.xdotool({"mousemove", "--window", session.window(), std::to_string(fileMenu.x), std::to_string(fileMenu.y),
                     "click", "1"});
    // The menu's windows belong to the program too.
    const std::vector<std::string> programWindows = {"search", "--onlyvisible", "--pid", std::to_string(session.pid())};
    ASSERT_TRUE(eventually([&] { return session.xdotool(programWindows).find('\n') != std::string::npos; }))
        << "the menu did not open";
    ASSERT_NE(session.title(), slowTitle) << "2.png came in before the menu was open";

    // The picture comes in with the menu open; the question waits for the menu to close.
    EXPECT_EQ(session.waitForTitle(slowTitle, 60.0), slowTitle);
    EXPECT_FALSE(questionShown(session)) << "the question came inside the menu";
    session.key("Escape");
    ASSERT_TRUE(eventually([&] { return questionShown(session); })) << "no question came";
    ASSERT_TRUE(session.clickUntilGone("Warning", no)) << "the question got no click: the program froze";

    session.key("Right");
    EXPECT_EQ(session.waitForTitle(titleFor("1.png", 32, 24)), titleFor("1.png", 32, 24));
    EXPECT_TRUE(std::filesystem::exists(folder.file("2.png")));
}

TEST_F(SlowFileBetween, ARotationGivenWithADeleteGoesWithTheDeletedPicture)
{
    const std::string third = readFileBytes(folder.file("3.png"));
    session.key("Left");
    session.key("Delete");
    session.key("ctrl+period");
    ASSERT_NE(session.title(), slowTitle) << "2.png came in before both commands were given";

    ASSERT_TRUE(eventually([&] { return questionShown(session); }, 60.0)) << "no question came";
    EXPECT_TRUE(session.clickUntilGone("Warning", yes));
    EXPECT_TRUE(eventually([&] { return session.title().rfind("3.png [", 0) == 0; })) << session.title();
    EXPECT_FALSE(std::filesystem::exists(folder.file("2.png")));
    // A rotation that wrongly came along has time to turn and write 3.png.
    for (int look = 0; look < 10 && !HasFailure(); ++look) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_TRUE(readFileBytes(folder.file("3.png")) == third) << "3.png was rewritten";
    }
    EXPECT_EQ(session.title(), titleFor("3.png", 40, 30));
}

// Save and close, the most common way to end: Ctrl+S under a preview and then Alt+F4. The
// window stays until the adjusted picture is made and written, then the program ends.
TEST(SaveThenClose, WritesTheAdjustedPictureBeforeTheProgramEnds)
{
    TempDir folder;
    const cv::Mat photo = makePhotoLike(1200, 800);
    writeImageFile(folder.file("photo.png"), photo);
    ProgramSession session;
    ASSERT_FALSE(session.start({folder.file("photo.png")}).empty());
    ASSERT_EQ(session.waitForTitle(titleFor("photo.png", 1200, 800)), titleFor("photo.png", 1200, 800));
    session.key("ctrl+a");
    session.xdotool({"mousemove", "--window", session.window(), std::to_string(detailsField.x),
                     std::to_string(detailsField.y), "click", "1"});
    session.key("ctrl+a");
    session.xdotool({"type", "60"});
    session.key("ctrl+s");
    session.key("alt+F4");
    EXPECT_EQ(session.waitForExit(300.0), 0);
    EXPECT_TRUE(sameImage(cv::imread(folder.file("photo.png"), cv::IMREAD_UNCHANGED),
                          processedWith(photo, [](Pmx::vbqImageProcessing& e) { e.detailSigma = 60; })));
}
