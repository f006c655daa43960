/*
 * Checks the viewer's colour commands against results built here with OpenCV from the picture as
 * opened: invert, the three conversions and normalize. Each same-size edit must leave the shown
 * picture and the working image equal to the expected result, the region untouched and a set
 * status message. The batch cases script the folder chooser and the size dialog in advance, then
 * read back what the job wrote. Their fixture keeps one source file's bytes from SetUp and
 * compares them in TearDown, so each batch case also proves that source file is not rewritten.
 */
#include "support/chooser_answers.h"
#include "support/dialog_answers.h"
#include "support/status_messages.h"
#include "support/viewer_pictures.h"

#include "toolkit/image_box.h"
#include "viewer/commands.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

using namespace Pmx;
using namespace PmxTest;
namespace fs = std::filesystem;

namespace {

// Float pictures are taken to run from 0 to 1 and all others from 0 to 255; invert and normalize
// use this to pick the top of the range.
bool isFloat(const cv::Mat& image)
{
    return image.depth() == CV_32F;
}

// The sub-folders of folder.
std::vector<fs::path> subFolders(const fs::path& folder)
{
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_directory())
            found.push_back(entry.path());
    return found;
}

class ColourEdits : public ViewerWithPictures {
protected:
    // A same-size edit: the picture and the working image equal expected, the region as it was.
    void expectEdited(const cv::Mat& expected, const Message& message)
    {
        EXPECT_TRUE(sameImage(shown(), expected));
        EXPECT_TRUE(sameImage(viewer.workingImage, expected));
        // The region must stay the whole 30 by 20 picture every case here works on, so an edit
        // that keeps the size must not move or shrink it.
        EXPECT_EQ(viewer.picture()->roi, cv::Rect(0, 0, 30, 20));
        EXPECT_EQ(shownMessage(*viewer.statusBar), message);
    }
};

} // namespace

TEST_F(ColourEdits, InvertTurnsTheColoursRoundAndKeepsAlpha)
{
    forEachKind([&](const std::string&, const cv::Mat& before) {
        const double top = isFloat(before) ? 1.0 : 255.0;
        std::vector<cv::Mat> planes;
        cv::split(before, planes);
        // Only the first three planes are turned round, so a fourth (alpha) plane passes through
        // while a grey picture's single plane is inverted; an 8-bit sample of 200 becomes 55, and
        // a float sample of 0.25 becomes 0.75.
        for (size_t c = 0; c < planes.size() && c < 3; ++c)
            planes[c] = top - planes[c];
        cv::Mat expected;
        cv::merge(planes, expected);
        cbInvert(nullptr, &viewer);
        expectEdited(expected, {"Inverted!", 10});
        // A second invert must give the picture back; the infinity norm allows float rounding up
        // to 1e-6 but no 8-bit difference at all.
        cbInvert(nullptr, &viewer);
        EXPECT_LE(cv::norm(shown(), before, cv::NORM_INF), 1e-6) << "twice gives the picture back";
    });
}

TEST_F(ColourEdits, ConvertToFollowsTheChannelTable)
{
    struct Expectation {
        int code; // -1: not needed
        Message message;
    };
    const struct {
        Fl_Callback* command;
        Expectation byChannels[3]; // 1, 3 and 4 channels
    } commands[] = {
        {cbConvertToGrayscale,
         {{-1, {"No grayscale conversion needed!", 10}},
          {cv::COLOR_BGR2GRAY, {"Converted to grayscale!", 10}},
          {cv::COLOR_BGRA2GRAY, {"Converted to grayscale!", 10}}}},
        {cbConvertToRgb,
         {{cv::COLOR_GRAY2BGR, {"Converted to RGB!", 10}},
          {-1, {"No rgb conversion needed!", 10}},
          {cv::COLOR_BGRA2BGR, {"Converted to RGB!", 10}}}},
        {cbConvertToRgba,
         {{cv::COLOR_GRAY2BGRA, {"Converted to RGBA!", 10}},
          {cv::COLOR_BGR2BGRA, {"Converted to RGBA!", 10}},
          {-1, {"No rgba conversion needed!", 10}}}},
    };
    forEachKind([&](const std::string&, const cv::Mat& before) {
        for (const auto& command : commands) {
            // Each command starts from the file read again, not from the previous command's
            // result, so every row of the table sees the same source.
            ASSERT_TRUE(loadAndWait(viewer, viewer.picture()->path));
            // The index maps 1 channel to 0, 3 to 1 and 4 to 2; a 4-channel picture under
            // cbConvertToRgb, for example, expects COLOR_BGRA2BGR and "Converted to RGB!".
            const Expectation& expectation = command.byChannels[before.channels() == 1 ? 0 : before.channels() - 2];
            cv::Mat expected = before;
            if (expectation.code >= 0)
                cv::cvtColor(before, expected, expectation.code);
            command.command(nullptr, &viewer);
            expectEdited(expected, expectation.message);
        }
    });
}

TEST_F(ColourEdits, ConvertToRefusesWhatTheLibraryCannotConvert)
{
    open("photo.png", makeGradient(30, 20, CV_8UC3));
    // Grey with alpha, and 64-bit samples, as an edit could leave them.
    const cv::Mat greyAlpha = makeGradient(30, 20, CV_8UC2);
    const cv::Mat doubles = makeGradient(30, 20, CV_64FC3);
    const struct {
        cv::Mat image;
        Fl_Callback* command;
        Message message;
    } cases[] = {
        {greyAlpha, cbConvertToGrayscale, {"No grayscale conversion needed!", 10}},
        {greyAlpha, cbConvertToRgb, {"Not supported!", 10}},
        {greyAlpha, cbConvertToRgba, {"Not supported!", 10}},
        {doubles, cbConvertToGrayscale, {"Not supported!", 10}},
        {doubles, cbConvertToRgba, {"Not supported!", 10}},
        {makeGradient(30, 20, CV_8UC(5)), cbConvertToRgb, {"Not supported!", 10}},
    };
    for (const auto& c : cases) {
        // EditShape::Same keeps the 30 by 20 region, so after a refused command the picture must
        // still be exactly the image just applied.
        viewer.applyEdit(c.image, Xom_Image_Viewer::EditShape::Same, "", 1);
        c.command(nullptr, &viewer);
        expectEdited(c.image, c.message);
    }
}

TEST_F(ColourEdits, NormalizeStretchesAllChannelsToTheFullRange)
{
    forEachKind([&](const std::string&, const cv::Mat& before) {
        double lowest = 0.0;
        double highest = 0.0;
        // reshape(1) folds all channels into one, so the minimum and maximum are taken over every
        // channel together and one stretch applies to all; with an 8-bit low of 50 and high of 150
        // the scale is 2.55 and the offset -127.5, sending 50 to 0 and 150 to 255.
        cv::minMaxLoc(before.reshape(1), &lowest, &highest);
        const double top = isFloat(before) ? 1.0 : 255.0;
        cv::Mat expected;
        before.convertTo(expected, -1, top / (highest - lowest), -lowest * top / (highest - lowest));
        cbNormalize(nullptr, &viewer);
        expectEdited(expected, {"Normalized!", 5});
    });
    // A flat picture has a range of zero; the command must then give black rather than divide by
    // it.
    viewer.applyEdit(cv::Mat(20, 30, CV_8UC3, cv::Scalar::all(77)), Xom_Image_Viewer::EditShape::Same, "", 1);
    cbNormalize(nullptr, &viewer);
    expectEdited(cv::Mat(20, 30, CV_8UC3, cv::Scalar::all(0)), {"Normalized!", 5});
}

TEST_F(ColourEdits, DoNothingWithoutAPicture)
{
    // A session of its own that is never given a picture; each command gets that viewer and then
    // no viewer at all, and the viewer must end empty at Ready.
    ViewerSession empty;
    Xom_Image_Viewer& bare = empty.open();
    for (Fl_Callback* command : {cbInvert, cbConvertToGrayscale, cbConvertToRgb, cbConvertToRgba, cbNormalize}) {
        command(nullptr, &bare);
        command(nullptr, nullptr);
    }
    EXPECT_FALSE(bare.hasImage());
    EXPECT_EQ(shownMessage(*bare.statusBar).first, "Ready");
}

// Batch invert and batch resize over a folder of three pictures and a broken file.
class BatchColourCommands : public ViewerWithPictures {
protected:
    void SetUp() override
    {
        for (const char* name : {"a.png", "b.png", "c.png"})
            writeImageFile(dir.file(name), makeGradient(40, 30, CV_8UC3));
        // A text file with a picture's name, which the batch jobs must count as unreadable rather
        // than stop on.
        std::ofstream(dir.file("broken.jpg")) << "not a picture";
        sourceBytes = readFileBytes(dir.file("a.png"));
    }
    // Checked after every case, so a batch job that writes back into its own source files fails
    // the test.
    void TearDown() override { EXPECT_EQ(readFileBytes(dir.file("a.png")), sourceBytes); }

    std::string sourceBytes;
};

TEST_F(BatchColourCommands, BatchInvertWritesANewFolderAndCountsIt)
{
    const ChooserAnswers folder({dir.path().string()});
    const PostedMessages posted(*viewer.statusBar);
    cbBatchInvert(nullptr, &viewer);
    ASSERT_EQ(folder.seen().size(), 1u);
    EXPECT_EQ(folder.seen()[0].title, "Select the images directory!");
    // The job reports on the viewer's status bar from its first text to its last.
    ASSERT_FALSE(posted.list().empty());
    EXPECT_EQ(posted.list().front(), (Message{"Inverting! please wait...", 100000}));
    EXPECT_EQ(posted.list().back(),
              (Message{"3 images have been inverted and saved, 1 could not be read or written!", 30}));
    const auto made = subFolders(dir.path());
    ASSERT_EQ(made.size(), 1u);
    // rfind with a start of 0 is a prefix test: the new folder's name must begin with Inverted-.
    EXPECT_EQ(made[0].filename().string().rfind("Inverted-", 0), 0u);
    const cv::Mat inverted = cv::imread((made[0] / "a.png").string(), cv::IMREAD_UNCHANGED);
    // On 8-bit data the bitwise not equals 255 minus each sample, the same result as the single
    // invert above.
    EXPECT_TRUE(sameImage(inverted, ~cv::imread(dir.file("a.png"), cv::IMREAD_UNCHANGED)));
}

TEST_F(BatchColourCommands, BatchResizeAsksForTheFolderThenTheSize)
{
    const ChooserAnswers folder({dir.path().string()});
    const DialogAnswers size({20, 480}, true, true);
    cbBatchResize(nullptr, &viewer);
    ASSERT_EQ(size.seen().size(), 1u);
    EXPECT_EQ(size.seen()[0].title, "Specify the new image size! (Batch Resize)");
    EXPECT_EQ(size.seen()[0].startValues, (std::vector<double>{640, 480}));
    EXPECT_EQ(size.seen()[0].checkState, std::optional<bool>(true));
    EXPECT_EQ(shownMessage(*viewer.statusBar),
              (Message{"3 images have been resized and saved, 1 could not be read or written!", 30}));
    const auto made = subFolders(dir.path());
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].filename().string().rfind("Resized-", 0), 0u);
    // The answer gave width 20 and height 480, yet a 40 by 30 picture comes out 20 by 15: the
    // height follows the width in the source's proportions.
    EXPECT_EQ(cv::imread((made[0] / "c.png").string()).size(), cv::Size(20, 15));
}

TEST_F(BatchColourCommands, NothingChosenOrNothingToDo)
{
    {
        const ChooserAnswers cancel({""});
        const DialogAnswers size({20, 20});
        cbBatchResize(nullptr, &viewer);
        cbBatchInvert(nullptr, &viewer);
        // With the chooser cancelled, neither command reaches the size dialog and the status bar
        // stays at Ready.
        EXPECT_TRUE(size.seen().empty()) << "the folder comes first";
        EXPECT_EQ(shownMessage(*viewer.statusBar).first, "Ready");
    }
    {
        const ChooserAnswers folder({dir.path().string()});
        const DialogAnswers cancel({20, 20}, false);
        cbBatchResize(nullptr, &viewer);
        EXPECT_EQ(shownMessage(*viewer.statusBar).first, "Ready");
    }
    const Message nothing{"Couldn't find any file at the specified directory!", 30};
    {
        // Below the batch job's smallest width: nothing is written.
        const ChooserAnswers folder({dir.path().string()});
        const DialogAnswers narrow({1, 480}, true, false);
        cbBatchResize(nullptr, &viewer);
        // The same message serves the empty folder below: this job reports skipped files the same
        // way as files never found.
        EXPECT_EQ(shownMessage(*viewer.statusBar), nothing);
    }
    {
        TempDir empty;
        const ChooserAnswers folder({empty.path().string()});
        cbBatchInvert(nullptr, &viewer);
        EXPECT_EQ(shownMessage(*viewer.statusBar), nothing);
    }
    {
        const ChooserAnswers folder({dir.path().string()});
        const DialogAnswers huge({999999, 999999}, true, false);
        cbBatchResize(nullptr, &viewer);
        EXPECT_EQ(shownMessage(*viewer.statusBar), (Message{"Couldn't resize! The new size is too large.", 10}));
    }
    // None of the cancelled or refused jobs above may leave a new folder in the source folder.
    EXPECT_TRUE(subFolders(dir.path()).empty());
}
