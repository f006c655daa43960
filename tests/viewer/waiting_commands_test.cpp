// A command belongs to the picture that was shown or being read when it was given: given
// during a read it runs once that picture is in, in the order given, and a step to another
// file first drops it. An open is never lost to a quick step.

#include "support/chooser_answers.h"
#include "support/dialog_answers.h"
#include "support/fixtures.h"
#include "support/image_bytes.h"
#include "support/viewer_session.h"
#include "support/widget_events.h"

#include "toolkit/image_box.h"
#include "toolkit/inputs.h"
#include "viewer/commands.h"
#include "viewer/panels.h"

#include <FL/Fl.H>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace Pmx;
using namespace PmxTest;

namespace {

constexpr uint64_t kEightGiB = uint64_t{8} << 30;

std::string statusText(const Xom_Image_Viewer& viewer)
{
    return viewer.statusBar->message->text;
}

std::string titleOf(const Fl_Window& window)
{
    return window.label() ? window.label() : "";
}

std::vector<std::string> folderContent(const TempDir& dir)
{
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir.path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

cv::Mat rotatedHalfTurn(const cv::Mat& image)
{
    cv::Mat turned;
    cv::rotate(image, turned, cv::ROTATE_180);
    return turned;
}

// Asks for a file of another folder that was not read ahead: its reading has only begun when
// this returns, and it comes in once the loop turns.
void startLoading(Xom_Image_Viewer& viewer, const std::string& path)
{
    viewer.loadImage(path);
    ASSERT_TRUE(viewer.road.pending());
}

// A folder whose second file takes seconds to read (its header never ends).
struct FolderWithASlowFile {
    FolderWithASlowFile()
    {
        writeImageFile(dir.file("1.png"), makeGradient(40, 30, CV_8UC3));
        writeSparse(dir.file("2.pgm"), "P5\n#", kEightGiB);
        writeImageFile(dir.file("3.png"), makeGradient(50, 20, CV_8UC3));
    }

    TempDir dir;
};

// The viewer showing the first file of that folder.
class WhileReading : public testing::Test {
protected:
    void stepOntoTheSlowFile()
    {
        pressKey(viewer, FL_Left);
        ASSERT_TRUE(viewer.road.pending());
        ASSERT_EQ(viewer.picture()->path, dir.file("1.png"));
    }

    FolderWithASlowFile folder;
    const TempDir& dir = folder.dir;
    const std::string firstBytes = readFileBytes(dir.file("1.png"));
    const std::string thirdBytes = readFileBytes(dir.file("3.png"));
    ViewerSession session{TempHome::Videos};
    Xom_Image_Viewer& viewer = session.open(dir.file("1.png"));
};

// A command as the person gives it, with what its file or folder chooser is answered ("" for
// none, "." for the test's folder); every dialog is accepted, so a command that wrongly runs
// does its whole work.
struct GivenCommand {
    const char* name;
    const char* chosen;
    std::function<void(Xom_Image_Viewer&)> give;
};

void PrintTo(const GivenCommand& command, std::ostream* out)
{
    *out << command.name;
}

template <Fl_Callback* command>
void given(Xom_Image_Viewer& viewer)
{
    command(nullptr, &viewer);
}

const GivenCommand givenCommands[] = {
    {"Ctrl+dot rotates and writes the file", "", [](Xom_Image_Viewer& v) { pressKey(v, '.', FL_CTRL); }},
    {"Ctrl+comma rotates and writes the file", "", [](Xom_Image_Viewer& v) { pressKey(v, ',', FL_CTRL); }},
    {"Rotate 180", "", given<cbRotate180>},
    {"Save", "", given<cbSave>},
    {"Save As", "saved.png", given<cbSaveAs>},
    {"Make a Copy", "copy.png", given<cbMakeCopy>},
    {"Delete", "", given<cbDelete>},
    {"Reload", "", given<cbReload>},
    {"Copy", "", given<cbCopy>},
    // Run wrongly, its print dialog would wait for an answer until the test times out.
    {"Print", "", given<cbPrint>},
    {"Invert", "", given<cbInvert>},
    {"Grayscale", "", given<cbConvertToGrayscale>},
    {"Resize", "", given<cbResize>},
    {"Denoise", "", given<cbDenoiseGaussian>},
    {"Add an image", "1.png", given<cbAddImage>},
    {"Brightness slider", "", [](Xom_Image_Viewer& v) { cbAdjustBrightness(40, &v); }},
    {"Voids slider", "", [](Xom_Image_Viewer& v) { cbVoidsMinThreshold(20, &v); }},
    {"Batch Invert", ".", given<cbBatchInvert>},
    {"Create Video", ".", given<cbCreateVideo>},
};

class ACommandGivenWhileReading : public WhileReading, public testing::WithParamInterface<GivenCommand> {};

} // namespace

TEST_P(ACommandGivenWhileReading, IsDroppedByAStepAndNeverReachesTheNextPicture)
{
    const std::string chosen = GetParam().chosen;
    const ChooserAnswers chooser({chosen == "." ? dir.path().string() : chosen.empty() ? "" : dir.file(chosen)});
    const DialogAnswers dialogs({3, 32, 24});
    stepOntoTheSlowFile();
    GetParam().give(viewer);
    EXPECT_EQ(viewer.picture()->path, dir.file("1.png")) << "the command ran on the picture before";
    EXPECT_EQ(readFileBytes(dir.file("1.png")), firstBytes);

    pressKey(viewer, FL_Left);
    awaitPicture(viewer);
    ASSERT_EQ(viewer.picture()->path, dir.file("3.png"));
    EXPECT_EQ(statusText(viewer), "Dropped the command given for 2.pgm");
    const cv::Mat third = makeGradient(50, 20, CV_8UC3);
    EXPECT_TRUE(sameImage(viewer.picture()->image, third));
    EXPECT_TRUE(sameImage(viewer.workingImage, third));
    EXPECT_TRUE(sameImage(viewer.originalImage, third));
    EXPECT_EQ(readFileBytes(dir.file("3.png")), thirdBytes);
    EXPECT_EQ(readFileBytes(dir.file("1.png")), firstBytes);
    EXPECT_EQ(folderContent(dir), (std::vector<std::string>{"1.png", "2.pgm", "3.png"}));
    EXPECT_TRUE(fs::is_empty(session.home().path() / "Videos"));
}

INSTANTIATE_TEST_SUITE_P(Commands, ACommandGivenWhileReading, testing::ValuesIn(givenCommands),
                         [](const testing::TestParamInfo<GivenCommand>& info) {
                             std::string name;
                             for (const char c : std::string(info.param.name))
                                 if (std::isalnum(static_cast<unsigned char>(c)))
                                     name += c;
                             return name;
                         });

TEST_F(WhileReading, ADroppedSliderKeepsTheValueItShowsForTheNextPreview)
{
    stepOntoTheSlowFile();
    cbAdjustBrightness(40, &viewer);
    EXPECT_EQ(viewer.processing.brightness, 0) << "nothing is stored for a picture not in";
    pressKey(viewer, FL_Left);
    awaitPicture(viewer);
    EXPECT_EQ(viewer.processing.brightness, 40);
}

TEST_F(WhileReading, DeleteLeavesTheDeletedFilesNameInTheTitleUntilTheNextPictureIsIn)
{
    const std::string title = titleOf(viewer);
    const DialogAnswers yes;
    cbDelete(nullptr, &viewer);
    ASSERT_FALSE(fs::exists(dir.file("1.png")));
    ASSERT_TRUE(viewer.road.pending()) << "the slow file is read next";
    EXPECT_EQ(titleOf(viewer), title);
    pressKey(viewer, FL_Left);
    awaitPicture(viewer);
    EXPECT_EQ(titleOf(viewer), "3.png [50 x 20px] - Pelmox Photo Viewer (1.5.2)");
}

TEST_F(WhileReading, ASlideShowTickWaitsForASelectionToEnd)
{
    viewer.imageBox->fitMode = 2;
    viewer.imageBox->fit(cv::Size(40, 30));
    const cv::Point corner(viewer.picture()->x(), viewer.picture()->y());
    Fl::e_x = corner.x + 5;
    Fl::e_y = corner.y + 5;
    Fl::e_state = FL_CTRL | FL_BUTTON1;
    ASSERT_EQ(viewer.onLeftMouseDown(Fl::e_x, Fl::e_y), 1);
    viewer.onTimer();
    EXPECT_TRUE(viewer.road.idle()) << "a tick started a read during a selection";
    ASSERT_EQ(viewer.onLeftMouseDrag(corner.x + 25, corner.y + 20), 1);
    viewer.onLeftMouseUp();
    Fl::e_state = 0;
    EXPECT_EQ(viewer.picture()->roi, cv::Rect(5, 5, 20, 15));
    EXPECT_EQ(titleOf(viewer), "1.png [20 x 15px] - Pelmox Photo Viewer (1.5.2)");

    // A step during a selection ends it without selecting anything on the picture that goes.
    Fl::e_state = FL_CTRL | FL_BUTTON1;
    ASSERT_EQ(viewer.onLeftMouseDown(corner.x + 5, corner.y + 5), 1);
    pressKey(viewer, FL_Left);
    EXPECT_FALSE(viewer.selecting);
    EXPECT_FALSE(viewer.picture()->showFrame);
    Fl::e_state = FL_CTRL;
    EXPECT_EQ(viewer.onLeftMouseUp(), 0);
    Fl::e_state = 0;
    EXPECT_EQ(viewer.picture()->roi, cv::Rect(5, 5, 20, 15));
}

TEST(CommandsWhileReading, RunInTheOrderGivenOnceThePictureIsIn)
{
    TempDir dir;
    TempDir other;
    writeImageFile(dir.file("shown.png"), makeGradient(40, 30, CV_8UC3));
    const cv::Mat photo = makeGradient(1200, 900, CV_8UC3);
    writeImageFile(other.file("photo.png"), photo);
    ViewerSession session;
    Xom_Image_Viewer& viewer = session.open(dir.file("shown.png"));
    const std::string shownBytes = readFileBytes(dir.file("shown.png"));

    startLoading(viewer, other.file("photo.png"));
    pressKey(viewer, '.', FL_CTRL);
    pressKey(viewer, '.', FL_CTRL);
    // A slider dragged meanwhile: the value it ends on is the one previewed.
    Xom_InputSlider& brightness = *viewer.adjustmentSliders[0];
    for (const int value : {10, 20, 30})
        brightness.setValue(value);
    EXPECT_EQ(viewer.picture()->path, dir.file("shown.png"));
    awaitPicture(viewer);

    ASSERT_EQ(viewer.picture()->path, other.file("photo.png"));
    EXPECT_EQ(readFileBytes(dir.file("shown.png")), shownBytes);
    EXPECT_TRUE(sameImage(cv::imread(other.file("photo.png"), cv::IMREAD_UNCHANGED), rotatedHalfTurn(photo)))
        << "two quick rotations, two writes";
    EXPECT_TRUE(sameImage(viewer.workingImage, rotatedHalfTurn(photo)));
    EXPECT_EQ(viewer.processing.brightness, 30);
    EXPECT_EQ(Xom_InputSlider::valueOf(*brightness.slider), 30);
    cv::Mat previewed = viewer.workingImage;
    vbqImageProcessing engine;
    engine.brightness = 30;
    engine.process(previewed);
    EXPECT_TRUE(sameImage(viewer.picture()->image, previewed));
}

TEST(CommandsWhileReading, ArePutOffAndThenDroppedWhenThePictureCannotBeRead)
{
    TempDir dir;
    TempDir other;
    writeImageFile(dir.file("shown.png"), makeGradient(40, 30, CV_8UC3));
    writeBytes(other.file("broken.png"), "\x89PNG\r\n\x1a\n but no more");
    ViewerSession session;
    Xom_Image_Viewer& viewer = session.open(dir.file("shown.png"));
    const cv::Mat shown = viewer.workingImage;

    startLoading(viewer, other.file("broken.png"));
    cbInvert(nullptr, &viewer);
    cbFlip(nullptr, &viewer);
    awaitPicture(viewer);
    EXPECT_EQ(viewer.picture()->path, dir.file("shown.png"));
    EXPECT_EQ(viewer.workingImage.data, shown.data);
    EXPECT_EQ(statusText(viewer), "Couldn't read broken.png: dropped the command given for it");
}

TEST(OpenThenStep, SteppingGoesOnFromTheOpenedFileInItsFolder)
{
    TempDir here;
    TempDir there;
    const std::vector<std::string> own = makeImageFolder(here, 3);
    writeImageFile(there.file("a.png"), makeGradient(30, 20, CV_8UC3));
    // Large enough to be still in reading when the step comes, even where the loop has turned.
    writeImageFile(there.file("b.png"), makeGradient(3000, 2000, CV_8UC3));
    writeImageFile(there.file("c.png"), makeGradient(31, 21, CV_8UC3));
    const struct {
        const char* name;
        bool keepsSlideShow;
        std::function<void(Xom_Image_Viewer&)> open;
    } opens[] = {
        {"Open", true,
         [&](Xom_Image_Viewer& v) {
             const ChooserAnswers chosen({there.file("b.png")});
             cbOpen(nullptr, &v);
         }},
        {"Open Recent", true,
         [&](Xom_Image_Viewer& v) {
             v.recentPath = there.file("b.png");
             cbOpenRecent(nullptr, &v);
         }},
        {"a drop", false,
         [&](Xom_Image_Viewer& v) {
             const std::string uri = "file://" + there.file("b.png") + "\r\n";
             Fl::e_text = const_cast<char*>(uri.c_str());
             Fl::e_length = static_cast<int>(uri.size());
             v.handle(FL_PASTE);
         }},
    };
    for (const auto& open : opens) {
        SCOPED_TRACE(open.name);
        ViewerSession session;
        Xom_Image_Viewer& viewer = session.open(own[0]);
        viewer.timer.interval = 100;
        viewer.timer.start();
        open.open(viewer);
        ASSERT_TRUE(viewer.road.pending());
        EXPECT_EQ(viewer.timer.isActive(), open.keepsSlideShow) << "a dropped file stops the slide show at once";
        pressKey(viewer, FL_Left);
        awaitPicture(viewer);
        EXPECT_EQ(viewer.picture()->path, there.file("c.png"));
        EXPECT_EQ(viewer.folderFiles,
                  (std::vector<std::string>{there.file("a.png"), there.file("b.png"), there.file("c.png")}));
    }
}

TEST(OpenRecent, WithNoRecentFileSaysSoAndPrintsNothing)
{
    TempDir dir;
    writeImageFile(dir.file("shown.png"), makeGradient(40, 30, CV_8UC3));
    ViewerSession session;
    Xom_Image_Viewer& viewer = session.open(dir.file("shown.png"));
    viewer.recentPath.clear();
    CapturedOutput output;
    cbOpenRecent(nullptr, &viewer);
    awaitPicture(viewer);
    EXPECT_EQ(output.text(), "");
    EXPECT_EQ(statusText(viewer), "Couldn't open!");
    EXPECT_EQ(viewer.picture()->path, dir.file("shown.png"));
}

TEST(ImageRoadEndings, AreLetGoWhenTheirRequestIsStopped)
{
    TempDir dir;
    writeImageFile(dir.file("shown.png"), makeGradient(40, 30, CV_8UC3));
    writeSparse(dir.file("slow.pgm"), "P5\n#", kEightGiB);
    ViewerSession session;
    Xom_Image_Viewer& viewer = session.open(dir.file("shown.png"));
    const auto told = std::make_shared<bool>(false);
    viewer.loadImage(dir.file("slow.pgm"), [told](bool) { *told = true; });
    ASSERT_TRUE(viewer.road.pending());
    EXPECT_EQ(told.use_count(), 2);
    session.close();
    EXPECT_EQ(told.use_count(), 1) << "the ending outlived its request";
    EXPECT_FALSE(*told);
}
