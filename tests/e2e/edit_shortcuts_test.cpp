#include "support/fixtures.h"
#include "support/program_session.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <string>
#include <thread>

using namespace PmxTest;

namespace {

// The colour at the middle of the picture area, which lies at the middle of the window's
// client area above the status row.
cv::Vec3b pictureCentre(const cv::Mat& screen)
{
    return screen.at<cv::Vec3b>(20 + (520 - 45) / 2, 1 + 480);
}

// Waits until the middle of the picture shows colour; the colour last seen.
cv::Vec3b waitForCentre(const ProgramSession& session, const cv::Vec3b& colour)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    cv::Vec3b seen = pictureCentre(session.screenshot());
    while (seen != colour && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        seen = pictureCentre(session.screenshot());
    }
    return seen;
}

std::string titleFor(const cv::Size& size)
{
    return "photo.png [" + std::to_string(size.width) + " x " + std::to_string(size.height) +
           "px] - Pelmox Photo Viewer (1.5.2)";
}

cv::Mat readBack(const std::string& path)
{
    return cv::imread(path, cv::IMREAD_UNCHANGED);
}

} // namespace

TEST(EndToEnd, TheRotationShortcutsTurnThePictureAndWriteItOverItsFile)
{
    TempDir folder;
    const std::string file = folder.file("photo.png");
    const cv::Mat photo = makeGradient(32, 24, CV_8UC3);
    writeImageFile(file, photo);

    ProgramSession session;
    ASSERT_FALSE(session.start({file}).empty());
    session.key("ctrl+period");
    EXPECT_EQ(session.waitForTitle(titleFor({24, 32})), titleFor({24, 32}));
    cv::Mat clockwise;
    cv::rotate(photo, clockwise, cv::ROTATE_90_CLOCKWISE);
    EXPECT_TRUE(sameImage(readBack(file), clockwise));

    session.key("ctrl+comma");
    EXPECT_EQ(session.waitForTitle(titleFor({32, 24})), titleFor({32, 24}));
    EXPECT_TRUE(sameImage(readBack(file), photo)) << "turned back";

    session.key("alt+F4");
    EXPECT_EQ(session.waitForExit(), 0);
}

TEST(EndToEnd, InvertAndGreyShortcutsThenSave)
{
    TempDir folder;
    const std::string file = folder.file("photo.png");
    writeImageFile(file, cv::Mat(24, 32, CV_8UC3, cv::Scalar(0, 0, 200)));

    ProgramSession session;
    ASSERT_FALSE(session.start({file}).empty());
    EXPECT_EQ(waitForCentre(session, {0, 0, 200}), cv::Vec3b(0, 0, 200));
    session.key("alt+i");
    EXPECT_EQ(waitForCentre(session, {255, 255, 55}), cv::Vec3b(255, 255, 55));
    session.key("alt+g");
    // 0.299 x 55 + 0.587 x 255 + 0.114 x 255, rounded.
    EXPECT_EQ(waitForCentre(session, {195, 195, 195}), cv::Vec3b(195, 195, 195));
    session.key("ctrl+s");

    // The quarter turn writes the whole edited picture over the file.
    session.key("ctrl+period");
    EXPECT_EQ(session.waitForTitle(titleFor({24, 32})), titleFor({24, 32}));
    EXPECT_TRUE(sameImage(readBack(file), cv::Mat(32, 24, CV_8UC1, cv::Scalar(195))));

    session.key("alt+F4");
    EXPECT_EQ(session.waitForExit(), 0);
}
