/*
 * Drives the viewer with hand-built mouse, wheel and paste events. It checks Ctrl-drag region
 * selection, the pixel read-out, the middle-button original preview, wheel stepping and zoom,
 * pasted or dropped file names, and clipboard images. The helpers write FLTK's event globals and
 * call the viewer's handle() directly, so no window system takes part. They clear the modifier
 * state and wheel step afterwards, so one event's keys do not carry into the next. Where an event
 * can start a file read or a paste, the helper calls awaitPicture before returning, so the checks
 * see the finished picture.
 */
#include "support/chooser_answers.h"
#include "support/fixtures.h"
#include "support/image_bytes.h"
#include "support/viewer_session.h"
#include "support/widget_events.h"

#include "toolkit/command_scope.h"
#include "toolkit/image_box.h"
#include "viewer/commands.h"

#include <FL/Fl.H>
#include <FL/Fl_RGB_Image.H>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <filesystem>
#include <string>
#include <vector>

using namespace Pmx;
using namespace PmxTest;

namespace {

std::string titleOf(const Fl_Window& window)
{
    // label() can be null for a window with no title. Mapping it to "" keeps the std::string
    // construction defined and lets titles be compared with ==.
    return window.label() ? window.label() : "";
}

std::string statusText(const Xom_Image_Viewer& viewer)
{
    // The status message may hold two lines, as in the preview tests, where the second line names
    // what is shown.
    return viewer.statusBar->message->text;
}

// A mouse event as the toolkit hands it to the window, at window coordinates.
int mouse(Xom_Image_Viewer& viewer, int event, cv::Point at, int state, int button = FL_LEFT_MOUSE)
{
    // Root coordinates are the window origin plus the offset, as FLTK reports them for an event
    // inside the window.
    Fl::e_x = at.x;
    Fl::e_y = at.y;
    Fl::e_x_root = viewer.x() + at.x;
    Fl::e_y_root = viewer.y() + at.y;
    Fl::e_state = state;
    // FLTK reports the button that moved as e_keysym minus FL_Button. The preview tests therefore
    // pass FL_MIDDLE_MOUSE here and FL_BUTTON2 in the state.
    Fl::e_keysym = FL_Button + button;
    const int used = viewer.handle(event);
    // The state is cleared after handle() so a Ctrl or button bit set for this event is not seen
    // by whatever reads Fl::event_state() next.
    Fl::e_state = 0;
    return used;
}

int wheel(Xom_Image_Viewer& viewer, int step, int state)
{
    // The step is delivered at the window centre. In the wheel test a step of -1 with Ctrl shows
    // the next file, and without Ctrl it zooms from 1 to 1.125.
    Fl::e_dy = step;
    const int used = mouse(viewer, FL_MOUSEWHEEL, {viewer.w() / 2, viewer.h() / 2}, state);
    Fl::e_dy = 0;
    return used;
}

// Where image pixel (x, y) of the shown region lies in the window, for a picture shown at
// its own size.
cv::Point windowPoint(Xom_Image_Viewer& viewer, int x, int y)
{
    // Adds the picture widget's window position to the pixel offset. This is right only while one
    // image pixel takes one window pixel, so callers fit to the shown size first. For a picture
    // placed at (200, 80), pixel (100, 50) is window point (300, 130).
    return {viewer.picture()->x() + x, viewer.picture()->y() + y};
}

// A viewer showing `image` from a file, the picture at its own size (centre mode).
Xom_Image_Viewer& openAtOwnSize(ViewerSession& session, const TempDir& dir, const cv::Mat& image,
                                const std::string& name = "photo.png")
{
    writeImageFile(dir.file(name), image);
    // The file is written before the session opens it, so the picture, its path and the folder
    // list all come from that file.
    Xom_Image_Viewer& viewer = session.open(dir.file(name));
    viewer.imageBox->fitMode = 2;
    // Fitting to the image's own size makes windowPoint exact. Tests that later show a region fit
    // again to the region's size.
    viewer.imageBox->fit(image.size());
    return viewer;
}

// Ctrl + left press at `from`, a drag to `to` and the release; the info box's text while
// the drag went on.
std::string ctrlDrag(Xom_Image_Viewer& viewer, cv::Point from, cv::Point to)
{
    // The press must carry both FL_CTRL and FL_BUTTON1 to start a selection, and the helper checks
    // that the viewer took it.
    EXPECT_EQ(mouse(viewer, FL_PUSH, from, FL_CTRL | FL_BUTTON1), 1);
    // With equal points no drag is sent, which is how a plain click is made. The selection tests
    // expect such a click to be refused.
    if (from != to) {
        EXPECT_EQ(mouse(viewer, FL_DRAG, to, FL_CTRL | FL_BUTTON1), 1);
    }
    // The read-out is copied before the release, because the release ends the selection and clears
    // the frame and drag width.
    const std::string readOut = viewer.infoBox->text;
    EXPECT_TRUE(viewer.picture()->showFrame);
    // The release carries only FL_CTRL, because the button is already up when FLTK reports a
    // release.
    mouse(viewer, FL_RELEASE, to, FL_CTRL);
    return readOut;
}

// A clipboard image as the toolkit delivers it with FL_PASTE; the receiver that takes it
// owns it.
int pasteClipboardImage(Xom_Image_Viewer& viewer, const cv::Mat& rgb)
{
    // The Fl_RGB_Image points at the cv::Mat's pixels. Setting alloc_array to 0 tells FLTK the
    // image does not own that buffer, so deleting the image leaves the pixels to the Mat. The
    // caller's Mat must therefore outlive the conversion.
    auto* image = new Fl_RGB_Image(rgb.data, rgb.cols, rgb.rows, rgb.channels());
    image->alloc_array = 0;
    Fl::e_clipboard_data = image;
    Fl::e_clipboard_type = Fl::clipboard_image;
    const int used = viewer.handle(FL_PASTE);
    // A viewer that takes FL_PASTE owns the image object. When handle() returns 0 nothing else
    // will free it, so the helper deletes it.
    if (!used)
        delete image;
    awaitPicture(viewer);
    return used;
}

// Pastes or drops the text, and waits for a file it names to be read.
int pasteText(Xom_Image_Viewer& viewer, const std::string& text)
{
    // e_text points into the caller's string without a copy. That holds because the helper waits
    // for any read before returning, while the string is still alive. e_length gives the byte
    // count.
    Fl::e_text = const_cast<char*>(text.c_str());
    Fl::e_length = static_cast<int>(text.size());
    const int used = viewer.handle(FL_PASTE);
    awaitPicture(viewer);
    return used;
}

} // namespace

// Each case gives points in the shown region's own pixels, while the expected selection is in
// image pixels with the region's origin added. For example, with region (100, 100, 200, 150), a
// drag from (10, 10) to (60, 40) selects (110, 110, 50, 30). An end point equal to the width or
// height is accepted as the exclusive edge, one more is refused, and so is a selection under 2
// pixels in either direction.
TEST(RegionSelection, CtrlDragSelectsImagePixelsInsideTheShownRegion)
{
    TempDir dir;
    const cv::Mat image = makeGradient(400, 300, CV_8UC3);
    // invalid has width -1. The loop below uses width > 0 to tell accepted cases from refused
    // ones.
    const cv::Rect invalid(-1, -1, -1, -1);
    const struct {
        const char* name;
        cv::Rect shown;  // the region shown while selecting
        cv::Point from;  // region pixels
        cv::Point to;
        cv::Rect selected;
    } cases[] = {
        {"top left to bottom right", {0, 0, 400, 300}, {100, 50}, {300, 250}, {100, 50, 200, 200}},
        {"bottom right to top left", {0, 0, 400, 300}, {300, 250}, {100, 50}, {100, 50, 200, 200}},
        {"the whole image", {0, 0, 400, 300}, {0, 0}, {400, 300}, {0, 0, 400, 300}},
        {"up to the right edge", {0, 0, 400, 300}, {350, 10}, {400, 60}, {350, 10, 50, 50}},
        {"up to the bottom edge", {0, 0, 400, 300}, {10, 250}, {60, 300}, {10, 250, 50, 50}},
        {"into the bottom right corner", {0, 0, 400, 300}, {398, 298}, {400, 300}, {398, 298, 2, 2}},
        {"one pixel past the right edge", {0, 0, 400, 300}, {350, 10}, {401, 60}, invalid},
        {"one pixel past the bottom edge", {0, 0, 400, 300}, {10, 250}, {60, 301}, invalid},
        {"left of the image", {0, 0, 400, 300}, {-5, 10}, {50, 60}, invalid},
        {"smaller than 2 x 2", {0, 0, 400, 300}, {10, 10}, {11, 40}, invalid},
        {"a click without a drag", {0, 0, 400, 300}, {10, 10}, {10, 10}, invalid},
        {"inside a shown region", {100, 100, 200, 150}, {10, 10}, {60, 40}, {110, 110, 50, 30}},
        {"to a shown region's right and bottom edges", {100, 100, 200, 150}, {150, 100}, {200, 150}, {250, 200, 50, 50}},
        {"past a shown region's edge", {100, 100, 200, 150}, {150, 100}, {201, 150}, invalid},
    };
    ViewerSession session;
    Xom_Image_Viewer& viewer = openAtOwnSize(session, dir, image);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Setting roi and fitting to its size before each case places the region at one window
        // pixel per image pixel, so windowPoint maps region coordinates.
        viewer.picture()->roi = c.shown;
        viewer.imageBox->fit(c.shown.size());
        const std::string readOut =
            ctrlDrag(viewer, windowPoint(viewer, c.from.x, c.from.y), windowPoint(viewer, c.to.x, c.to.y));
        // A plain click sends no drag, so no read-out is checked for it. The format is " x, ypx |
        // wxhpx", with x and y in image pixels.
        if (c.from != c.to) {
            EXPECT_EQ(readOut, " " + std::to_string(c.selected.x) + ", " + std::to_string(c.selected.y) + "px | " +
                                   std::to_string(c.selected.width) + "x" + std::to_string(c.selected.height) + "px");
        }
        const bool valid = c.selected.width > 0;
        // A refused selection keeps the shown region and reports the invalid-ROI status. An
        // accepted selection becomes the new region.
        EXPECT_EQ(viewer.picture()->roi, valid ? c.selected : c.shown);
        EXPECT_EQ(statusText(viewer), valid ? "Zoomed!" : "Invalid selected Region of Interest (ROI). Please try again!");
        if (valid) {
            // The title names the file and the selected width and height.
            EXPECT_EQ(titleOf(viewer), "photo.png [" + std::to_string(c.selected.width) + " x " +
                                           std::to_string(c.selected.height) + "px] - Pelmox Photo Viewer (1.5.2)");
        }
        // Whatever the outcome, the release must leave no selection running, no frame, a zero drag
        // width and a zoom factor of 1, so each case starts from the same state.
        EXPECT_FALSE(viewer.selecting);
        EXPECT_FALSE(viewer.picture()->showFrame);
        EXPECT_EQ(viewer.dragW, 0);
        EXPECT_EQ(viewer.imageBox->zoomFactor, 1.0);
    }
}

TEST(RegionSelection, WithoutCtrlOrWithoutAnImageTheImageBoxPans)
{
    TempDir dir;
    {
        ViewerSession session;
        Xom_Image_Viewer& empty = session.open();
        // With no image open, a Ctrl press still returns 1 because the image box handles it, but
        // no selection starts.
        EXPECT_EQ(mouse(empty, FL_PUSH, {400, 200}, FL_CTRL | FL_BUTTON1), 1) << "the image box takes the press";
        EXPECT_FALSE(empty.selecting);
        mouse(empty, FL_RELEASE, {400, 200}, 0);
    }
    ViewerSession session;
    Xom_Image_Viewer& viewer = openAtOwnSize(session, dir, makeGradient(400, 300, CV_8UC3));
    // Without Ctrl the press and drag pan the view. The region stays the whole 400 x 300 image.
    mouse(viewer, FL_PUSH, windowPoint(viewer, 10, 10), FL_BUTTON1);
    EXPECT_FALSE(viewer.selecting);
    mouse(viewer, FL_DRAG, windowPoint(viewer, 100, 100), FL_BUTTON1);
    mouse(viewer, FL_RELEASE, windowPoint(viewer, 100, 100), 0);
    EXPECT_EQ(viewer.picture()->roi, cv::Rect(0, 0, 400, 300));
}

TEST(PixelReadOut, NamesTheColourOfOnePixel)
{
    // pixelInfoText reads column x, row y and writes the colour as RGB, reversing OpenCV's BGR
    // order. For example, Scalar(56, 34, 12) gives RGB (12, 34, 56), which is hex 0c, 22, 38.
    // Float pixels are scaled by 255 and alpha is left out. A two-channel image, a point outside
    // the image and an empty Mat all give "".
    const struct {
        const char* name;
        cv::Mat image;
        cv::Point at;
        const char* text;
    } cases[] = {
        {"grey", cv::Mat(4, 4, CV_8UC1, cv::Scalar(200)), {1, 2}, "RGB (200, 200, 200)  #c8c8c8"},
        {"blue, green, red", cv::Mat(4, 4, CV_8UC3, cv::Scalar(56, 34, 12)), {3, 3}, "RGB (12, 34, 56)  #0c2238"},
        {"transparent", cv::Mat(4, 4, CV_8UC4, cv::Scalar(255, 0, 0, 0)), {0, 0}, "RGB (0, 0, 255)  #0000ff"},
        {"floating point", cv::Mat(4, 4, CV_32FC3, cv::Scalar(1.0, 0.0, 1.0)), {2, 1}, "RGB (255, 0, 255)  #ff00ff"},
        {"two channels", cv::Mat(4, 4, CV_8UC2, cv::Scalar(1, 2)), {0, 0}, ""},
        {"right of the image", cv::Mat(4, 4, CV_8UC1, cv::Scalar(1)), {4, 0}, ""},
        {"above the image", cv::Mat(4, 4, CV_8UC1, cv::Scalar(1)), {0, -1}, ""},
        {"no image", cv::Mat(), {0, 0}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pixelInfoText(c.image, c.at.x, c.at.y), c.text) << c.name;
    // Each channel is written as two lowercase hex digits after '#'.
    EXPECT_EQ(colorToHex(0, 0, 255), "#0000ff");
    EXPECT_EQ(colorToHex(255, 255, 255), "#ffffff");
}

TEST(PixelReadOut, FollowsTheMouseOverThePictureAndItsRegion)
{
    TempDir dir;
    cv::Mat image = makeGradient(400, 300, CV_8UC3);
    // at(row, column): row 50, column 100 is the pixel the first move reads at x 100, y 50.
    image.at<cv::Vec3b>(50, 100) = {56, 34, 12};
    // Row 110, column 130 is point (30, 10) of the region starting at (100, 100), which the second
    // move reads.
    image.at<cv::Vec3b>(110, 130) = {1, 2, 3};
    ViewerSession session;
    Xom_Image_Viewer& viewer = openAtOwnSize(session, dir, image);

    mouse(viewer, FL_MOVE, windowPoint(viewer, 100, 50), 0);
    // The first line gives the position and the size of what is shown, and the second line gives
    // the colour under the mouse.
    EXPECT_EQ(viewer.infoBox->text, " 100, 50px | 400x300px\n RGB (12, 34, 56)  #0c2238");
    // mouseX keeps the window x of the last move. The pixel is read again from this stored point
    // when the picture changes.
    EXPECT_EQ(viewer.mouseX, viewer.picture()->x() + 100);

    // Once a region is shown, positions count from the region's corner and the size shown is the
    // region's.
    viewer.picture()->roi = cv::Rect(100, 100, 200, 150);
    viewer.imageBox->fit(cv::Size(200, 150));
    mouse(viewer, FL_MOVE, windowPoint(viewer, 30, 10), 0);
    EXPECT_EQ(viewer.infoBox->text, " 30, 10px | 200x150px\n RGB (3, 2, 1)  #030201");

    // Outside the picture the read-out stays.
    mouse(viewer, FL_MOVE, {2, viewer.imageBox->y() + 2}, 0);
    EXPECT_EQ(viewer.infoBox->text, " 30, 10px | 200x150px\n RGB (3, 2, 1)  #030201");
}

TEST(PixelReadOut, IsTakenAgainWhenThePictureChangesUnderTheMouse)
{
    TempDir dir;
    writeImageFile(dir.file("b.png"), cv::Mat(300, 400, CV_8UC3, cv::Scalar(30, 20, 10)));
    writeImageFile(dir.file("c.png"), cv::Mat(300, 400, CV_8UC3, cv::Scalar(3, 2, 1)));
    ViewerSession session;
    Xom_Image_Viewer& viewer = openAtOwnSize(session, dir, cv::Mat(300, 400, CV_8UC3, cv::Scalar(60, 50, 40)), "a.png");
    mouse(viewer, FL_MOVE, windowPoint(viewer, 100, 50), 0);
    EXPECT_EQ(viewer.infoBox->text, " 100, 50px | 400x300px\n RGB (40, 50, 60)  #28323c");

    // A step with the mouse still over the picture reads the next file's pixel there.
    cbNext(nullptr, &viewer);
    awaitPicture(viewer);
    settle();
    // The expected position is the stored mouse point minus the new picture's origin, because the
    // read-out is taken again from where the mouse last was, with no new event.
    const cv::Point at = windowPoint(viewer, 0, 0);
    const std::string expected = " " + std::to_string(viewer.mouseX - at.x) + ", " +
                                 std::to_string(viewer.mouseY - at.y) + "px | 400x300px\n RGB (10, 20, 30)  #0a141e";
    EXPECT_EQ(viewer.infoBox->text, expected);

    // With the mouse over no picture, the read-out of the picture that went goes too.
    mouse(viewer, FL_MOVE, {viewer.w() - 2, viewer.h() - 2}, 0);
    cbNext(nullptr, &viewer);
    awaitPicture(viewer);
    settle();
    // The step reached c.png, and the read-out of b.png is cleared, not kept.
    EXPECT_EQ(viewer.picture()->path, dir.file("c.png"));
    EXPECT_EQ(viewer.infoBox->text, "");
}

TEST(OriginalPreview, TheMiddleButtonShowsTheFileAsLoadedWhileItIsHeld)
{
    TempDir dir;
    const cv::Mat image = makeGradient(40, 30, CV_8UC3);
    writeImageFile(dir.file("b.png"), makeGradient(50, 20, CV_8UC3));
    ViewerSession session;
    Xom_Image_Viewer& viewer = openAtOwnSize(session, dir, image, "a.png");
    cv::Mat inverted;
    cv::bitwise_not(image, inverted);
    // applyEdit replaces the working picture with the inverted one, so the file as loaded and the
    // shown picture differ and the preview has something to show.
    viewer.applyEdit(inverted, Xom_Image_Viewer::EditShape::Same, "Inverted!", 5);
    const cv::Point centre(viewer.imageBox->x() + viewer.imageBox->w() / 2, viewer.imageBox->y() + viewer.imageBox->h() / 2);
    // This point lies 10 pixels above the window's bottom edge. The second part uses it as a press
    // outside the image box.
    const cv::Point statusRow(viewer.w() / 2, viewer.h() - 10);

    // While the middle button is held, the image as loaded is shown and the status's second line
    // reads Original. The release puts the edited picture back, both shown and in workingImage,
    // and empties previewBackup.
    EXPECT_EQ(mouse(viewer, FL_PUSH, centre, FL_BUTTON2, FL_MIDDLE_MOUSE), 1);
    EXPECT_TRUE(sameImage(viewer.picture()->image, image));
    EXPECT_EQ(statusText(viewer), "Middle mouse click on preview for original\nOriginal");
    mouse(viewer, FL_RELEASE, centre, 0, FL_MIDDLE_MOUSE);
    EXPECT_TRUE(sameImage(viewer.picture()->image, inverted));
    EXPECT_TRUE(sameImage(viewer.workingImage, inverted));
    EXPECT_EQ(statusText(viewer), "Middle mouse click on preview for original\nProcessed");
    EXPECT_TRUE(viewer.previewBackup.empty());

    // A press outside the image box starts nothing, so its release puts nothing back: not
    // the backup of an earlier preview, nor one over another file.
    cbNext(nullptr, &viewer);
    awaitPicture(viewer);
    ASSERT_EQ(viewer.picture()->path, dir.file("b.png"));
    const cv::Mat next = viewer.picture()->image;
    mouse(viewer, FL_PUSH, statusRow, FL_BUTTON2, FL_MIDDLE_MOUSE);
    mouse(viewer, FL_RELEASE, statusRow, 0, FL_MIDDLE_MOUSE);
    // Comparing data pointers checks that the shown Mat was never replaced, not only that its
    // pixels match.
    EXPECT_EQ(viewer.picture()->image.data, next.data);

    // A file shown while the button is held (a key, a slide-show tick) stays after the release.
    cbNext(nullptr, &viewer);
    awaitPicture(viewer);
    ASSERT_EQ(viewer.picture()->path, dir.file("a.png"));
    mouse(viewer, FL_PUSH, centre, FL_BUTTON2, FL_MIDDLE_MOUSE);
    // Stepping to the next file while the button is held, as a key or a slide-show tick would do.
    cbNext(nullptr, &viewer);
    awaitPicture(viewer);
    const cv::Mat shownDuringPreview = viewer.picture()->image;
    mouse(viewer, FL_RELEASE, centre, 0, FL_MIDDLE_MOUSE);
    EXPECT_EQ(viewer.picture()->path, dir.file("b.png"));
    // The release must not put back the backup taken over a.png onto b.png.
    EXPECT_EQ(viewer.picture()->image.data, shownDuringPreview.data);
    EXPECT_TRUE(viewer.previewBackup.empty());

    // While a command runs (a filter on its thread keeps the window handling events), the
    // picture is about to change: a press shows nothing.
    {
        // While the CommandScope exists a command counts as running. The press returns 0 and
        // leaves both the picture and the backup untouched.
        const CommandScope running;
        EXPECT_EQ(mouse(viewer, FL_PUSH, centre, FL_BUTTON2, FL_MIDDLE_MOUSE), 0);
        EXPECT_EQ(viewer.picture()->image.data, shownDuringPreview.data);
        EXPECT_TRUE(viewer.previewBackup.empty());
    }
    mouse(viewer, FL_RELEASE, centre, 0, FL_MIDDLE_MOUSE);
    EXPECT_EQ(viewer.picture()->image.data, shownDuringPreview.data);
}

TEST(OriginalPreview, ACommandGivenWhileTheOriginalShowsWorksOnTheEditedPicture)
{
    TempDir dir;
    const cv::Mat image = makeGradient(40, 30, CV_8UC3);
    ViewerSession session;
    Xom_Image_Viewer& viewer = openAtOwnSize(session, dir, image, "a.png");
    cbInvert(nullptr, &viewer);
    const cv::Mat inverted = viewer.workingImage;
    const cv::Point centre(viewer.imageBox->x() + viewer.imageBox->w() / 2, viewer.imageBox->y() + viewer.imageBox->h() / 2);

    ASSERT_EQ(mouse(viewer, FL_PUSH, centre, FL_BUTTON2, FL_MIDDLE_MOUSE), 1);
    // Ctrl+S given during the preview must write the edited image, not the original on screen. It
    // must also show the edited picture again before the button is released.
    pressKey(viewer, 's', FL_CTRL);
    EXPECT_TRUE(sameImage(cv::imread(dir.file("a.png"), cv::IMREAD_UNCHANGED), inverted)) << "the edits were lost";
    EXPECT_TRUE(sameImage(viewer.picture()->image, inverted));
    mouse(viewer, FL_RELEASE, centre, 0, FL_MIDDLE_MOUSE);
    EXPECT_TRUE(sameImage(viewer.picture()->image, inverted));
}

TEST(MouseWheel, WithCtrlStepsThroughTheFolderWithoutItZooms)
{
    TempDir dir;
    for (const char* name : {"1.png", "2.png", "3.png"})
        writeImageFile(dir.file(name), makeGradient(40, 30, CV_8UC3));
    ViewerSession session;
    Xom_Image_Viewer& viewer = session.open(dir.file("2.png"));

    // With Ctrl, a step of -1 moves to the next file in folder order and a step of +1 moves back.
    EXPECT_EQ(wheel(viewer, -1, FL_CTRL), 1);
    awaitPicture(viewer);
    EXPECT_EQ(viewer.picture()->path, dir.file("3.png"));
    EXPECT_EQ(wheel(viewer, 1, FL_CTRL), 1);
    awaitPicture(viewer);
    EXPECT_EQ(viewer.picture()->path, dir.file("2.png"));
    // Without Ctrl, a step of -1 zooms in one step, from 1 to 1.125, and stays on the same file.
    EXPECT_EQ(wheel(viewer, -1, 0), 1);
    EXPECT_EQ(viewer.picture()->path, dir.file("2.png"));
    EXPECT_EQ(viewer.imageBox->zoomFactor, 1.125);
}

TEST(PasteAndDrop, ADroppedOrPastedFileNameOpensThatFile)
{
    TempDir dir;
    writeImageFile(dir.file("first.png"), makeGradient(40, 30, CV_8UC3));
    writeImageFile(dir.file("sea view.png"), makeGradient(64, 48, CV_8UC3));
    writeImageFile(dir.file("plain.png"), makeGradient(20, 10, CV_8UC3));
    writeBytes(dir.file("notes.txt"), "no picture");
    const struct {
        const char* name;
        std::string text;
        std::string opened;  // "" when nothing opens
        const char* status;
    } cases[] = {
        {"a dropped file", "file://" + dir.path().string() + "/sea%20view.png\r\n", dir.file("sea view.png"), "Opened!"},
        {"a pasted path", dir.file("plain.png") + "\n", dir.file("plain.png"), "Opened!"},
        {"a file that does not load", "file://" + dir.path().string() + "/notes.txt\r\n", "", "Couldn't open notes.txt"},
        {"a file that is not there", "file://" + dir.path().string() + "/missing.png\r\n", "", "Ready"},
        {"a folder", "file://" + dir.path().string() + "\r\n", "", "Ready"},
        {"an address that is no file", "https://example.org/a.png\r\n", "", "Ready"},
        {"plain text", "hello", "", "Ready"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new session, so it starts on first.png with a smaller region and a
        // running slide show.
        ViewerSession session;
        Xom_Image_Viewer& viewer = session.open(dir.file("first.png"));
        viewer.picture()->roi = cv::Rect(2, 2, 10, 10);
        viewer.timer.interval = 100;
        viewer.timer.start();
        EXPECT_EQ(pasteText(viewer, c.text), 1);
        const bool opens = !c.opened.empty();
        EXPECT_EQ(viewer.picture()->path, opens ? c.opened : dir.file("first.png"));
        // The timer stays active only where the status stays Ready: any case that named a regular
        // file stops the slide show, even if the file does not load.
        EXPECT_EQ(viewer.timer.isActive(), std::string(c.status) == "Ready") << "a file stops the slide show";
        EXPECT_EQ(statusText(viewer), c.status);
        if (opens) {
            // An opened file is shown whole, and the folder list is rebuilt from its folder. That
            // list holds the three images without notes.txt, with currentIndex on the opened file.
            EXPECT_EQ(viewer.picture()->roi, cv::Rect(cv::Point(), viewer.picture()->image.size()));
            EXPECT_EQ(viewer.folderFiles.size(), 3u);
            EXPECT_EQ(viewer.folderFiles[static_cast<size_t>(viewer.currentIndex)], c.opened);
        }
        viewer.timer.stop();
    }
}

TEST(PasteAndDrop, ADroppedFileIsShownAndTitledWholeAlsoWithTheRegionLocked)
{
    TempDir dir;
    writeImageFile(dir.file("first.png"), makeGradient(40, 30, CV_8UC3));
    writeImageFile(dir.file("second.png"), makeGradient(64, 48, CV_8UC3));
    ViewerSession session;
    Xom_Image_Viewer& viewer = session.open(dir.file("first.png"));
    viewer.picture()->roi = cv::Rect(2, 2, 10, 8);
    // regionUnlocked false locks the region. The drop must still show the new file whole at (0, 0,
    // 64, 48), and the title must give its full size.
    viewer.regionUnlocked = false;
    pasteText(viewer, "file://" + dir.file("second.png") + "\r\n");
    EXPECT_EQ(viewer.picture()->roi, cv::Rect(0, 0, 64, 48));
    EXPECT_EQ(titleOf(viewer), "second.png [64 x 48px] - Pelmox Photo Viewer (1.5.2)");
}

TEST(ClipboardImage, IsStoredInThePicturesFolderAndOpenedFromThere)
{
    TempDir dir;
    writeImageFile(dir.file("photo.png"), makeGradient(40, 30, CV_8UC3));
    const cv::Mat rgb = makeGradient(32, 24, CV_8UC3);
    cv::Mat expected;
    // The clipboard pixels are RGB, while the saved file and the working image hold OpenCV's BGR
    // order, hence the conversion for the expectation.
    cv::cvtColor(rgb, expected, cv::COLOR_RGB2BGR);

    ViewerSession session(TempHome::Pictures);
    Xom_Image_Viewer& viewer = session.open(dir.file("photo.png"));
    const std::string pasted = (session.home().path() / "Pictures" / "Pelmox_Paste_Event_Photo.png").string();
    // A small single-channel file already at the paste path shows that a new paste writes over it.
    writeImageFile(pasted, makeGradient(8, 8, CV_8UC1));
    viewer.timer.interval = 100;
    viewer.timer.start();

    EXPECT_EQ(pasteClipboardImage(viewer, rgb), 1);
    EXPECT_EQ(viewer.picture()->path, pasted);
    EXPECT_TRUE(sameImage(cv::imread(pasted, cv::IMREAD_UNCHANGED), expected)) << "an earlier paste is replaced";
    EXPECT_TRUE(sameImage(viewer.workingImage, expected));
    EXPECT_EQ(titleOf(viewer), "Pelmox_Paste_Event_Photo.png [32 x 24px] - Pelmox Photo Viewer (1.5.2)");
    EXPECT_EQ(statusText(viewer), "Pasting done!");
    // Unlike an opened file, a stored paste leaves the folder list and the slide show as they
    // were.
    EXPECT_EQ(viewer.folderFiles, std::vector<std::string>{dir.file("photo.png")}) << "the folder list stays";
    EXPECT_TRUE(viewer.timer.isActive()) << "the slide show goes on";
    viewer.timer.stop();

    // The toolkit's pointer is cleared, so the next text paste is a text paste.
    EXPECT_EQ(Fl::event_clipboard(), nullptr);
    EXPECT_EQ(pasteText(viewer, dir.file("photo.png")), 1);
    EXPECT_EQ(viewer.picture()->path, dir.file("photo.png"));
}

TEST(ClipboardImage, GoesIntoAPicturesFolderMadeForIt)
{
    ViewerSession session;
    Xom_Image_Viewer& viewer = session.open();
    // With the default home, the paste still ends up in home/Pictures under the fixed name, at its
    // pasted 32 x 24 size.
    EXPECT_EQ(pasteClipboardImage(viewer, makeGradient(32, 24, CV_8UC3)), 1);
    const std::string pasted = (session.home().path() / "Pictures" / "Pelmox_Paste_Event_Photo.png").string();
    EXPECT_EQ(viewer.picture()->path, pasted);
    EXPECT_EQ(cv::imread(pasted, cv::IMREAD_UNCHANGED).size(), cv::Size(32, 24));
    EXPECT_EQ(statusText(viewer), "Pasting done!");
}

TEST(ClipboardImage, ThatCannotBeStoredHasNoFile)
{
    TempDir dir;
    const std::string photo = dir.file("photo.png");
    writeImageFile(photo, makeGradient(40, 30, CV_8UC3));
    const std::string before = readFileBytes(photo);
    const cv::Mat rgba = makeGradient(30, 20, CV_8UC4);
    cv::Mat expected;
    cv::cvtColor(rgba, expected, cv::COLOR_RGBA2BGRA);
    // FilesForFolders puts a file where Pictures would be. The second case instead blocks the
    // write, yet still reports Pasting done!. In both cases the pasted picture is shown with no
    // path, an empty folder list, the whole image as its region and a title with an empty name.
    const struct {
        const char* name;
        int folders;
        bool pasteFileIsAFolder;
        const char* status;
    } cases[] = {
        {"no Pictures folder, and none can be made", TempHome::FilesForFolders, false,
         "Couldn't save the pasted image: no Pictures folder (~/Pictures) and it could not be made (a file is in its "
         "place)"},
        {"the paste file cannot be written", TempHome::Pictures, true, "Pasting done!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ViewerSession session(c.folders);
        if (c.pasteFileIsAFolder)
            std::filesystem::create_directories(session.home().path() / "Pictures" / "Pelmox_Paste_Event_Photo.png");
        Xom_Image_Viewer& viewer = session.open(photo);
        EXPECT_EQ(pasteClipboardImage(viewer, rgba), 1);
        EXPECT_EQ(viewer.picture()->path, "");
        EXPECT_TRUE(sameImage(viewer.picture()->image, expected));
        EXPECT_TRUE(sameImage(viewer.workingImage, expected));
        EXPECT_TRUE(sameImage(viewer.originalImage, expected));
        EXPECT_EQ(viewer.picture()->roi, cv::Rect(0, 0, 30, 20));
        EXPECT_EQ(titleOf(viewer), " [30 x 20px] - Pelmox Photo Viewer (1.5.2)");
        EXPECT_TRUE(viewer.folderFiles.empty());
        EXPECT_EQ(statusText(viewer), c.status);

        // Nothing is written over the file shown before: Save asks for a name first.
        const ChooserAnswers cancel({""});
        cbSave(nullptr, &viewer);
        ASSERT_EQ(cancel.seen().size(), 1u);
        EXPECT_EQ(cancel.seen()[0].title, "Save Image");
        EXPECT_EQ(statusText(viewer), "Couldn't open the file!");
        EXPECT_EQ(readFileBytes(photo), before);
    }
}

TEST(ClipboardImage, ThatCannotBeStoredStopsTheReadAndDropsWhatWaitsForIt)
{
    TempDir dir;
    writeImageFile(dir.file("1.png"), makeGradient(40, 30, CV_8UC3));
    // A file of 8 << 30 bytes (8 GiB) written by writeSparse. The assertion below shows its read
    // is still pending when the invert and the paste arrive.
    writeSparse(dir.file("2.pgm"), "P5\n#", uint64_t{8} << 30);
    const std::string firstBytes = readFileBytes(dir.file("1.png"));
    const cv::Mat rgb = makeGradient(30, 20, CV_8UC3);
    ViewerSession session(TempHome::FilesForFolders);
    Xom_Image_Viewer& viewer = session.open(dir.file("1.png"));
    viewer.timer.interval = 100;
    viewer.timer.start();

    // FL_Left is the menu's Next shortcut, so this starts reading 2.pgm, which road.pending()
    // confirms.
    pressKey(viewer, FL_Left);
    ASSERT_TRUE(viewer.road.pending());
    cbInvert(nullptr, &viewer);
    // The paste must end the pending read and drop the invert that was waiting for it. The working
    // image is therefore the pasted one, unchanged, with an empty path and the slide show stopped.
    EXPECT_EQ(pasteClipboardImage(viewer, rgb), 1);
    EXPECT_FALSE(viewer.road.pending()) << "the read would replace the pasted picture";
    EXPECT_EQ(viewer.picture()->path, "");
    cv::Mat expected;
    cv::cvtColor(rgb, expected, cv::COLOR_RGB2BGR);
    EXPECT_TRUE(sameImage(viewer.workingImage, expected)) << "the invert given for 2.pgm ran on it";
    EXPECT_FALSE(viewer.timer.isActive());

    // A rotation given now is the pasted picture's, which has no file to write.
    const ChooserAnswers cancel({""});
    // Ctrl+'.' is the clockwise rotation. With no file behind the picture, 1.png is left byte for
    // byte and the path stays empty.
    pressKey(viewer, '.', FL_CTRL);
    awaitPicture(viewer);
    EXPECT_EQ(readFileBytes(dir.file("1.png")), firstBytes);
    EXPECT_EQ(viewer.picture()->path, "");
}

TEST(ClipboardImage, ThatCannotBeConvertedChangesNothing)
{
    TempDir dir;
    writeImageFile(dir.file("photo.png"), makeGradient(40, 30, CV_8UC3));
    ViewerSession session(TempHome::Pictures);
    Xom_Image_Viewer& viewer = session.open(dir.file("photo.png"));
    const cv::Mat shown = viewer.picture()->image;

    // A two-channel image cannot be converted. The viewer still takes the event and so owns the
    // wrapper, but the same Mat stays shown, the path is unchanged and no paste file is written.
    EXPECT_EQ(pasteClipboardImage(viewer, cv::Mat(10, 10, CV_8UC2, cv::Scalar(7, 9))), 1);
    EXPECT_EQ(viewer.picture()->image.data, shown.data);
    EXPECT_EQ(viewer.picture()->path, dir.file("photo.png"));
    EXPECT_EQ(statusText(viewer), "Couldn't paste the image!");
    EXPECT_FALSE(std::filesystem::exists(session.home().path() / "Pictures" / "Pelmox_Paste_Event_Photo.png"));
}
