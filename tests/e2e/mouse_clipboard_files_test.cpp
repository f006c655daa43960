#include "support/fixtures.h"
#include "support/program_session.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <cstdio>
#include <filesystem>
#include <string>

using namespace PmxTest;

namespace {

constexpr const char* appTitle = " - Pelmox Photo Viewer (1.5.2)";

// The region size a title names, (0, 0) when it names none.
cv::Size titleSize(const std::string& title)
{
    const std::size_t open = title.find(" [");
    int width = 0;
    int height = 0;
    if (open == std::string::npos || std::sscanf(title.c_str() + open, " [%d x %dpx]", &width, &height) != 2)
        return {};
    return {width, height};
}

bool solid(const cv::Mat& image, const cv::Vec3b& bgr)
{
    return !image.empty() && sameImage(image, cv::Mat(image.size(), CV_8UC3, cv::Scalar(bgr[0], bgr[1], bgr[2])));
}

} // namespace

TEST(EndToEnd, CtrlDragSelectsARegionAndZoomsToIt)
{
    TempDir folder;
    // Blue on the left, red on the right.
    cv::Mat photo(300, 600, CV_8UC3, cv::Scalar(0, 0, 200));
    photo(cv::Rect(0, 0, 300, 300)).setTo(cv::Scalar(200, 0, 0));
    writeImageFile(folder.file("photo.png"), photo);

    ProgramSession session;
    ASSERT_FALSE(session.start({folder.file("photo.png")}).empty());
    ASSERT_EQ(session.waitForTitle(std::string("photo.png [600 x 300px]") + appTitle),
              std::string("photo.png [600 x 300px]") + appTitle);

    // A drag inside the blue half with Ctrl held.
    session.xdotool({"mousemove", "--sync", "120", "150"});
    session.xdotool({"keydown", "ctrl"});
    session.xdotool({"mousedown", "1"});
    session.xdotool({"mousemove", "--sync", "220", "200"});
    session.xdotool({"mousemove", "--sync", "320", "250"});
    session.xdotool({"mouseup", "1"});
    session.xdotool({"keyup", "ctrl"});

    ASSERT_TRUE(eventually([&] { return titleSize(session.title()) != cv::Size(600, 300); })) << session.title();
    const cv::Size region = titleSize(session.title());
    // 200 x 100 screen pixels of a picture fitted at a scale a little above 1.5.
    EXPECT_GT(region.width, 100);
    EXPECT_LT(region.width, 150);
    EXPECT_NEAR(region.width, 2 * region.height, 2);
    EXPECT_EQ(session.waitForColourAt(ProgramSession::pictureCentre(), {200, 0, 0}), cv::Vec3b(200, 0, 0));
}

TEST(EndToEnd, CtrlCThenCtrlVPastesTheShownPictureIntoThePicturesFolder)
{
    TempDir folder;
    const cv::Vec3b colour(30, 120, 220);
    writeImageFile(folder.file("solid.png"), cv::Mat(150, 200, CV_8UC3, cv::Scalar(colour[0], colour[1], colour[2])));

    ProgramSession session(1920, 1040, TempHome::Pictures);
    ASSERT_FALSE(session.start({folder.file("solid.png")}).empty());
    session.key("ctrl+c");
    const std::string pasted = "Pelmox_Paste_Event_Photo.png";
    EXPECT_TRUE(session.pressUntil("ctrl+v", [&] { return session.title().rfind(pasted + " [", 0) == 0; }))
        << session.title();
    const cv::Mat file = cv::imread((session.home().path() / "Pictures" / pasted).string(), cv::IMREAD_UNCHANGED);
    EXPECT_EQ(file.size(), titleSize(session.title()));
    EXPECT_GT(file.cols, 200) << "the picture as drawn on screen, larger than the file";
    EXPECT_TRUE(solid(file, colour));
}

TEST(EndToEnd, DeleteAnsweredYesRemovesTheFileAndShowsTheNext)
{
    TempDir folder;
    writeImageFile(folder.file("1.png"), cv::Mat(24, 32, CV_8UC3, cv::Scalar(0, 0, 200)));
    writeImageFile(folder.file("2.png"), cv::Mat(24, 32, CV_8UC3, cv::Scalar(0, 200, 0)));

    ProgramSession session;
    ASSERT_FALSE(session.start({folder.file("1.png")}).empty());
    session.key("Delete");
    const std::string question = session.waitForWindow("Warning");
    ASSERT_FALSE(question.empty());
    // "Yes" stands left of "No" at the right end of the dialog's button row. A click that
    // comes before the dialog has laid out its buttons finds none, so it is repeated until
    // the dialog goes.
    EXPECT_TRUE(session.clickUntilGone("Warning", {244, 73}));

    const std::string next = std::string("2.png [32 x 24px]") + appTitle;
    EXPECT_EQ(session.waitForTitle(next), next);
    EXPECT_FALSE(std::filesystem::exists(folder.file("1.png")));
    EXPECT_TRUE(std::filesystem::exists(folder.file("2.png")));
    EXPECT_EQ(session.waitForColourAt(ProgramSession::pictureCentre(), {0, 200, 0}), cv::Vec3b(0, 200, 0));
}

TEST(EndToEnd, SaveOfAPastedPictureWithoutAFileAsksForANameAndLeavesTheOldFile)
{
    TempDir folder;
    const cv::Vec3b colour(10, 90, 250);
    writeImageFile(folder.file("solid.png"), cv::Mat(150, 200, CV_8UC3, cv::Scalar(colour[0], colour[1], colour[2])));
    const std::string before = readFileBytes(folder.file("solid.png"));

    // No Pictures folder, and none can be made: the pasted picture cannot be stored and has no
    // file.
    ProgramSession session(1920, 1040, TempHome::FilesForFolders);
    ASSERT_FALSE(session.start({folder.file("solid.png")}).empty());
    session.key("ctrl+c");
    ASSERT_TRUE(session.pressUntil("ctrl+v", [&] { return session.title().rfind(" [", 0) == 0; })) << session.title();
    const cv::Size pastedSize = titleSize(session.title());

    std::string chooser;
    ASSERT_TRUE(session.pressUntil("ctrl+s", [&] {
        chooser = session.xdotool({"search", "--onlyvisible", "--name", "^Save Image$"});
        return !chooser.empty();
    }));
    // FLTK's chooser opens in the home folder, with nothing in view and no chooser used
    // before, its name field holding that folder: the name goes after it, as a person types it.
    session.xdotool({"windowfocus", "--sync", chooser});
    session.xdotool({"key", "End"});
    session.xdotool({"type", "pasted"});
    session.xdotool({"key", "Return"});

    const std::string saved = (session.home().path() / "pasted.png").string();
    EXPECT_TRUE(eventually([&] { return solid(cv::imread(saved, cv::IMREAD_UNCHANGED), colour); }));
    EXPECT_EQ(cv::imread(saved, cv::IMREAD_UNCHANGED).size(), pastedSize);
    EXPECT_EQ(readFileBytes(folder.file("solid.png")), before);
}

// A file dragged from a file manager: a drag source offers it by XDND as a text/uri-list, and
// lets go over the picture, after the pointer has come back to the window from the drag's
// grab. Each of two drops in a row opens its file, a name with a space too.
TEST(EndToEnd, FilesDraggedFromAFileManagerOpenOneAfterTheOther)
{
    TempDir folder;
    writeImageFile(folder.file("first.png"), cv::Mat(30, 40, CV_8UC3, cv::Scalar(0, 0, 200)));
    writeImageFile(folder.file("beach.png"), cv::Mat(60, 80, CV_8UC3, cv::Scalar(0, 200, 0)));
    writeImageFile(folder.file("sea view.png"), cv::Mat(90, 120, CV_8UC3, cv::Scalar(200, 0, 0)));

    ProgramSession session;
    ASSERT_FALSE(session.start({folder.file("first.png")}).empty());
    ASSERT_EQ(session.waitForTitle(std::string("first.png [40 x 30px]") + appTitle),
              std::string("first.png [40 x 30px]") + appTitle);

    const struct {
        const char* name;
        const char* title;
        cv::Vec3b colour;
    } drops[] = {
        {"beach.png", "beach.png [80 x 60px]", {0, 200, 0}},
        {"sea view.png", "sea view.png [120 x 90px]", {200, 0, 0}},
    };
    for (const auto& drop : drops) {
        SCOPED_TRACE(drop.name);
        ASSERT_EQ(session.dropFiles({folder.file(drop.name)}, ProgramSession::pictureCentre()), "dropped");
        EXPECT_EQ(session.waitForTitle(drop.title + std::string(appTitle)), drop.title + std::string(appTitle));
        EXPECT_EQ(session.waitForColourAt(ProgramSession::pictureCentre(), drop.colour), drop.colour);
    }
}
