/*
 * Steps the viewer through a folder of three solid-colour pictures of one size with the arrow
 * keys, checking the title and the colour at the picture's centre after each step. It then ends
 * the program with Alt+F4 and checks the settings file and the program's printed output.
 */
#include "support/fixtures.h"
#include "support/program_session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace PmxTest;

namespace {

const cv::Point pictureCentre = ProgramSession::pictureCentre();

// Every picture here is 32 x 24, so only the name changes.
std::string titleFor(const std::string& name)
{
    return name + " [32 x 24px] - Pelmox Photo Viewer (1.5.2)";
}

} // namespace

TEST(EndToEnd, StepsThroughTheFolderWithTheArrowKeysAndStoresTheSettingsOnAltF4)
{
    TempDir folder;
    const std::vector<std::pair<std::string, cv::Vec3b>> photos = {
        {"1.png", {0, 0, 200}}, {"2.png", {0, 200, 0}}, {"3.png", {200, 0, 0}}};
    for (const auto& [name, colour] : photos)
        writeImageFile(folder.file(name), cv::Mat(24, 32, CV_8UC3, cv::Scalar(colour[0], colour[1], colour[2])));

    ProgramSession session;
    ASSERT_FALSE(session.start({folder.file("1.png")}).empty());
    EXPECT_EQ(session.waitForTitle(titleFor("1.png")), titleFor("1.png"));
    EXPECT_EQ(session.waitForColourAt(pictureCentre, photos[0].second), photos[0].second);

    // Left goes forward, wrapping round at the end; Right goes back.
    for (const size_t expected : {1, 2, 0}) {
        session.key("Left");
        EXPECT_EQ(session.waitForTitle(titleFor(photos[expected].first)), titleFor(photos[expected].first));
        EXPECT_EQ(session.waitForColourAt(pictureCentre, photos[expected].second), photos[expected].second);
    }
    // From 1.png, Right wraps back to 3.png, which becomes the recent file stored at exit.
    session.key("Right");
    EXPECT_EQ(session.waitForTitle(titleFor("3.png")), titleFor("3.png"));

    session.key("alt+F4");
    EXPECT_EQ(session.waitForExit(), 0);
    const std::string settings = readFileBytes(session.settingsFile());
    EXPECT_NE(settings.find("Recent_File:" + folder.file("3.png")), std::string::npos) << settings;
    EXPECT_NE(settings.find("Width:960"), std::string::npos) << settings;
    // Type 16 and depth 0 are OpenCV's CV_8UC3 and CV_8U, matching the pictures written.
    EXPECT_NE(session.output().find("channels: 3\ntype: 16\ndepth: 0\n"), std::string::npos);
}
