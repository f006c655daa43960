#include "support/fixtures.h"
#include "support/program_session.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <string>

using namespace PmxTest;

namespace {

const cv::Point pictureCentre = ProgramSession::pictureCentre();

std::string titleFor(const cv::Size& size)
{
    return "photo.png [" + std::to_string(size.width) + " x " + std::to_string(size.height) +
           "px] - Pelmox Photo Viewer (1.5.2)";
}

// Whether the file holds exactly this picture.
bool fileHolds(const std::string& file, const cv::Mat& picture)
{
    return sameImage(cv::imread(file, cv::IMREAD_UNCHANGED), picture);
}

// Inside the question before 8 bits go over a deeper file: "Yes", and "No" to the right of it.
const cv::Point yesToTheLoss(244, 112);
const cv::Point noToTheLoss(341, 112);

bool questionShown(const ProgramSession& session)
{
    return !session.xdotool({"search", "--onlyvisible", "--name", "^Warning$"}).empty();
}

} // namespace

// A key that comes while a command still runs is left out, so each key is pressed until its
// effect shows; the quarter turns and the inversion come round to the same state when a
// press counted twice, so pressing again never goes wrong.
TEST(EndToEnd, TheRotationShortcutsTurnThePictureAndWriteItOverItsFile)
{
    TempDir folder;
    const std::string file = folder.file("photo.png");
    const cv::Mat photo = makeGradient(32, 24, CV_8UC3);
    writeImageFile(file, photo);
    cv::Mat clockwise;
    cv::rotate(photo, clockwise, cv::ROTATE_90_CLOCKWISE);

    ProgramSession session;
    ASSERT_FALSE(session.start({file}).empty());
    EXPECT_TRUE(session.pressUntil("ctrl+period", [&] { return fileHolds(file, clockwise); }));
    EXPECT_EQ(session.waitForTitle(titleFor({24, 32})), titleFor({24, 32}));
    EXPECT_TRUE(session.pressUntil("ctrl+comma", [&] { return fileHolds(file, photo); })) << "turned back";
    EXPECT_EQ(session.waitForTitle(titleFor({32, 24})), titleFor({32, 24}));

    session.key("alt+F4");
    EXPECT_EQ(session.waitForExit(), 0);
}

TEST(EndToEnd, InvertAndGreyShortcutsThenSave)
{
    TempDir folder;
    const std::string file = folder.file("photo.png");
    writeImageFile(file, cv::Mat(24, 32, CV_8UC3, cv::Scalar(0, 0, 200)));
    const cv::Vec3b inverted(255, 255, 55);
    // 0.299 x 55 + 0.587 x 255 + 0.114 x 255, rounded.
    const cv::Mat grey(24, 32, CV_8UC1, cv::Scalar(195));

    ProgramSession session;
    ASSERT_FALSE(session.start({file}).empty());
    EXPECT_EQ(session.waitForColourAt(pictureCentre, {0, 0, 200}), cv::Vec3b(0, 0, 200));
    EXPECT_TRUE(session.pressUntil("alt+i", [&] { return session.waitForColourAt(pictureCentre, inverted, 1.0) == inverted; }));
    EXPECT_TRUE(session.pressUntil("alt+g", [&] {
        return session.waitForColourAt(pictureCentre, {195, 195, 195}, 1.0) == cv::Vec3b(195, 195, 195);
    }));
    EXPECT_TRUE(session.pressUntil("ctrl+s", [&] { return fileHolds(file, grey); }));

    // The quarter turn writes the whole edited picture over the file as well.
    cv::Mat turned;
    cv::rotate(grey, turned, cv::ROTATE_90_CLOCKWISE);
    EXPECT_TRUE(session.pressUntil("ctrl+period", [&] { return fileHolds(file, turned); }));

    session.key("alt+F4");
    EXPECT_EQ(session.waitForExit(), 0);
}

TEST(EndToEnd, ADeepFileKeepsItsDepthUntilAnEditIsWrittenOverItAfterAYes)
{
    TempDir folder;
    const std::string file = folder.file("photo.png");
    // Dark 16-bit samples with a bright corner: shown stretched, black with a white corner.
    cv::Mat photo(24, 32, CV_16UC3, cv::Scalar::all(1311));
    photo(cv::Rect(0, 0, 8, 6)).setTo(cv::Scalar::all(3277));
    writeImageFile(file, photo);
    cv::Mat turned;
    cv::rotate(photo, turned, cv::ROTATE_90_COUNTERCLOCKWISE);
    cv::Mat invertedPicture;
    turned.convertTo(invertedPicture, CV_8U, -255.0 / (3277 - 1311), 255.0 + 1311 * 255.0 / (3277 - 1311));
    const cv::Vec3b white(255, 255, 255);

    ProgramSession session;
    ASSERT_FALSE(session.start({file}).empty());
    EXPECT_TRUE(session.pressUntil("ctrl+comma", [&] { return fileHolds(file, turned); }));
    EXPECT_EQ(session.waitForColourAt(pictureCentre, {0, 0, 0}), cv::Vec3b(0, 0, 0));
    EXPECT_TRUE(session.pressUntil("alt+i", [&] { return session.waitForColourAt(pictureCentre, white, 1.0) == white; }));

    const std::string bytes = readFileBytes(file);
    ASSERT_TRUE(session.pressUntil("ctrl+s", [&] { return questionShown(session); }));
    EXPECT_TRUE(session.clickUntilGone("Warning", noToTheLoss));
    EXPECT_EQ(readFileBytes(file), bytes);
    ASSERT_TRUE(session.pressUntil("ctrl+s", [&] { return questionShown(session); }));
    EXPECT_TRUE(session.clickUntilGone("Warning", yesToTheLoss));
    EXPECT_TRUE(eventually([&] { return fileHolds(file, invertedPicture); }));

    session.key("alt+F4");
    EXPECT_EQ(session.waitForExit(), 0);
}
