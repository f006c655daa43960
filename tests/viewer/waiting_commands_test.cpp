// A command belongs to the picture that was shown or being read when it was given: given
// during a read it runs once that picture is in, in the order given, and a step to another
// file first drops it. An open is never lost to a quick step.

#include "support/chooser_answers.h"
#include "support/dialog_answers.h"
#include "support/during_commands.h"
#include "support/event_loop.h"
#include "support/fixtures.h"
#include "support/image_bytes.h"
#include "support/viewer_session.h"
#include "support/widget_events.h"

#include "toolkit/command_scope.h"
#include "toolkit/image_box.h"
#include "toolkit/inputs.h"
#include "toolkit/util.h"
#include "viewer/commands.h"
#include "viewer/panels.h"

#include <FL/Fl.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Window.H>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/photo.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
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

// Pictures of a folder other than the shown picture's, so none is read ahead: a smooth one, a
// noisy one that a filter takes a while over, and one that cannot be read.
struct AnotherFolder {
    AnotherFolder()
    {
        writeImageFile(dir.file("shown.png"), makeGradient(40, 30, CV_8UC3));
        writeImageFile(other.file("photo.png"), photo);
        writeImageFile(other.file("noisy.png"), makePhotoLike(600, 400));
        writeBytes(other.file("broken.png"), "\x89PNG\r\n\x1a\n but no more");
    }

    TempDir dir;
    TempDir other;
    const cv::Mat photo = makeGradient(1200, 900, CV_8UC3);
};

// The viewer showing shown.png while pictures of another folder are asked for.
class ReadingFromAnotherFolder : public testing::Test {
protected:
    AnotherFolder files;
    const TempDir& dir = files.dir;
    const TempDir& other = files.other;
    const cv::Mat& photo = files.photo;
    ViewerSession session;
    Xom_Image_Viewer& viewer = session.open(dir.file("shown.png"));
};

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
    // It writes a file: a step given after it waits for it instead of dropping it.
    bool writes = false;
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
    {"Ctrl+dot rotates and writes the file", "", [](Xom_Image_Viewer& v) { pressKey(v, '.', FL_CTRL); }, true},
    {"Ctrl+comma rotates and writes the file", "", [](Xom_Image_Viewer& v) { pressKey(v, ',', FL_CTRL); }, true},
    {"Rotate 180", "", given<cbRotate180>, true},
    {"Save", "", given<cbSave>, true},
    {"Save As", "saved.png", given<cbSaveAs>, true},
    {"Make a Copy", "copy.png", given<cbMakeCopy>, true},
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

// A command that writes a file holds the step until its picture is in; this one cannot be
// read, which drops the command with a message, and the step follows.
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
    EXPECT_EQ(viewer.road.givenFor(), GetParam().writes ? "2.pgm" : "3.png") << "the step went at once";
    awaitPicture(viewer);
    ASSERT_EQ(viewer.picture()->path, dir.file("3.png"));
    if (GetParam().writes)
        EXPECT_EQ(statusText(viewer), "Couldn't open 2.pgm: dropped the command given for it");
    else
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
    settle();
    EXPECT_TRUE(viewer.road.idle()) << "a tick started a read during a selection";
    EXPECT_EQ(viewer.picture()->path, dir.file("1.png"));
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

TEST_F(ReadingFromAnotherFolder, RunInTheOrderGivenOnceThePictureIsIn)
{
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
    awaitPreview(viewer);
    cv::Mat previewed = viewer.workingImage;
    vbqImageProcessing engine;
    engine.brightness = 30;
    engine.process(previewed);
    EXPECT_TRUE(sameImage(drawnPicture(viewer), asDrawn(viewer, previewed)));
}

TEST_F(ReadingFromAnotherFolder, ArePutOffAndThenDroppedWhenThePictureCannotBeRead)
{
    const cv::Mat shown = viewer.workingImage;

    startLoading(viewer, other.file("broken.png"));
    cbInvert(nullptr, &viewer);
    cbFlip(nullptr, &viewer);
    awaitPicture(viewer);
    EXPECT_EQ(viewer.picture()->path, dir.file("shown.png"));
    EXPECT_EQ(viewer.workingImage.data, shown.data);
    EXPECT_EQ(statusText(viewer), "Couldn't open broken.png: dropped the command given for it");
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

TEST(OpenThenStep, OntoAFileThatCannotBeReadStepsOnFromThePictureShownInItsOwnFolder)
{
    TempDir here;
    TempDir there;
    const std::vector<std::string> own = makeImageFolder(here, 3);
    writeSparse(there.file("c1.pgm"), "P5\n#", kEightGiB);
    writeBytes(there.file("c2.png"), "\x89PNG\r\n\x1a\n but no more");
    writeImageFile(there.file("c3.png"), makeGradient(30, 20, CV_8UC3));
    ViewerSession session;
    Xom_Image_Viewer& viewer = session.open(own[1]);
    const std::string title = titleOf(viewer);

    const ChooserAnswers chosen({there.file("c1.pgm")});
    cbOpen(nullptr, &viewer);
    ASSERT_TRUE(viewer.road.pending());
    pressKey(viewer, FL_Left);
    awaitPicture(viewer);
    EXPECT_EQ(viewer.picture()->path, own[1]);
    EXPECT_EQ(titleOf(viewer), title);
    EXPECT_EQ(viewer.folderFiles, own);
    pressKey(viewer, FL_Left);
    awaitPicture(viewer);
    EXPECT_EQ(viewer.picture()->path, own[2]);
}

TEST(DeleteAfterAFailedStep, DeletesTheShownFileAndShowsTheOneAfterItInItsFolder)
{
    TempDir dir;
    writeBytes(dir.file("a.png"), "\x89PNG\r\n\x1a\n but no more");
    writeImageFile(dir.file("b.png"), makeGradient(40, 30, CV_8UC3));
    writeImageFile(dir.file("c.png"), makeGradient(50, 20, CV_8UC3));
    ViewerSession session;
    Xom_Image_Viewer& viewer = session.open(dir.file("b.png"));
    pressKey(viewer, FL_Right);
    awaitPicture(viewer);
    ASSERT_EQ(viewer.picture()->path, dir.file("b.png"));

    const DialogAnswers yes;
    cbDelete(nullptr, &viewer);
    awaitPicture(viewer);
    EXPECT_FALSE(fs::exists(dir.file("b.png")));
    EXPECT_EQ(viewer.picture()->path, dir.file("c.png"));
    EXPECT_EQ(viewer.folderFiles, (std::vector<std::string>{dir.file("a.png"), dir.file("c.png")}));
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

namespace {

// The quick rotation's result on disk: the picture turned a quarter clockwise.
cv::Mat turnedClockwise(const cv::Mat& image)
{
    cv::Mat turned;
    cv::rotate(image, turned, cv::ROTATE_90_CLOCKWISE);
    return turned;
}

// A folder of three pictures whose second is large enough to be still in reading when a
// command or a step comes after the step onto it. Tests step onto it with Previous from c.png:
// the viewer reads ahead onward, from c.png to a.png, never the large one.
struct FolderWithALargeFile {
    FolderWithALargeFile()
    {
        writeImageFile(dir.file("a.png"), makeGradient(40, 30, CV_8UC3));
        writeImageFile(dir.file("b.png"), large);
        writeImageFile(dir.file("c.png"), small);
    }

    TempDir dir;
    const cv::Mat large = makeGradient(3000, 2000, CV_8UC3);
    const cv::Mat small = makeGradient(50, 20, CV_8UC3);
};

using Clock = std::chrono::steady_clock;

// A loop the toolkit turns inside a callback of the outer one, as the menus, modal windows,
// drags and waits of the program and its libraries do. It turns until `done` holds, then ends.
struct NestedLoop {
    const char* id;
    const char* name;
    std::function<void(const std::function<bool()>& done)> turnUntil;
};

void turnPlainly(const std::function<bool()>& done)
{
    while (!done())
        Fl::wait(0.01);
}

// Ends a drag once `done` holds, as the release of the button does. It ticks until the drag
// has returned: the drag's loop waits with no time limit, and only a tick wakes it to see
// that nothing is pushed any more.
struct DragEnd {
    static void look(void* data)
    {
        auto* const self = static_cast<DragEnd*>(data);
        if ((*self->done)())
            Fl::pushed(nullptr);
        Fl::repeat_timeout(0.01, look, data);
    }

    const std::function<bool()>* done;
};

const NestedLoop nestedLoops[] = {
    {"Menu", "an open menu, which holds the grab",
     [](const std::function<bool()>& done) {
         Fl_Window menu(0, 0, 60, 40);
         menu.end();
         menu.show();
         Fl::grab(menu);
         turnPlainly(done);
         Fl::grab(nullptr);
     }},
    {"ModalWindow", "a modal window",
     [](const std::function<bool()>& done) {
         Fl_Window window(0, 0, 60, 40);
         window.end();
         window.set_modal();
         window.show();
         turnPlainly(done);
     }},
    {"Drag", "a drag of selected text (Fl::dnd), with neither a grab nor a modal window",
     [](const std::function<bool()>& done) {
         movePointerToTheScreensCorner();
         Fl_Window* const source = Fl::first_window();
         ASSERT_NE(source, nullptr);
         Fl::pushed(source);
         DragEnd end{&done};
         Fl::add_timeout(0.01, DragEnd::look, &end);
         Fl::dnd();
         Fl::remove_timeout(DragEnd::look, &end);
     }},
    {"PlainWait", "a plain wait for something, with neither", turnPlainly},
};

// Runs `inside` in a callback of a turn of the outer loop, as the loops above run; returns once
// that turn has ended.
void insideATurn(const std::function<void()>& inside)
{
    TimeOutProbe probe(0.0, inside);
    ASSERT_TRUE(probe.await());
}

class InAnyNestedLoop : public testing::TestWithParam<NestedLoop> {
protected:
    // Turns the loop for the given time, or until `until` holds; whether it held.
    void turnFor(double seconds, const std::function<bool()>& until = {})
    {
        const Clock::time_point end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                          std::chrono::duration<double>(seconds));
        GetParam().turnUntil([&] { return (until && until()) || Clock::now() >= end; });
    }
};

void PrintTo(const NestedLoop& loop, std::ostream* out)
{
    *out << loop.name;
}

} // namespace

TEST_P(InAnyNestedLoop, ACommandWaitingForThePictureThatComesRunsOnlyOnceTheLoopHasEnded)
{
    FolderWithALargeFile folder;
    const TempDir& dir = folder.dir;
    ViewerSession session;
    Xom_Image_Viewer& viewer = session.open(dir.file("c.png"));
    const std::string before = readFileBytes(dir.file("b.png"));
    pressKey(viewer, FL_Right);
    ASSERT_TRUE(viewer.road.pending());
    pressKey(viewer, '.', FL_CTRL);

    insideATurn([&] {
        turnFor(generousSeconds, [&] { return !viewer.road.pending(); });
        // The picture is shown where it came; the command waits as long as the loop turns.
        EXPECT_EQ(viewer.picture()->path, dir.file("b.png"));
        turnFor(0.2);
        EXPECT_FALSE(viewer.road.idle()) << "the command ran inside another loop";
        EXPECT_EQ(readFileBytes(dir.file("b.png")), before);
    });
    EXPECT_TRUE(viewer.road.idle()) << "the command did not run at once from the outer loop";
    EXPECT_TRUE(sameImage(cv::imread(dir.file("b.png"), cv::IMREAD_UNCHANGED), turnedClockwise(folder.large)));
}

TEST_P(InAnyNestedLoop, TheSlideShowStepsOnlyFromTheOuterLoop)
{
    TempDir dir;
    const std::vector<std::string> files = makeImageFolder(dir, 3);
    ViewerSession session;
    Xom_Image_Viewer& viewer = session.open(files[0]);
    viewer.timer.interval = 0.01;
    viewer.timer.start();

    insideATurn([&] {
        turnFor(0.3);
        EXPECT_EQ(viewer.picture()->path, files[0]);
        EXPECT_FALSE(viewer.road.pending()) << "a tick stepped on inside another loop";
    });
    EXPECT_TRUE(pumpUntil([&] { return viewer.picture()->path != files[0]; })) << "the slide show stopped";
}

INSTANTIATE_TEST_SUITE_P(Loops, InAnyNestedLoop, testing::ValuesIn(nestedLoops),
                         [](const testing::TestParamInfo<NestedLoop>& info) { return std::string(info.param.id); });

TEST(CommandsWhileReading, WhosePictureHasComeRunBeforeAnythingGivenAfterThem)
{
    FolderWithALargeFile folder;
    const TempDir& dir = folder.dir;
    ViewerSession session;
    Xom_Image_Viewer& viewer = session.open(dir.file("c.png"));
    pressKey(viewer, FL_Right);
    ASSERT_TRUE(viewer.road.pending());
    pressKey(viewer, '.', FL_CTRL);

    // The picture comes while the View menu is open; then Next is picked in it, which the
    // toolkit calls in the turn that closes the menu, before the outer loop gets its turn.
    insideATurn([&] {
        const auto end = Clock::now() + std::chrono::seconds(30);
        nestedLoops[0].turnUntil([&] { return !viewer.road.pending() || Clock::now() >= end; });
        ASSERT_EQ(viewer.picture()->path, dir.file("b.png"));
        ASSERT_FALSE(viewer.road.idle());
        Fl_Menu_Bar& menu = *viewer.menuBar;
        menu.picked(&menu.menu()[menu.find_index(cbNext)]);
    });
    awaitPicture(viewer);
    EXPECT_TRUE(sameImage(cv::imread(dir.file("b.png"), cv::IMREAD_UNCHANGED), turnedClockwise(folder.large)))
        << statusText(viewer);
    EXPECT_EQ(viewer.picture()->path, dir.file("c.png"));
    EXPECT_EQ(statusText(viewer).find("Dropped"), std::string::npos) << statusText(viewer);
}

// A rotation given for a picture being read writes its file: Next given after it waits until
// the picture is in and written, and then steps on from it.
TEST(CommandsWhileReading, AWriteHoldsTheStepGivenAfterItUntilItsPictureIsWritten)
{
    FolderWithALargeFile folder;
    const TempDir& dir = folder.dir;
    ViewerSession session;
    Xom_Image_Viewer& viewer = session.open(dir.file("c.png"));
    pressKey(viewer, FL_Right);
    ASSERT_TRUE(viewer.road.pending());
    pressKey(viewer, '.', FL_CTRL);
    pressKey(viewer, FL_Left);
    EXPECT_EQ(viewer.road.givenFor(), "b.png") << "the step went before the rotation";
    awaitPicture(viewer);
    EXPECT_TRUE(sameImage(cv::imread(dir.file("b.png"), cv::IMREAD_UNCHANGED), turnedClockwise(folder.large)));
    EXPECT_EQ(viewer.picture()->path, dir.file("c.png"));
    EXPECT_EQ(statusText(viewer).find("Dropped"), std::string::npos) << statusText(viewer);
}

TEST(CommandsWhileReading, BehindACommandThatMovesToAnotherFileAreDroppedAndOnlyReloadKeepsThem)
{
    FolderWithALargeFile folder;
    const TempDir& dir = folder.dir;
    const std::string thirdBytes = readFileBytes(dir.file("c.png"));
    ViewerSession session;
    Xom_Image_Viewer& viewer = session.open(dir.file("c.png"));

    // Reload reads the same file again: the rotation given after it waits for that picture.
    pressKey(viewer, FL_Right);
    ASSERT_TRUE(viewer.road.pending());
    cbReload(nullptr, &viewer);
    pressKey(viewer, '.', FL_CTRL);
    awaitPicture(viewer);
    EXPECT_TRUE(sameImage(cv::imread(dir.file("b.png"), cv::IMREAD_UNCHANGED), turnedClockwise(folder.large)));
    EXPECT_TRUE(sameImage(viewer.workingImage, turnedClockwise(folder.large)));

    // Delete moves on to the next file: the rotation given for the deleted picture is dropped.
    viewer.loadImage(dir.file("b.png"));
    ASSERT_TRUE(viewer.road.pending());
    const DialogAnswers yes;
    cbDelete(nullptr, &viewer);
    pressKey(viewer, '.', FL_CTRL);
    awaitPicture(viewer);
    EXPECT_FALSE(fs::exists(dir.file("b.png")));
    EXPECT_EQ(viewer.picture()->path, dir.file("c.png"));
    EXPECT_EQ(readFileBytes(dir.file("c.png")), thirdBytes);
    EXPECT_TRUE(sameImage(viewer.workingImage, folder.small));
    EXPECT_EQ(statusText(viewer), "Dropped the command given for b.png");
}

// A long filter, a rotation behind it and an invert behind that, all given for a picture
// being read; the window is closed while the filter works. It stays until the rotation has
// written the filtered picture, turned; what comes after the last write goes.
TEST_F(ReadingFromAnotherFolder, ClosingWaitsForTheWritesAndRunsNothingAfterThem)
{
    const cv::Mat noisy = cv::imread(other.file("noisy.png"), cv::IMREAD_UNCHANGED);
    startLoading(viewer, other.file("noisy.png"));
    const DialogAnswers level({21});
    cbDenoiseNlm(nullptr, &viewer);
    pressKey(viewer, '.', FL_CTRL);
    cbInvert(nullptr, &viewer);
    bool closedEarly = false;
    std::string note;
    const DuringCommands closing([&] {
        if (viewer.road.closing() || viewer.closed() || !viewer.road.holdsWrites())
            return;
        viewer.close();
        closedEarly = !viewer.shown();
        note = statusText(viewer);
    });
    ASSERT_TRUE(pumpUntil([&] { return viewer.closed() && !CommandScope::busy(); }));
    ASSERT_GT(closing.count(), 0) << "the filter ended before the window could be closed during it";
    EXPECT_FALSE(closedEarly) << "closed before the rotation was written";
    EXPECT_EQ(note, "Turning noisy.png before closing...");
    runLoopFor(0.2);
    EXPECT_EQ(level.seen().size(), 1u);
    EXPECT_TRUE(viewer.road.idle());
    const cv::Mat written = cv::imread(other.file("noisy.png"), cv::IMREAD_UNCHANGED);
    EXPECT_TRUE(sameImage(written, viewer.workingImage)) << "the last picture is the one written: no invert ran";
    EXPECT_FALSE(sameImage(written, turnedClockwise(noisy))) << "the filter ran before the rotation";

    // What is stored is written again as the viewer goes, after anything a command still
    // running when the window closed changed.
    viewer.imageBox->fitMode = 2;
    session.close();
    EXPECT_NE(readFileBytes(session.settingsFile()).find("DrawType:2"), std::string::npos);
}

TEST_F(ReadingFromAnotherFolder, WaitForTheRestOfTheirPictureWhenItsEndingFails)
{
    // What follows a picture's arrival can fail (a thread that cannot start); the commands
    // given for the picture still run.
    viewer.loadImage(other.file("photo.png"), [](bool) { throw std::runtime_error("no thread"); });
    ASSERT_TRUE(viewer.road.pending());
    pressKey(viewer, '.', FL_CTRL);
    ASSERT_TRUE(pumpUntil([&] { return viewer.road.idle(); }));
    EXPECT_TRUE(sameImage(cv::imread(other.file("photo.png"), cv::IMREAD_UNCHANGED), turnedClockwise(photo)));
}

TEST(SlidersWhileACommandRuns, KeepTheValueTheyShowAndPreviewOnceItEnds)
{
    TempDir dir;
    writeImageFile(dir.file("photo.png"), makePhotoLike(600, 400));
    ViewerSession session;
    Xom_Image_Viewer& viewer = session.open(dir.file("photo.png"));
    Xom_InputSlider& brightness = *viewer.adjustmentSliders[0];

    const DuringCommands slide([&] { brightness.setValue(30); });
    const DialogAnswers level({21});
    cbDenoiseNlm(nullptr, &viewer);
    ASSERT_GT(slide.count(), 0);
    awaitPicture(viewer);

    EXPECT_EQ(viewer.processing.brightness, 30);
    cv::Mat denoised;
    cv::fastNlMeansDenoisingColored(cv::imread(dir.file("photo.png")), denoised, 4, 4, 21, 21);
    EXPECT_TRUE(sameImage(viewer.workingImage, denoised)) << "the filter's result stays the working image";
    awaitPreview(viewer);
    cv::Mat previewed = denoised;
    vbqImageProcessing engine;
    engine.brightness = 30;
    engine.process(previewed);
    EXPECT_TRUE(sameImage(drawnPicture(viewer), asDrawn(viewer, previewed)));
}

// Two sliders moved while a command runs wait for it; then the second takes the first's place
// at once instead of waiting for the first one's exact picture.
TEST(SlidersWhileACommandRuns, TakeEachOthersPlaceOnceItEnds)
{
    TempDir dir;
    writeImageFile(dir.file("photo.png"), makePhotoLike(2400, 1600));
    ViewerSession session;
    Xom_Image_Viewer& viewer = session.open(dir.file("photo.png"));
    const auto row = [&viewer](const std::string& label) {
        for (Xom_InputSlider* slider : viewer.adjustmentSliders)
            if (static_cast<const Xom_Box*>(slider->parent()->child(0))->text == label)
                return slider;
        throw std::runtime_error("no row " + label);
    };

    const DuringCommands slide([&] {
        row("Smoothness")->setValue(100);
        row("Brightness")->setValue(30);
    });
    const DialogAnswers sameSize({2400, 1600});
    cbResize(nullptr, &viewer);
    ASSERT_GT(slide.count(), 0);
    ASSERT_EQ(viewer.processing.smoothnessSigma, 0) << "the moves wait for the command";
    for (int turn = 0; turn < 3; ++turn)
        settle();
    EXPECT_EQ(viewer.processing.smoothnessSigma, 100);
    ASSERT_TRUE(viewer.previews.pending()) << "the smoothness takes seconds at this size";
    EXPECT_EQ(viewer.processing.brightness, 30);
    awaitPreview(viewer);
}

TEST_F(WhileReading, ARequestThatCutsInAndFailsLeavesTheFolderOfThePictureShown)
{
    TempDir other;
    writeImageFile(other.file("x.png"), makeGradient(30, 20, CV_8UC3));
    writeBytes(other.file("notes.txt"), "no picture");
    writeBytes(other.file("broken.png"), "\x89PNG\r\n\x1a\n but no more");
    writeSparse(other.file("slow.pgm"), "P5\n#", kEightGiB);
    const std::vector<std::string> ownFolder = viewer.folderFiles;
    const auto drop = [](Xom_Image_Viewer& v, const std::string& path) {
        const std::string uri = "file://" + path + "\r\n";
        Fl::e_text = const_cast<char*>(uri.c_str());
        Fl::e_length = static_cast<int>(uri.size());
        v.handle(FL_PASTE);
    };
    const auto open = [](Xom_Image_Viewer& v, const std::string& path) {
        const ChooserAnswers chosen({path});
        cbOpen(nullptr, &v);
    };
    const struct {
        const char* name;
        std::function<void()> cutIn;
        const char* status;     // once the cut-in has ended
        const char* stepsOnTo;  // the file Left asks for after it
    } cases[] = {
        // Not a file: nothing is asked for, and the picture being read comes on.
        {"a dropped folder", [&] { drop(viewer, other.path().string()); }, "Reading 2.pgm...", "3.png"},
        {"a dropped file that is no picture", [&] { drop(viewer, other.file("notes.txt")); }, "Couldn't open notes.txt",
         "2.pgm"},
        {"an unreadable file opened", [&] { open(viewer, other.file("broken.png")); }, "Couldn't open broken.png", "2.pgm"},
        {"an unreadable file opened over another open",
         [&] {
             open(viewer, other.file("slow.pgm"));
             open(viewer, other.file("broken.png"));
         },
         "Couldn't open broken.png", "2.pgm"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        viewer.currentIndex = 0;
        viewer.loadImage(dir.file("1.png"));
        awaitPicture(viewer);
        stepOntoTheSlowFile();
        c.cutIn();
        // A failed read ends when the reading process says so, which a busy machine delays.
        runLoopFor(0.2);
        EXPECT_TRUE(pumpUntil([&] { return statusText(viewer) == c.status; })) << statusText(viewer);
        EXPECT_EQ(viewer.picture()->path, dir.file("1.png"));
        EXPECT_EQ(viewer.folderFiles, ownFolder);
        pressKey(viewer, FL_Left);
        ASSERT_GE(viewer.currentIndex, 0);
        EXPECT_EQ(getFileName(viewer.folderFiles[static_cast<size_t>(viewer.currentIndex)]), c.stepsOnTo);
    }
}

TEST(OpenThenStep, AFileTheFolderListLeavesOutStepsFromItsPlaceAmongTheNames)
{
    TempDir dir;
    writeImageFile(dir.file("a.png"), makeGradient(30, 20, CV_8UC3));
    writeImageFile(dir.file("c.png"), makeGradient(31, 21, CV_8UC3));
    // A picture under a name the folder is not listed by: it is read by its content.
    writeImageFile(dir.file("b.png"), makeGradient(32, 22, CV_8UC3));
    fs::rename(dir.file("b.png"), dir.file("b.data"));
    ViewerSession session;
    Xom_Image_Viewer& viewer = session.open(dir.file("a.png"));
    viewer.currentIndex = 1;

    for (const auto& [key, next] : {std::pair{FL_Left, "c.png"}, std::pair{FL_Right, "a.png"}}) {
        const ChooserAnswers chosen({dir.file("b.data")});
        cbOpen(nullptr, &viewer);
        awaitPicture(viewer);
        ASSERT_EQ(viewer.picture()->path, dir.file("b.data"));
        pressKey(viewer, key);
        awaitPicture(viewer);
        EXPECT_EQ(viewer.picture()->path, dir.file(next));
    }
}

TEST(DeleteThenStep, OntoAnUnreadableFileLeavesTheDeletedNameOutOfTheTitle)
{
    TempDir dir;
    writeImageFile(dir.file("1.png"), makeGradient(40, 30, CV_8UC3));
    writeSparse(dir.file("2.pgm"), "P5\n#", kEightGiB);
    writeBytes(dir.file("3.png"), "\x89PNG\r\n\x1a\n but no more");
    ViewerSession session;
    Xom_Image_Viewer& viewer = session.open(dir.file("1.png"));
    const DialogAnswers yes;
    cbDelete(nullptr, &viewer);
    ASSERT_TRUE(viewer.road.pending()) << "the slow file is read next";
    pressKey(viewer, FL_Left);
    awaitPicture(viewer);
    EXPECT_EQ(viewer.picture()->path, "");
    EXPECT_EQ(titleOf(viewer), " [40 x 30px] - Pelmox Photo Viewer (1.5.2)");
}
