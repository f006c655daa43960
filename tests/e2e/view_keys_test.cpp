#include "support/fixtures.h"
#include "support/program_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

using namespace PmxTest;

namespace {

// The window sits 20 pixels down at the screen's left edge: a 25-high menu bar and a margin
// of 1 above the picture area, a margin of 1 and the 45-high status row below, 960 x 520 in all.
constexpr int windowTop = 20;
constexpr int middleRow = windowTop + 26 + (520 - 26 - 46) / 2;
const cv::Vec3b red(0, 0, 220);

// The first and last column of the middle row that show the red picture; (-1, -1) for none.
std::pair<int, int> redColumns(const cv::Mat& screen)
{
    int first = -1, last = -1;
    for (int x = 0; x < 960; ++x)
        if (screen.at<cv::Vec3b>(middleRow, x) == red) {
            if (first < 0)
                first = x;
            last = x;
        }
    return {first, last};
}

// Waits until the screen shows what `holds` looks for; the last screenshot.
cv::Mat waitForScreen(const ProgramSession& session, const std::function<bool(const cv::Mat&)>& holds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    cv::Mat screen = session.screenshot();
    while (!holds(screen) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        screen = session.screenshot();
    }
    return screen;
}

class ViewKeys : public testing::Test {
protected:
    void SetUp() override
    {
        writeImageFile(folder.file("red.png"), cv::Mat(24, 32, CV_8UC3, cv::Scalar(red[0], red[1], red[2])));
        ASSERT_FALSE(session.start({folder.file("red.png")}).empty());
        fitted = redColumns(waitForScreen(session, [](const cv::Mat& s) { return redColumns(s).first >= 0; }));
        // The picture fills the box's height: 448 high, 597 wide, centred in 960.
        EXPECT_NEAR(fitted.first, (960 - 597) / 2, 1);
    }

    TempDir folder;
    ProgramSession session;
    std::pair<int, int> fitted;
};

} // namespace

TEST_F(ViewKeys, CtrlAShowsTheAdjustmentsPanelBesideThePictureAndHidesIt)
{
    const std::pair<int, int> alone = fitted;
    session.key("ctrl+a");
    const cv::Mat withPanel = waitForScreen(session, [&](const cv::Mat& s) { return redColumns(s) != alone; });
    const std::pair<int, int> beside = redColumns(withPanel);
    EXPECT_LT(beside.second, 660) << "the picture keeps left of the 300-wide panel";
    EXPECT_EQ(withPanel.at<cv::Vec3b>(middleRow, 662), cv::Vec3b(69, 64, 54)) << "the panel's colour";

    session.key("ctrl+a");
    const cv::Mat without = waitForScreen(session, [&](const cv::Mat& s) { return redColumns(s) == alone; });
    EXPECT_EQ(redColumns(without), alone);
}

TEST_F(ViewKeys, ZoomKeysZoomInOutAndBackToOne)
{
    session.key("ctrl+Page_Up");
    cv::Mat screen = waitForScreen(session, [&](const cv::Mat& s) { return redColumns(s) != fitted; });
    const std::pair<int, int> zoomed = redColumns(screen);
    EXPECT_NEAR(zoomed.first, (960 - 672) / 2, 1) << "1.125 times as large, still centred";

    session.key("ctrl+Page_Down");
    screen = waitForScreen(session, [&](const cv::Mat& s) { return redColumns(s) != zoomed; });
    EXPECT_NEAR(redColumns(screen).first, fitted.first, 1);

    session.key("ctrl+Page_Up");
    session.key("ctrl+Page_Up");
    waitForScreen(session, [&](const cv::Mat& s) { return redColumns(s).first < zoomed.first; });
    session.key("ctrl+0");
    screen = waitForScreen(session, [&](const cv::Mat& s) { return redColumns(s) == fitted; });
    EXPECT_EQ(redColumns(screen), fitted);
    EXPECT_EQ(session.title(), "red.png [32 x 24px] - Pelmox Photo Viewer (1.5.2)");
}
