/*
 * Tests the viewer's image arithmetic and blend commands: each test opens a picture in the
 * ViewerWithPictures fixture, answers the file chooser and the value dialog ahead of time through
 * ChooserAnswers and DialogAnswers, calls the command callback directly, and then checks the shown
 * picture, the working image and the status message. Add, subtract, multiply and divide combine
 * the working image with a chosen file of the same size and kind and stretch the result to the
 * full range. Blend lays the smaller of the two pictures over the larger at one of five positions
 * and leaves the working image as it was. A refused command must leave the picture unchanged.
 */
#include "support/chooser_answers.h"
#include "support/dialog_answers.h"
#include "support/status_messages.h"
#include "support/viewer_pictures.h"

#include "toolkit/image_box.h"
#include "viewer/commands.h"
#include "toolkit/image_file.h"
#include "viewer/settings_store.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <fstream>
#include <functional>
#include <string>

using namespace Pmx;
using namespace PmxTest;

namespace {

// Stretched linearly so its extremes over all channels become 0 and the top of the range.
cv::Mat fullRange(const cv::Mat& image)
{
    // Reshaping to one channel lets minMaxLoc, which takes single-channel input, find the extremes
    // over all channels together.
    double lowest = 0.0;
    double highest = 0.0;
    cv::minMaxLoc(image.reshape(1), &lowest, &highest);
    const double top = image.depth() == CV_32F ? 1.0 : 255.0;
    // A flat image gets scale 0, so every sample becomes 0 instead of dividing by zero. For 8-bit
    // samples from 10 to 60 the scale is 255/50 = 5.1 and the offset is -51, so 10 maps to 0 and
    // 60 to 255.
    const double scale = highest > lowest ? top / (highest - lowest) : 0.0;
    cv::Mat stretched;
    // Type -1 keeps the input's type, so integer results saturate at the ends of their range.
    image.convertTo(stretched, -1, scale, -lowest * scale);
    return stretched;
}

// Equal, but for the last bit of floating-point samples, which the library's vector code
// may round otherwise.
bool nearlySame(const cv::Mat& a, const cv::Mat& b)
{
    // Images that are not 32-bit float must match exactly.
    if (a.depth() != CV_32F)
        return sameImage(a, b);
    // NORM_INF is the largest absolute difference over every sample.
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) <= 1e-6;
}

using MathCommands = ViewerWithPictures;

} // namespace

TEST_F(MathCommands, CombineTheWorkingImageWithAFileOfItsSizeAndStretchTheResult)
{
    using Operation = std::function<cv::Mat(const cv::Mat&, const cv::Mat&)>;
    // Each entry pairs a callback with the OpenCV arithmetic it must match and the status text it
    // shows on success.
    const struct {
        Fl_Callback* command;
        Operation expected;
        const char* done;
    } operations[] = {
        {cbAddImage, [](const cv::Mat& a, const cv::Mat& b) { return cv::Mat(a + b); }, "Opened image has been added!"},
        {cbSubtractImage, [](const cv::Mat& a, const cv::Mat& b) { return cv::Mat(a - b); }, "Subtracted!"},
        {cbMultiplyImage, [](const cv::Mat& a, const cv::Mat& b) { return cv::Mat(a.mul(b)); }, "Multiplied!"},
        {cbDivideImage, [](const cv::Mat& a, const cv::Mat& b) { return cv::Mat(a / b); }, "Divided!"},
    };
    for (const ImageKind& kind : imageKinds(30, 20)) {
        // The second file: the same kind turned upside down, so every pixel meets another.
        cv::Mat other;
        // Flipping around the x axis pairs row r with row 19 - r. With 20 rows there is no middle
        // row, so no pixel is combined with itself.
        cv::flip(kind.stored, other, 0);
        const std::string otherFile = dir.file("other-" + kind.name);
        writeImageFile(otherFile, other);
        for (const auto& operation : operations) {
            SCOPED_TRACE(kind.name + " " + operation.done);
            open(kind.name, kind.stored);
            const cv::Mat working = viewer.workingImage;
            const cv::Mat opened = readPicture(otherFile);
            // The expectation uses the file as readPicture reads it back, so any change made by
            // writing and reading it is included. Integer sums saturate before the stretch, so 200
            // + 100 counts as 255.
            const cv::Mat expected = fullRange(operation.expected(working, opened));
            const ChooserAnswers file({otherFile});
            operation.command(nullptr, &viewer);
            ASSERT_EQ(file.seen().size(), 1u);
            EXPECT_EQ(file.seen()[0].title, "Open File");
            EXPECT_EQ(file.seen()[0].filter,
                      "All Supported Formats\t*.{jpg,jpeg,jpe,jp2,png,bmp,dib,tif,tiff,pgm,pbm,ppm,ras,sr,webp,dcm,dicom}");
            EXPECT_TRUE(nearlySame(shown(), expected));
            EXPECT_TRUE(nearlySame(viewer.workingImage, expected));
            EXPECT_EQ(shownMessage(*viewer.statusBar), (Message{operation.done, 10}));
        }
    }
}

TEST_F(MathCommands, RefuseAFileOfAnotherSizeKindOrNoneAndChangeNothing)
{
    open("photo.png", makeGradient(30, 20, CV_8UC3));
    const cv::Mat before = shown();
    writeImageFile(dir.file("larger.png"), makeGradient(31, 20, CV_8UC3));
    writeImageFile(dir.file("grey.png"), makeGradient(30, 20, CV_8UC1));
    writeImageFile(dir.file("float.tiff"), makeGradient(30, 20, CV_32FC3));
    // The file has a picture extension but holds text. Like the missing file below, it is reported
    // with the size message.
    std::ofstream(dir.file("notes.png")) << "no picture";
    const std::string size = " Opened image must have the same size.";
    const std::string kind = " Opened image must have the same channels and depth.";
    const struct {
        Fl_Callback* command;
        std::string file;
        std::string message;
    } cases[] = {
        {cbAddImage, dir.file("larger.png"), "Couldn't add!" + size},
        {cbSubtractImage, dir.file("notes.png"), "Couldn't subtract!" + size},
        {cbMultiplyImage, dir.file("missing.png"), "Couldn't multiplied!" + size},
        {cbDivideImage, dir.file("grey.png"), "Couldn't divide!" + kind},
        {cbAddImage, dir.file("float.tiff"), "Couldn't add!" + kind},
    };
    // The same picture stays open through every case, so each refusal is compared with the one
    // before image.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const ChooserAnswers file({c.file});
        c.command(nullptr, &viewer);
        EXPECT_EQ(shownMessage(*viewer.statusBar), (Message{c.message, 10}));
        EXPECT_TRUE(sameImage(shown(), before));
        EXPECT_TRUE(sameImage(viewer.workingImage, before));
    }
    // An empty answer is a cancelled chooser, and it must post no message at all.
    const ChooserAnswers cancel({""});
    const PostedMessages posted(*viewer.statusBar);
    cbAddImage(nullptr, &viewer);
    EXPECT_TRUE(posted.list().empty());
}

TEST_F(MathCommands, SubtractingTheOwnFileGivesBlackAndDivisionByZeroGivesZero)
{
    open("photo.png", makeGradient(30, 20, CV_8UC3));
    {
        const ChooserAnswers file({dir.file("photo.png")});
        cbSubtractImage(nullptr, &viewer);
    }
    // The difference is zero everywhere, and fullRange keeps a flat image at zero, so the picture
    // shows black.
    EXPECT_EQ(cv::countNonZero(shown().reshape(1)), 0);

    cv::Mat halves(20, 30, CV_32FC1, cv::Scalar(0.5f));
    cv::Mat divisor(20, 30, CV_32FC1, cv::Scalar(0.25f));
    // Where the divisor is 0, OpenCV division gives 0. Elsewhere 0.5 / 0.25 = 2, and stretching
    // the range 0..2 maps 2 to 1.0.
    divisor.colRange(0, 10).setTo(0.0f);
    open("halves.tiff", halves);
    writeImageFile(dir.file("divisor.tiff"), divisor);
    const ChooserAnswers file({dir.file("divisor.tiff")});
    cbDivideImage(nullptr, &viewer);
    const cv::Mat divided = shown();
    EXPECT_EQ(divided.at<float>(5, 5), 0.0f);
    EXPECT_EQ(divided.at<float>(5, 25), 1.0f);
}

TEST_F(MathCommands, BlendLaysTheSmallerPictureOverTheLargerAtThePosition)
{
    // Mixed at alpha 0.5, the two colours meet at 100 in every channel: (200+0)/2, (100+100)/2 and
    // (0+200)/2.
    const cv::Scalar base(200, 100, 0);
    const cv::Scalar overlay(0, 100, 200);
    const struct {
        const char* name;
        cv::Size working;
        cv::Size opened;
        double position;
        cv::Rect region;  // in the result, where the smaller picture lies
        bool openedIsBase;
    } cases[] = {
        {"top left", {40, 30}, {10, 8}, 0, {1, 1, 10, 8}, false},
        {"bottom left", {40, 30}, {10, 8}, 1, {1, 21, 10, 8}, false},
        {"bottom right", {40, 30}, {10, 8}, 2, {29, 21, 10, 8}, false},
        {"top right", {40, 30}, {10, 8}, 3, {29, 1, 10, 8}, false},
        {"centre", {40, 30}, {10, 8}, 4, {15, 11, 10, 8}, false},
        {"1.7 is bottom left", {40, 30}, {10, 8}, 1.7, {1, 21, 10, 8}, false},
        {"a larger file is the base", {10, 8}, {41, 30}, 2, {30, 21, 10, 8}, true},
        {"the same size covers it whole", {40, 30}, {40, 30}, 0, {0, 0, 40, 30}, true},
    };
    // Positions 0 to 4 are top left, bottom left, bottom right, top right and centre, with corners
    // one pixel from the edges. For bottom right, 40 - 10 - 1 = 29 and 30 - 8 - 1 = 21. For
    // centre, (40 - 10) / 2 = 15 and (30 - 8) / 2 = 11. The position 1.7 lands as 1. A 41-wide
    // base gives 41 - 10 - 1 = 30, and equal sizes take no margin.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The colours swap with openedIsBase, so the base colour always belongs to the larger
        // picture.
        open("working.png", cv::Mat(c.working, CV_8UC3, c.openedIsBase ? overlay : base));
        const cv::Mat working = viewer.workingImage;
        // A region of interest is set so the test can check that blending leaves it as it was.
        viewer.picture()->roi = cv::Rect(2, 2, 5, 5);
        writeImageFile(dir.file("opened.png"), cv::Mat(c.opened, CV_8UC3, c.openedIsBase ? base : overlay));
        const ChooserAnswers file({dir.file("opened.png")});
        // The dialog values are alpha first, then position.
        const DialogAnswers values({0.5, c.position});
        cbBlendImage(nullptr, &viewer);

        const cv::Mat blended = shown();
        ASSERT_EQ(blended.size(), c.openedIsBase ? c.opened : c.working);
        cv::Mat expected(blended.size(), CV_8UC3, base);
        expected(c.region).setTo(cv::Scalar(100, 100, 100));
        EXPECT_TRUE(sameImage(blended, expected));
        EXPECT_EQ(shownMessage(*viewer.statusBar), (Message{"Blended!", 5}));
        EXPECT_TRUE(sameImage(viewer.workingImage, working)) << "the working image stays";
        EXPECT_EQ(viewer.picture()->roi, cv::Rect(2, 2, 5, 5));
    }
}

TEST_F(MathCommands, BlendWeighsASmallerPictureOfEachKindIntoTheShownOne)
{
    for (const ImageKind& kind : imageKinds(30, 20)) {
        SCOPED_TRACE(kind.name);
        cv::Mat small;
        // Flipping the corner crop on both axes makes its content differ from the area it is laid
        // over.
        cv::flip(kind.stored(cv::Rect(0, 0, 10, 8)), small, -1);
        const std::string smallFile = dir.file("small-" + kind.name);
        writeImageFile(smallFile, small);
        open(kind.name, kind.stored);
        const cv::Mat working = viewer.workingImage;
        // Bottom right: one pixel from the right and bottom edges, weighted 0.3 against 0.7.
        cv::Mat expected = working.clone();
        // Bottom right of 30 by 20 for a 10 by 8 picture is 30 - 10 - 1 = 19 and 20 - 8 - 1 = 11.
        cv::Mat region = expected(cv::Rect(19, 11, 10, 8));
        // The opened picture weighs alpha, 0.3, and the base weighs the rest, 0.7.
        cv::addWeighted(region, 0.7, readPicture(smallFile), 0.3, 0.0, region);

        const ChooserAnswers file({smallFile});
        const DialogAnswers values({0.3, 2});
        cbBlendImage(nullptr, &viewer);
        EXPECT_TRUE(nearlySame(shown(), expected));
        EXPECT_TRUE(sameImage(viewer.workingImage, working));
        EXPECT_EQ(shownMessage(*viewer.statusBar), (Message{"Blended!", 5}));
    }
}

TEST_F(MathCommands, BlendRemembersItsValuesWithinTheirRanges)
{
    open("working.png", makeGradient(40, 30, CV_8UC3));
    writeImageFile(dir.file("small.png"), makeGradient(10, 8, CV_8UC3));
    // The helper returns the values the dialog started with, which come from the last accepted
    // blend.
    const auto blend = [&](const std::vector<double>& values, bool accept) {
        const ChooserAnswers file({dir.file("small.png")});
        const DialogAnswers answers(values, accept);
        cbBlendImage(nullptr, &viewer);
        EXPECT_EQ(answers.seen().at(0).title, "Specify blending Alpha and overlapped position!");
        return answers.seen().at(0).startValues;
    };
    // The first blend starts from alpha 0.5 and position 4.
    EXPECT_EQ(blend({0.3, 2}, true), (std::vector<double>{0.5, 4}));
    EXPECT_EQ(blend({0.9, 1}, false), (std::vector<double>{0.3, 2}));
    EXPECT_EQ(blend({}, false), (std::vector<double>{0.3, 2})) << "a cancelled dialog stores nothing";

    // Values out of range in the store come into the dialog clamped.
    settingsStore.preferences().set("BlendImageAlpha", 7.5);
    settingsStore.preferences().set("BlendImagePosition", -3.0);
    // Alpha 7.5 is clamped to 1, and position -3 is clamped to 0.
    EXPECT_EQ(blend({}, false), (std::vector<double>{1, 0}));
    settingsStore.preferences().set("BlendImageAlpha", "not a number");
    settingsStore.preferences().set("BlendImagePosition", 2.5);
    // An alpha that cannot be read starts at 0, and the position 2.5 starts as 2.5, not rounded.
    EXPECT_EQ(blend({0.2, 3}, true), (std::vector<double>{0, 2.5}));

    session.close();
    // Accepted values reach the settings file as "Key:value" entries once the session closes.
    const std::string settings = readFileBytes(session.settingsFile());
    EXPECT_NE(settings.find("BlendImageAlpha:0.2"), std::string::npos) << settings;
    EXPECT_NE(settings.find("BlendImagePosition:3"), std::string::npos) << settings;
}

TEST_F(MathCommands, BlendRefusesWhatItCannotLayOverAndChangesNothing)
{
    open("working.png", makeGradient(40, 30, CV_8UC3));
    const cv::Mat before = shown();
    // This picture is as wide as the working one. In a corner it would need 42 columns with the
    // margin, while at the centre its offset is (40 - 40) / 2 = 0.
    writeImageFile(dir.file("flat.png"), makeGradient(40, 10, CV_8UC3));
    writeImageFile(dir.file("float.tiff"), makeGradient(10, 8, CV_32FC3));
    std::ofstream(dir.file("notes.txt")) << "text";
    // Only the GIF signature is written, so the file fails to read rather than being refused by
    // format.
    std::ofstream(dir.file("anim.gif")) << "GIF89a";
    const struct {
        std::string file;
        double position;
        std::string message;
    } cases[] = {
        {dir.file("notes.txt"), 4, "This format is not supported yet!"},
        {dir.file("anim.gif"), 4, "Couldn't read the selected file!"},
        {dir.file("float.tiff"), 4, "Couldn't blend! Opened image must have the same depth."},
        // As wide as the picture: it fits in the middle only.
        {dir.file("flat.png"), 0, "Couldn't blend! The smaller image doesn't fit at this position."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const ChooserAnswers file({c.file});
        const DialogAnswers values({0.5, c.position});
        cbBlendImage(nullptr, &viewer);
        EXPECT_EQ(shownMessage(*viewer.statusBar), (Message{c.message, 10}));
        EXPECT_TRUE(sameImage(shown(), before));
    }
    // The picture that was refused in a corner blends at the centre.
    const ChooserAnswers file({dir.file("flat.png")});
    const DialogAnswers centre({0.5, 4});
    cbBlendImage(nullptr, &viewer);
    EXPECT_EQ(shownMessage(*viewer.statusBar), (Message{"Blended!", 5}));
}

TEST_F(MathCommands, DoNothingWithoutAPicture)
{
    const ChooserAnswers file({dir.file("any.png")});
    // Each command is called once on a viewer with no picture and once with null data. The chooser
    // must never be asked.
    for (Fl_Callback* command : {cbAddImage, cbSubtractImage, cbMultiplyImage, cbDivideImage, cbBlendImage}) {
        command(nullptr, &viewer);
        command(nullptr, nullptr);
    }
    EXPECT_TRUE(file.seen().empty());
}
