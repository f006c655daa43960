#pragma once

#include "toolkit/callback_guard.h"
#include "toolkit/command_scope.h"
#include "viewer/Xom_Image_Viewer.h"

#include <functional>
#include <string>

class Fl_Widget;

// The viewer's commands: toolkit callbacks that take the widget that fired them and the
// viewer as user data. Each file holds the commands of one menu or submenu; the menu bar
// (menu_bar.cpp) lists every label with its callback.
namespace Pmx {

// The status text of a picture that differs from its file: the middle button shows the file.
inline constexpr char processedText[] = "Middle mouse click on preview for original\nProcessed";

// Runs a command's body with the viewer now: not at all without a viewer or while another
// command runs (status messages let events through, so a key or a slide-show tick could
// start one inside another), and so that a failure is reported instead of reaching the
// toolkit's loop. Commands that change the shown image compute their result first and
// write it back last, so a failure leaves the images as they were.
template <class Body>
void runInCommandScope(void* data, Body&& body)
{
    auto* viewer = static_cast<Xom_Image_Viewer*>(data);
    if (!viewer)
        return;
    const CommandScope command;
    if (!command.entered())
        return;
    guardedCall([&] { body(*viewer); });
}

// A command that works on the picture, as the image road keeps it until it may run: on the
// edited picture, so a middle-button preview of the original ends first. `kind` and `keep`
// are the waiting command's (ImageRoad::Command).
template <class Body>
ImageRoad::Command pictureCommand(void* data, Body&& body, std::string kind = {}, std::function<void()> keep = {},
                                  ImageRoad::Command::OnWork onWork = ImageRoad::Command::OnWork::Waits)
{
    ImageRoad::Command command;
    command.run = [data, body = std::forward<Body>(body)] {
        runInCommandScope(data, [&body](Xom_Image_Viewer& viewer) {
            viewer.endOriginalPreview();
            body(viewer);
        });
    };
    command.keep = std::move(keep);
    command.kind = std::move(kind);
    command.onWork = onWork;
    return command;
}

// A command that does not wait for a picture being read, run in a command's scope.
template <class Body>
ImageRoad::Command commandAtOnce(void* data, Body&& body)
{
    ImageRoad::Command command;
    command.run = [data, body = std::forward<Body>(body)] { runInCommandScope(data, body); };
    command.waitsForPicture = false;
    return command;
}

// The same for a command that goes to another picture.
template <class Body>
ImageRoad::Command leavingCommand(void* data, Body&& body)
{
    ImageRoad::Command command = commandAtOnce(data, std::forward<Body>(body));
    command.leaves = true;
    return command;
}

// What a command that works on the picture says while it waits for it ("Saving {}"), and
// when that picture could not be made ("{} was not saved"), "{}" standing for the name of the
// picture it was given for; and whether it writes a file or changes the desktop, which nothing
// given after it may drop (ImageRoad::Command).
struct Purpose {
    const char* doing = "";
    const char* undone = "";
    bool writes = false;
};

// The command given for the viewer's picture now, saying what it does as `purpose` says.
ImageRoad::Command withPurpose(ImageRoad::Command command, const Xom_Image_Viewer& viewer, const Purpose& purpose);

// Runs a command that works on the picture. While a picture is being read it waits for it
// without keeping the window from drawing and answering, and runs once it is in, in the order
// given; another file asked for first, or a picture that cannot be read, drops it (ImageRoad).
// So it never works on the picture before, on its reduced first frame, nor on a picture it
// was not given for. Given while another command runs, it is ignored. The commands that open
// files, step through the folder, change the window or end the program do not wait for a
// picture (runCommandAtOnce, runLeavingCommand).
template <class Body>
void runCommand(void* data, Body&& body, const Purpose& purpose = {})
{
    auto* viewer = static_cast<Xom_Image_Viewer*>(data);
    if (!viewer || CommandScope::busy())
        return;
    viewer->road.give(withPurpose(pictureCommand(data, std::forward<Body>(body)), *viewer, purpose));
}

// Runs a command that ends the adjustments' work on the picture (Cancel, Reset) or leaves the
// picture (Delete): it waits for a picture being read, as runCommand does, but not for an
// exact picture still being made, which it abandons with the commands waiting for it.
template <class Body>
void runCommandEndingWork(void* data, Body&& body)
{
    auto* viewer = static_cast<Xom_Image_Viewer*>(data);
    if (!viewer || CommandScope::busy())
        return;
    viewer->road.give(pictureCommand(data, std::forward<Body>(body), {}, {}, ImageRoad::Command::OnWork::Ends));
}

// Runs a command that does not wait for a picture being read: at once, unless commands whose
// picture has come are still to run, which it follows (ImageRoad::Command). Given while
// another command runs, it is ignored.
template <class Body>
void runCommandAtOnce(void* data, Body&& body)
{
    auto* viewer = static_cast<Xom_Image_Viewer*>(data);
    if (!viewer || CommandScope::busy())
        return;
    viewer->road.give(commandAtOnce(data, std::forward<Body>(body)));
}

// The same for a command that goes to another picture (a step, an open, a paste, a drop): it
// waits behind the commands that write, and what is given after it is for the picture it goes
// to.
template <class Body>
void runLeavingCommand(void* data, Body&& body)
{
    auto* viewer = static_cast<Xom_Image_Viewer*>(data);
    if (!viewer || CommandScope::busy())
        return;
    viewer->road.give(leavingCommand(data, std::forward<Body>(body)));
}

// Goes to another picture from inside a command that first asked which (Open's chooser): now,
// or behind the commands that write when any waits.
void goToPicture(Xom_Image_Viewer& viewer, std::function<void(Xom_Image_Viewer&)> go);

// The same for a slider's move of the kind named, except that a move made while another
// command runs is not lost: the slider shows its value, so it waits for that command to end
// and then runs, on the same picture. Moves of one slider one after another run as the last.
// A move never waits for the exact picture of the values before it: it takes its place.
// `keep` is what must still hold when the move is dropped: the value the slider shows.
template <class Body>
void runSliderCommand(void* data, Body&& body, std::string kind, std::function<void()> keep = {})
{
    if (auto* viewer = static_cast<Xom_Image_Viewer*>(data))
        viewer->road.give(pictureCommand(data, std::forward<Body>(body), std::move(kind), std::move(keep),
                                         ImageRoad::Command::OnWork::Supersedes));
}

// File menu (commands_file.cpp).
void cbOpen(Fl_Widget* widget, void* viewer);
void cbSave(Fl_Widget* widget, void* viewer);
void cbSaveAs(Fl_Widget* widget, void* viewer);
void cbPrint(Fl_Widget* widget, void* viewer);
void cbProperties(Fl_Widget* widget, void* viewer);
void cbOpenRecent(Fl_Widget* widget, void* viewer);
void cbExit(Fl_Widget* widget, void* viewer);

// File > Create Video from Photos... and Edit > Adjustments > Batch Process...
// (commands_batch.cpp).
void cbCreateVideo(Fl_Widget* widget, void* viewer);
void cbBatchProcess(Fl_Widget* widget, void* viewer);

// What a video from photos came to: whether it was written, and how many photos could not
// be read and were left out.
struct VideoOutcome {
    bool written = false;
    int skipped = 0;
    std::string problem; // when nothing was written for want of a Videos folder: why
};

// Writes the photos of files, in order, as one H.264 video of fps frames a second into the
// user's Videos folder, made when it is missing: every frame of the first photo's proportions
// inside size, each shown in the viewer while it is written; the viewer's own picture comes
// back afterwards. Nothing is written without a Videos folder or when the first photo cannot
// be read.
VideoOutcome createVideoFromFolder(Xom_Image_Viewer* viewer, const std::vector<std::string>& files, int fps,
                                   cv::Size size);

// Edit menu: Reload, Copy, Paste, Delete, Make a Copy (commands_edit.cpp).
void cbReload(Fl_Widget* widget, void* viewer);
void cbCopy(Fl_Widget* widget, void* viewer);
void cbPaste(Fl_Widget* widget, void* viewer);
void cbDelete(Fl_Widget* widget, void* viewer);
void cbMakeCopy(Fl_Widget* widget, void* viewer);

// Edit > Rotate, Flip, Crop, Resize (commands_geometry.cpp).
void cbRotate180(Fl_Widget* widget, void* viewer);
void cbRotateClockwise(Fl_Widget* widget, void* viewer);
void cbRotateCounterClockwise(Fl_Widget* widget, void* viewer);
void cbRotateArbitrary(Fl_Widget* widget, void* viewer);
void cbFlip(Fl_Widget* widget, void* viewer);
void cbCrop(Fl_Widget* widget, void* viewer);
void cbResize(Fl_Widget* widget, void* viewer);

// Edit > Convert To, Normalize, Invert, Batch Invert, Batch Resize (commands_colour.cpp).
void cbConvertToGrayscale(Fl_Widget* widget, void* viewer);
void cbConvertToRgb(Fl_Widget* widget, void* viewer);
void cbConvertToRgba(Fl_Widget* widget, void* viewer);
void cbNormalize(Fl_Widget* widget, void* viewer);
void cbInvert(Fl_Widget* widget, void* viewer);
void cbBatchInvert(Fl_Widget* widget, void* viewer);
void cbBatchResize(Fl_Widget* widget, void* viewer);

// Edit > Auto Enhance, Sharpen, Denoise (commands_filters.cpp).
void cbAutoEnhance(Fl_Widget* widget, void* viewer);
void cbSharpen(Fl_Widget* widget, void* viewer);
void cbDenoiseNlm(Fl_Widget* widget, void* viewer);
void cbDenoiseGaussian(Fl_Widget* widget, void* viewer);
void cbDenoiseMedian(Fl_Widget* widget, void* viewer);
void cbDenoiseBilateral(Fl_Widget* widget, void* viewer);

// Edit > Math Operations (commands_math.cpp).
void cbAddImage(Fl_Widget* widget, void* viewer);
void cbSubtractImage(Fl_Widget* widget, void* viewer);
void cbMultiplyImage(Fl_Widget* widget, void* viewer);
void cbDivideImage(Fl_Widget* widget, void* viewer);
void cbBlendImage(Fl_Widget* widget, void* viewer);

// Edit > Adjustments > Settings... (adjustments_panel.cpp; the panels' own callbacks are in
// panels.h).
void cbToggleAdjustments(Fl_Widget* widget, void* viewer);

// View > ROI, Draw, Background, Zoom (commands_view.cpp) and View > Window
// (commands_window.cpp).
void cbResetRoi(Fl_Widget* widget, void* viewer);
void cbLockRoi(Fl_Widget* widget, void* viewer);
void cbDrawMode(Fl_Widget* widget, void* viewer);
void cbSetDesktopBackground(Fl_Widget* widget, void* viewer);
void cbCleanView(Fl_Widget* widget, void* viewer);
void cbAlwaysOnTop(Fl_Widget* widget, void* viewer);
void cbFullscreen(Fl_Widget* widget, void* viewer);
void cbResizeToPhoto(Fl_Widget* widget, void* viewer);
void cbThemeColor(Fl_Widget* widget, void* viewer);
void cbTextColor(Fl_Widget* widget, void* viewer);
void cbTransparency(Fl_Widget* widget, void* viewer);
void cbBackgroundLight(Fl_Widget* widget, void* viewer);
void cbBackgroundDark(Fl_Widget* widget, void* viewer);
void cbBackgroundChoose(Fl_Widget* widget, void* viewer);
void cbZoomIn(Fl_Widget* widget, void* viewer);
void cbZoomOut(Fl_Widget* widget, void* viewer);
void cbZoom100(Fl_Widget* widget, void* viewer);

// View > Next..., Previous..., Slideshow... (commands_navigation.cpp).
void cbNext(Fl_Widget* widget, void* viewer);
void cbPrevious(Fl_Widget* widget, void* viewer);
void cbSlideshow(Fl_Widget* widget, void* viewer);

// Help menu (commands_help.cpp).
void cbWebsite(Fl_Widget* widget, void* viewer);
void cbDownloads(Fl_Widget* widget, void* viewer);
void cbCheckForUpdate(Fl_Widget* widget, void* viewer);
void cbAbout(Fl_Widget* widget, void* viewer);

} // namespace Pmx
