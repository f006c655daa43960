/*
 * Runs the viewer's geometry commands (quick and arbitrary rotations, flips, resize and crop)
 * through their callbacks or menu items on pictures opened by the ViewerWithPictures fixture.
 * After each command it checks the picture shown, the working image, the region, the zoom, the
 * title and the status message. Expected pixels come from running the same OpenCV call on what was
 * shown just before the command, so no stored results are needed. Only the quick rotations write
 * over the picture's file, and expectFileHolds checks that by passing the expected data through
 * the same writer. Dialog answers are queued before a command runs and record what each dialog
 * asked.
 */
#include "support/dialog_answers.h"
#include "support/image_bytes.h"
#include "support/status_messages.h"
#include "support/viewer_pictures.h"
#include "support/widget_events.h"

#include "toolkit/image_box.h"
#include "toolkit/inputs.h"
#include "viewer/commands.h"

#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Menu_Item.H>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <filesystem>
#include <fstream>
#include <string>

using namespace Pmx;
using namespace PmxTest;
namespace fs = std::filesystem;

namespace {

// Builds the title the window must carry: the name, then width x height in pixels, then a fixed
// suffix. For example, "a.png" with a 30 x 20 size gives "a.png [30 x 20px] - " followed by that
// suffix.
std::string titleFor(const std::string& name, const cv::Size& size)
{
    return name + " [" + std::to_string(size.width) + " x " + std::to_string(size.height) +
           "px] - Pelmox Photo Viewer (1.5.2)";
}

std::string titleOf(const Fl_Window& window)
{
    // An unlabelled window yields an empty string, so no std::string is ever built from a null
    // label.
    return window.label() ? window.label() : "";
}

cv::Mat readBack(const std::string& path)
{
    // IMREAD_UNCHANGED keeps the file's own depth and channel count, so 16-bit and float files are
    // compared as stored, not converted to 8-bit colour.
    return cv::imread(path, cv::IMREAD_UNCHANGED);
}

// The file holds what the library's writer makes of expected (a float TIFF is stored lossy).
void expectFileHolds(const std::string& file, const cv::Mat& expected)
{
    const TempDir scratch;
    // The reference keeps the file's extension so that imwrite picks the same encoder, and any
    // loss it brings matches the loss in the file under test.
    const std::string reference = scratch.file("reference" + fs::path(file).extension().string());
    ASSERT_TRUE(cv::imwrite(reference, expected));
    // Both sides go through imread, so an encoder's rounding shows up identically in each; the
    // file name is streamed so a failure names it.
    EXPECT_TRUE(sameImage(readBack(file), readBack(reference))) << file;
}

// A size-changing edit leaves the whole new picture as the region, the working image equal
// to it and its size in the title.
void expectShownWhole(Xom_Image_Viewer& viewer, const cv::Mat& expected, const std::string& name)
{
    EXPECT_TRUE(sameImage(viewer.picture()->getImage(), expected));
    EXPECT_TRUE(sameImage(viewer.workingImage, expected));
    // After a size change the region is the whole new picture; a 30 x 20 picture turned clockwise,
    // for instance, must leave Rect(0, 0, 20, 30).
    EXPECT_EQ(viewer.picture()->roi, cv::Rect(0, 0, expected.cols, expected.rows));
    EXPECT_EQ(titleOf(viewer), titleFor(name, expected.size()));
}

// Picks an item of the viewer's menu bar as a person would: the menu calls back with itself.
void pick(Xom_Image_Viewer& viewer, const char* path)
{
    // find_item needs the full path with its exact spaces and tabs; a path that matches nothing
    // gives null, and the ASSERT then leaves this helper before picked is reached.
    const Fl_Menu_Item* item = viewer.menuBar->find_item(path);
    ASSERT_NE(item, nullptr) << path;
    viewer.menuBar->picked(item);
}

// One expected message serves every rotation whose write is refused or fails; the pair's second
// value is compared together with the text.
const Message couldNotSave{"Rotated, but couldn't save the file!", 10};

} // namespace

using QuickRotations = ViewerWithPictures;
using ArbitraryRotation = ViewerWithPictures;
using Flip = ViewerWithPictures;
using Resize = ViewerWithPictures;
using Crop = ViewerWithPictures;
using GeometryEdits = ViewerWithPictures;

TEST_F(QuickRotations, TurnEveryKindAndWriteItOverItsFile)
{
    // Each row pairs a quick-rotation callback with the OpenCV flag that must reproduce it and the
    // status message it must leave.
    const struct {
        Fl_Callback* command;
        cv::RotateFlags turn;
        Message message;
    } rotations[] = {
        {cbRotateCounterClockwise, cv::ROTATE_90_COUNTERCLOCKWISE, {"Rotated counterclockwise...", 5}},
        {cbRotate180, cv::ROTATE_180, {"Rotated 180\xB0!", 5}},
        {cbRotateClockwise, cv::ROTATE_90_CLOCKWISE, {"Rotated clockwise...", 5}},
    };
    forEachKind([&](const std::string& name, const cv::Mat&) {
        // Taken once per kind, so that after all three turns the check at the end of the loop
        // proves originalImage is never replaced by a rotation.
        const cv::Mat original = viewer.originalImage;
        // The file's own data, at its own depth, is turned with the picture.
        cv::Mat onFile = readBack(dir.file(name));
        for (const auto& rotation : rotations) {
            SCOPED_TRACE(rotation.message.first);
            cv::Mat expected;
            // Expected is derived from what is shown before this turn, so the turns chain:
            // counterclockwise, then half, then clockwise, a half turn overall.
            cv::rotate(shown(), expected, rotation.turn);
            // onFile collects the same chain of turns, because each command writes over the file
            // what the turn before it left there.
            cv::rotate(onFile, onFile, rotation.turn);
            // A zoom of 2 is set before every turn so the following check shows that the rotation
            // itself brings it back to 1.
            viewer.imageBox->zoomFactor = 2.0;
            rotation.command(nullptr, &viewer);
            expectShownWhole(viewer, expected, name);
            EXPECT_EQ(viewer.imageBox->zoomFactor, 1.0);
            EXPECT_EQ(shownMessage(*viewer.statusBar), rotation.message);
            expectFileHolds(dir.file(name), onFile);
            EXPECT_TRUE(sameImage(viewer.originalImage, original));
        }
    });
    // The escape stays a single byte in the literal: the eleven characters of "Rotated 180", that
    // byte and "!" make 13.
    EXPECT_EQ(std::string("Rotated 180\xB0!").size(), 13u);
}

TEST_F(QuickRotations, WriteOnlyOverTheFileThePictureCameFromAndReportAFailedWrite)
{
    const std::string png = dir.file("photo.png");
    writeImageFile(png, makeGradient(30, 20, CV_8UC3));
    // The PNG's bytes are kept so that each failed write can later be shown to have left its file
    // untouched.
    const std::string pngBytes = readFileBytes(png);
    // The folder exists only so a picture can be opened inside it before it is removed.
    fs::create_directory(dir.file("gone"));
    const struct {
        const char* name;
        std::string file;
        std::string bytes;
        Message message;
    } cases[] = {
        // The viewer never writes a "dcm", and says so: a DICOM file, and a PNG named as one,
        // which the viewer reads by its content.
        {"dcm", dir.file("scan.dcm"), dicomBytes(makeGradient(30, 20, CV_8UC1)), couldNotSave},
        {"png named dcm", dir.file("photo.dcm"), pngBytes, couldNotSave},
        // The library has no writer for "DCM" nor for GIF: the file stays as it was.
        {"DCM in capitals", dir.file("scan.DCM"), pngBytes, couldNotSave},
        {"gif", dir.file("anim.gif"), transparentGif, couldNotSave},
        // The folder went away after the picture was opened.
        {"gone", dir.file("gone/photo.png"), pngBytes, couldNotSave},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case's bytes go under the case's own name, which lets PNG data sit behind a dcm or
        // DCM extension.
        std::ofstream(c.file, std::ios::binary) << c.bytes;
        ASSERT_TRUE(loadAndWait(viewer, c.file));
        cv::Mat expected;
        cv::rotate(shown(), expected, cv::ROTATE_90_CLOCKWISE);
        // The folder is removed after the load and before the turn, so the read succeeds and the
        // write has nowhere to go.
        if (std::string(c.name) == "gone")
            fs::remove_all(dir.file("gone"));
        CapturedOutput output;
        cbRotateClockwise(nullptr, &viewer);
        EXPECT_EQ(shownMessage(*viewer.statusBar), c.message);
        EXPECT_TRUE(sameImage(shown(), expected)) << "the picture is turned all the same";
        // A file still there must hold its original bytes; for the removed folder the check is
        // instead that the write did not recreate it.
        if (fs::exists(c.file))
            EXPECT_EQ(readFileBytes(c.file), c.bytes);
        else
            EXPECT_FALSE(fs::exists(dir.file("gone"))) << "nothing was made in its place";
    }

    // A picture that came from no file (pasted without a Pictures folder) is turned, but
    // nothing is written and the text says so.
    ASSERT_TRUE(loadAndWait(viewer, png));
    // An empty path makes the picture look as if it came from no file: it must still be turned,
    // with nothing written.
    viewer.picture()->path.clear();
    cbRotateCounterClockwise(nullptr, &viewer);
    EXPECT_EQ(shownMessage(*viewer.statusBar), couldNotSave);
    // The 30 x 20 gradient turned a quarter is 20 wide and 30 high.
    EXPECT_EQ(viewer.workingImage.size(), cv::Size(20, 30));
    EXPECT_EQ(readFileBytes(png), pngBytes);
}

TEST_F(QuickRotations, WriteTheEditsMadeSinceTheFileWasOpened)
{
    open("photo.png", makeGradient(30, 20, CV_8UC3));
    // The invert changes the working image before the half turn. originalImage stays as loaded,
    // which is why inverting it again and turning it gives the data the file must now hold.
    cbInvert(nullptr, &viewer);
    cbRotate180(nullptr, &viewer);
    cv::Mat expected;
    cv::rotate(~viewer.originalImage, expected, cv::ROTATE_180);
    expectFileHolds(dir.file("photo.png"), expected);
}

TEST_F(ArbitraryRotation, AsksForTheAngleAndTurnsOntoALargerCanvasWithoutWriting)
{
    open("square.png", cv::Mat(100, 100, CV_8UC3, cv::Scalar(40, 90, 200)));
    const std::string bytes = readFileBytes(dir.file("square.png"));
    // Cancel is given once with a zero angle and once with a non-zero one; each time the dialog
    // must be asked once, with this title and a start value of 0.
    for (const double angle : {0.0, 45.0}) {
        const DialogAnswers cancel({angle}, false);
        cbRotateArbitrary(nullptr, &viewer);
        ASSERT_EQ(cancel.seen().size(), 1u);
        EXPECT_EQ(cancel.seen()[0].title, "Specify the Rotation Angle");
        EXPECT_EQ(cancel.seen()[0].startValues, std::vector<double>{0.0});
    }
    {
        // Accepting 0 is treated like cancel: the size stays 100 x 100 and the status stays Ready.
        const DialogAnswers zero({0.0});
        cbRotateArbitrary(nullptr, &viewer);
    }
    EXPECT_EQ(viewer.workingImage.size(), cv::Size(100, 100)) << "cancel and 0 change nothing";
    EXPECT_EQ(shownMessage(*viewer.statusBar).first, "Ready");

    const DialogAnswers turn({45.0});
    cbRotateArbitrary(nullptr, &viewer);
    const cv::Mat turned = shown();
    // A 100 x 100 square turned 45 degrees spans about 100 x 1.414 = 141.4 pixels each way; the
    // canvas is pinned at 143, just larger than that bound.
    EXPECT_EQ(turned.size(), cv::Size(143, 143));
    // The corner lies outside the turned square, so it keeps the zero the canvas is filled with;
    // the centre at 71, 71 keeps the square's colour.
    EXPECT_EQ(turned.at<cv::Vec3b>(0, 0), cv::Vec3b(0, 0, 0)) << "black corners";
    EXPECT_EQ(turned.at<cv::Vec3b>(71, 71), cv::Vec3b(40, 90, 200));
    expectShownWhole(viewer, turned, "square.png");
    EXPECT_EQ(shownMessage(*viewer.statusBar), (Message{"Rotated arbitrarily...", 5}));
    // Unlike the quick rotations, the arbitrary rotation leaves the file's bytes as they were.
    EXPECT_EQ(readFileBytes(dir.file("square.png")), bytes);

    // Every kind keeps its type; the uncovered corners are zero in every channel.
    forEachKind([&](const std::string&, const cv::Mat& before) {
        const DialogAnswers minus({-30.0});
        cbRotateArbitrary(nullptr, &viewer);
        const cv::Mat result = shown();
        EXPECT_EQ(result.type(), before.type());
        EXPECT_GT(result.cols, 30);
        // The top-left 2 x 2 block of a picture turned by -30 degrees lies outside the turned
        // content, so its sum must be zero in every channel.
        EXPECT_EQ(cv::sum(result(cv::Rect(0, 0, 2, 2))), cv::Scalar::all(0));
    });
}

TEST_F(Flip, MirrorsByThePickedItemAndKeepsTheRegion)
{
    const struct {
        const char* item;
        // The code is passed to cv::flip to build the expected result of picking that menu item.
        int code;
    } flips[] = {
        {" Edit /\t Flip\t\t\t/   Horizontal\t\t\t", 0},
        {" Edit /\t Flip\t\t\t/   Vertical\t\t\t", 1},
        {" Edit /\t Flip\t\t\t/   Both\t\t\t", -1},
    };
    forEachKind([&](const std::string&, const cv::Mat&) {
        const std::string title = titleOf(viewer);
        for (const auto& flip : flips) {
            SCOPED_TRACE(flip.item);
            // A region is set before each flip to show that the flip keeps it at the same
            // coordinates, neither mirrored nor reset.
            viewer.picture()->roi = cv::Rect(2, 3, 10, 8);
            cv::Mat expected;
            cv::flip(shown(), expected, flip.code);
            pick(viewer, flip.item);
            EXPECT_TRUE(sameImage(shown(), expected));
            EXPECT_TRUE(sameImage(viewer.workingImage, expected));
            EXPECT_EQ(viewer.picture()->roi, cv::Rect(2, 3, 10, 8));
            // A flip keeps the size, so the title stays as it was.
            EXPECT_EQ(titleOf(viewer), title);
            EXPECT_EQ(shownMessage(*viewer.statusBar), (Message{"Flipped!", 5}));
        }
    });
    // "Both" is the half turn.
    const cv::Mat before = shown();
    // Picking Both on the last picture must equal a 180-degree rotation of what was shown.
    pick(viewer, flips[2].item);
    cv::Mat halfTurn;
    cv::rotate(before, halfTurn, cv::ROTATE_180);
    EXPECT_TRUE(sameImage(shown(), halfTurn));
}

TEST_F(Resize, FitsTheEnteredBoxOrTakesItWhole)
{
    const struct {
        cv::Size image;
        std::vector<double> entered;
        bool keepAspect;
        cv::Size expected;
        // In these rows INTER_AREA goes with every result that has fewer pixels than the picture,
        // and INTER_CUBIC with every result that keeps or gains pixels.
        int interpolation;
    } cases[] = {
        {{1000, 500}, {640, 480}, true, {640, 320}, cv::INTER_AREA},
        {{100, 100}, {640, 480}, true, {480, 480}, cv::INTER_CUBIC},
        {{1000, 500}, {640, 480}, false, {640, 480}, cv::INTER_AREA},
        {{300, 200}, {400, 100}, false, {400, 100}, cv::INTER_AREA},
        {{300, 200}, {300.7, 200.2}, false, {300, 200}, cv::INTER_CUBIC},
        // The kept height truncates to 0: the picture keeps one row.
        {{400, 10}, {20, 480}, true, {20, 1}, cv::INTER_AREA},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.image.width) + " x " + std::to_string(c.image.height));
        open("photo.png", makeGradient(c.image.width, c.image.height, CV_8UC3));
        // Zoom 3 is set so the check after the resize shows it is reset to 1.
        viewer.imageBox->zoomFactor = 3.0;
        cv::Mat expected;
        cv::resize(shown(), expected, c.expected, 0, 0, c.interpolation);
        const DialogAnswers answers(c.entered, true, c.keepAspect);
        cbResize(nullptr, &viewer);
        ASSERT_EQ(answers.seen().size(), 1u);
        EXPECT_EQ(answers.seen()[0].title, "Specify the new image size!");
        // The dialog always starts at 640 x 480 with the aspect box ticked, whatever the picture's
        // size.
        EXPECT_EQ(answers.seen()[0].startValues, (std::vector<double>{640, 480}));
        EXPECT_EQ(answers.seen()[0].checkState, std::optional<bool>(true));
        expectShownWhole(viewer, expected, "photo.png");
        EXPECT_EQ(viewer.imageBox->zoomFactor, 1.0);
        EXPECT_EQ(shownMessage(*viewer.statusBar), (Message{"Image has been resized...", 5}));
    }

    forEachKind([&](const std::string& name, const cv::Mat& before) {
        cv::Mat expected;
        // For each kind, 45 x 480 with aspect kept fits the 30-wide picture at min(1.5, 24) = 1.5,
        // giving 45 x 30.
        cv::resize(before, expected, cv::Size(45, 30), 0, 0, cv::INTER_CUBIC);
        const DialogAnswers answers({45, 480}, true, true);
        cbResize(nullptr, &viewer);
        expectShownWhole(viewer, expected, name);
    });
}

TEST_F(Resize, RefusesASizeThatCannotBeAllocatedAndCancelChangesNothing)
{
    open("photo.png", makeGradient(30, 20, CV_8UC3));
    const cv::Mat before = shown();
    {
        const DialogAnswers cancel({100, 100}, false);
        cbResize(nullptr, &viewer);
        EXPECT_EQ(shownMessage(*viewer.statusBar).first, "Ready");
    }
    // 999999 x 999999 pixels cannot be allocated; the command must report that and leave both the
    // shown and the working image as they were.
    const DialogAnswers huge({999999, 999999}, true, false);
    cbResize(nullptr, &viewer);
    EXPECT_EQ(shownMessage(*viewer.statusBar), (Message{"Couldn't resize! The new size is too large.", 10}));
    EXPECT_TRUE(sameImage(shown(), before));
    EXPECT_TRUE(sameImage(viewer.workingImage, before));
}

// Keys typed into the dialog as a person types them: the bounds 1..999999 apply when the
// number is taken, never to a number half typed, and an emptied field is no number.
TEST_F(Resize, TakesTheNumberAsTypedAndBoundsItWhenTaken)
{
    using Field = Xom_Spinner;
    // Each case runs on a 1000 x 500 picture with the aspect box ticked, so the result is the
    // typed box fitted by the smaller ratio.
    const struct {
        const char* keys;
        int row;  // 0 width, 1 height
        TypedAnswers::Steps steps;
        const char* shown;
        Answer answer;
        cv::Size result;
    } cases[] = {
        {"End, BackSpace x3, 800, Enter", 0,
         [](Fl_Window& d, Field&) {
             pressKey(d, FL_End);
             for (int i = 0; i < 3; ++i)
                 pressKey(d, FL_BackSpace);
             typeKeys(d, "800");
         },
         "800", Answer::Enter, {800, 400}},
        {"select all, 40, OK", 0, [](Fl_Window& d, Field&) { retype(d, "40"); }, "40", Answer::ClickOk, {40, 20}},
        {"0, Enter", 0, [](Fl_Window& d, Field&) { retype(d, "0"); }, "0", Answer::Enter, {1, 1}},
        {"0, Tab", 0, [](Fl_Window& d, Field&) { retype(d, "0"); pressKey(d, FL_Tab); }, "1", Answer::Enter, {1, 1}},
        {"emptied, Tab", 0, [](Fl_Window& d, Field&) { retype(d, ""); pressKey(d, FL_Tab); }, "640", Answer::Enter,
         {640, 320}},
        {"emptied, OK", 0, [](Fl_Window& d, Field&) { retype(d, ""); }, "", Answer::ClickOk, {640, 320}},
        {"1000000, Shift+Tab", 1, [](Fl_Window& d, Field&) { retype(d, "1000000"); pressKey(d, FL_Tab, FL_SHIFT); },
         "999999", Answer::Enter, {640, 320}},
        {"emptied, 8, down arrow", 0,
         [](Fl_Window& d, Field& f) { retype(d, ""); typeKeys(d, "8"); clickOn(d, f.downButton()); }, "7",
         Answer::ClickOk, {7, 3}},
        {"5, up arrow", 0, [](Fl_Window& d, Field& f) { retype(d, "5"); clickOn(d, f.upButton()); }, "6",
         Answer::Enter, {6, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        open("photo.png", makeGradient(1000, 500, CV_8UC3));
        const TypedAnswers answer(c.row, c.steps, c.answer);
        cbResize(nullptr, &viewer);
        // shown() is the field's text when the dialog closed, compared to catch where the bound
        // was or was not applied.
        EXPECT_EQ(answer.shown(), c.shown);
        EXPECT_EQ(shown().size(), c.result);
    }
}

TEST_F(Crop, CutsTheSelectedRegionOutAndKeepsTheZoom)
{
    const Message noSelection{
        "First, use Ctrl + left-mouse-drag to select the Region of Interest (ROI).\nCouldn't crop!", 30};
    // Pins the length of the message so that no character of it is lost or added.
    EXPECT_EQ(noSelection.first.size(), 88u);
    forEachKind([&](const std::string& name, const cv::Mat& before) {
        const std::string title = titleOf(viewer);

        // Right after loading the region is the whole picture; a region the picture does not
        // draw (reaching outside it, or one pixel thin) is no selection either.
        for (const cv::Rect& region : {cv::Rect(0, 0, 30, 20), cv::Rect(10, 10, 100, 100), cv::Rect(3, 3, 1, 10)}) {
            // The first region covers the whole 30 x 20 picture, the second reaches outside it and
            // the third is one pixel wide; none counts as a selection.
            viewer.picture()->roi = region;
            cbCrop(nullptr, &viewer);
            EXPECT_EQ(shownMessage(*viewer.statusBar), noSelection);
            EXPECT_TRUE(sameImage(shown(), before));
            EXPECT_EQ(titleOf(viewer), title);
        }

        viewer.picture()->roi = cv::Rect(5, 4, 12, 10);
        // Zoom 2 is set to show that crop, unlike resize and the quick rotations, keeps it.
        viewer.imageBox->zoomFactor = 2.0;
        cbCrop(nullptr, &viewer);
        // The expected picture is the selected sub-rectangle of the picture as it was before the
        // crop.
        expectShownWhole(viewer, before(cv::Rect(5, 4, 12, 10)), name);
        EXPECT_EQ(viewer.imageBox->zoomFactor, 2.0);
        EXPECT_EQ(shownMessage(*viewer.statusBar), (Message{"Cropped!", 5}));
    });
}

TEST_F(GeometryEdits, DoNothingWithoutAPicture)
{
    // Answers are queued only to prove that no command opens a dialog when there is no picture.
    const DialogAnswers answers({45, 45}, true, true);
    for (Fl_Callback* command : {cbRotateClockwise, cbRotate180, cbRotateCounterClockwise, cbRotateArbitrary, cbCrop,
                                 cbResize}) {
        command(nullptr, &viewer);
        // Each command is also run with a null viewer pointer, which must do nothing.
        command(nullptr, nullptr);
    }
    // Flip is reached through the menu, as it has no callback shown here.
    pick(viewer, " Edit /\t Flip\t\t\t/   Both\t\t\t");
    EXPECT_TRUE(answers.seen().empty());
    EXPECT_FALSE(viewer.hasImage());
    EXPECT_EQ(shownMessage(*viewer.statusBar).first, "Ready");
}
