#include "support/fixtures.h"
#include "support/program_session.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

using namespace PmxTest;

namespace {

// On the menu bar, right of its menus, while the bars are shown; on the picture once they
// are hidden, in full screen and in clean view alike.
const cv::Point onTheMenuBar(1 + 480, 20 + 10);
const cv::Vec3b barColour(89, 84, 74);
const cv::Vec3b red(0, 0, 200);
const cv::Vec3b green(0, 200, 0);

std::string titleFor(const std::string& name)
{
    return name + " [32 x 24px] - Pelmox Photo Viewer (1.5.2)";
}

// A window mode and the key that turns it on and off.
struct Mode {
    const char* name;
    const char* key;
};

void PrintTo(const Mode& mode, std::ostream* out)
{
    *out << mode.key;
}

class WindowModes : public testing::TestWithParam<Mode> {};

} // namespace

TEST_P(WindowModes, HideTheBarsButNotTheirKeys)
{
    TempDir folder;
    writeImageFile(folder.file("1.png"), cv::Mat(24, 32, CV_8UC3, cv::Scalar(red[0], red[1], red[2])));
    writeImageFile(folder.file("2.png"), cv::Mat(24, 32, CV_8UC3, cv::Scalar(green[0], green[1], green[2])));
    ProgramSession session;
    ASSERT_FALSE(session.start({folder.file("1.png")}).empty());
    EXPECT_EQ(session.waitForTitle(titleFor("1.png")), titleFor("1.png"));
    EXPECT_EQ(session.waitForColourAt(onTheMenuBar, barColour), barColour);

    session.key(GetParam().key);
    EXPECT_EQ(session.waitForColourAt(onTheMenuBar, red), red) << "the bars have gone";
    ASSERT_FALSE(session.lookUpWindow().empty());

    // A window that fills the screen has no title: the screen tells.
    session.key("Left");
    EXPECT_EQ(session.waitForColourAt(onTheMenuBar, green), green);

    session.key(GetParam().key);
    EXPECT_EQ(session.waitForColourAt(onTheMenuBar, barColour), barColour) << "the bars are back";
    ASSERT_FALSE(session.lookUpWindow().empty());
    EXPECT_EQ(session.waitForTitle(titleFor("2.png")), titleFor("2.png"));
    EXPECT_EQ(session.waitForColourAt(ProgramSession::pictureCentre(), green), green);
}

INSTANTIATE_TEST_SUITE_P(Keys, WindowModes, testing::Values(Mode{"Fullscreen", "ctrl+F11"}, Mode{"CleanView", "ctrl+F9"}),
                         [](const testing::TestParamInfo<Mode>& mode) { return std::string(mode.param.name); });
