// The mouse over the picture, pasted text and dropped files: region selection, the original
// while the middle button is held, Ctrl + wheel through the folder, the pixel read-out, and
// a clipboard image pasted into the Pictures folder.

#include "viewer/commands.h"

#include "platform/folders.h"
#include "platform/on_demand.h"
#include "platform/uri.h"
#include "processing/image_utils.h"
#include "toolkit/command_scope.h"
#include "toolkit/image_box.h"
#include "toolkit/toolkit_lock.h"
#include "toolkit/util.h"
#include "viewer/pixel_readout.h"

#include <FL/Fl.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/fl_ask.H>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

namespace Pmx {

namespace {

constexpr char invalidRegionText[] = "Invalid selected Region of Interest (ROI). Please try again!";
constexpr char originalText[] = "Middle mouse click on preview for original\nOriginal";
constexpr int previewSeconds = 1000000;
constexpr char pasteFileName[] = "Pelmox_Paste_Event_Photo.png";

bool ctrlHeld()
{
    return (Fl::event_state() & FL_CTRL) != 0;
}

// The clipboard image of an FL_PASTE event, taken over from the toolkit (which hands it to
// the receiver that accepts it), or null for a text paste or a drop. FLTK 1.3 leaves the
// pointer and its type behind after the event, so both are cleared once taken.
std::unique_ptr<Fl_RGB_Image> takeClipboardImage()
{
    const char* type = Fl::event_clipboard_type();
    if (!Fl::event_clipboard() || !type || std::strcmp(type, Fl::clipboard_image) != 0)
        return nullptr;
    std::unique_ptr<Fl_RGB_Image> image(static_cast<Fl_RGB_Image*>(static_cast<Fl_Image*>(Fl::event_clipboard())));
    Fl::e_clipboard_data = nullptr;
    Fl::e_clipboard_type = "";
    return image;
}

bool writePasteFile(const std::string& path, const cv::Mat& image)
{
    try {
        return Platform::imwrite(path, image);
    } catch (const cv::Exception&) {
        return false;
    }
}

// Stores a pasted clipboard image in the Pictures folder and opens it from there.
void pasteImage(Xom_Image_Viewer& viewer, const Fl_RGB_Image& clipboardImage)
{
    const cv::Mat image = flImageToMat(&clipboardImage);
    if (image.empty()) {
        viewer.statusBar->showMessage("Couldn't paste the image!", 3);
        return;
    }
    const Platform::UserFolder pictures = Platform::userFolder(CSIDL_MYPICTURES);
    const std::string path = pictures.path + "/" + pasteFileName;
    // A picture that could not be stored is shown and edited like any other, but it has no
    // file, so nothing is ever saved over the file shown before it.
    const auto done = [&viewer, image](bool opened) {
        if (!opened)
            viewer.showPictureWithoutFile(image);
        viewer.statusBar->postMessage("Pasting done!", 3);
    };
    if (pictures.path.empty()) {
        viewer.showPictureWithoutFile(image);
        viewer.statusBar->postMessage("Couldn't save the pasted image: " + pictures.problem, 10);
    } else if (!writePasteFile(path, image)) {
        done(false);
    } else {
        viewer.loadImage(path, done);
    }
}

} // namespace

std::string colorToHex(int r, int g, int b)
{
    char text[8];
    std::snprintf(text, sizeof text, "#%06x", (r & 0xff) << 16 | (g & 0xff) << 8 | (b & 0xff));
    return text;
}

std::string pixelInfoText(const cv::Mat& m, int x, int y)
{
    const int channels = m.channels();
    if (m.empty() || m.dims > 2 || x < 0 || y < 0 || x >= m.cols || y >= m.rows ||
        (channels != 1 && channels != 3 && channels != 4))
        return {};
    // The values as the picture shows them: floating point runs from 0 to 1.
    const bool floating = m.depth() == CV_32F || m.depth() == CV_64F;
    cv::Mat pixel;
    m(cv::Rect(x, y, 1, 1)).convertTo(pixel, CV_8U, floating ? 255.0 : 1.0);
    const uchar* samples = pixel.ptr<uchar>();
    const int blue = samples[0];
    const int green = channels == 1 ? blue : samples[1];
    const int red = channels == 1 ? blue : samples[2];
    return "RGB (" + std::to_string(red) + ", " + std::to_string(green) + ", " + std::to_string(blue) + ")  " +
           colorToHex(red, green, blue);
}

cv::Rect Xom_Image_Viewer::selectionRect() const
{
    const Xom_Box& shown = *picture();
    const cv::Rect region = shown.region();
    const cv::Rect invalid(-1, -1, -1, -1);
    if (shown.w() < 1 || shown.h() < 1)
        return invalid;
    const double pw = shown.w();
    const double ph = shown.h();
    const int x0 = truncated((pressX - shown.x()) / pw * region.width + region.x);
    const int y0 = truncated((pressY - shown.y()) / ph * region.height + region.y);
    const int sw = truncated(region.width / pw * dragW);
    const int sh = truncated(region.height / ph * dragH);
    if (sw == 0 || sh == 0)
        return invalid;
    const cv::Rect selected(x0 + std::min(sw, 0), y0 + std::min(sh, 0), std::abs(sw), std::abs(sh));
    const bool valid = selected.x >= 0 && selected.y >= 0 && selected.x >= region.x && selected.y >= region.y &&
                       selected.x + selected.width <= region.x + region.width &&
                       selected.y + selected.height <= region.y + region.height && selected.width >= 2 &&
                       selected.height >= 2;
    return valid ? selected : invalid;
}

int Xom_Image_Viewer::onLeftMouseDown(int x, int y)
{
    if (!ctrlHeld() || !covers(*imageBox, x, y) || workingImage.empty() || road.awaitsPicture())
        return 0;
    pressX = x;
    pressY = y;
    selecting = true;
    picture()->frameRect = {};
    picture()->showFrame = true;
    refresh();
    return 1;
}

int Xom_Image_Viewer::onLeftMouseDrag(int x, int y)
{
    if (!ctrlHeld() || !covers(*imageBox, x, y) || !selecting)
        return 0;
    dragX = pressX;
    dragY = pressY;
    dragW = x - pressX;
    dragH = y - pressY;
    picture()->frameRect = {std::min(x, pressX), std::min(y, pressY), std::abs(dragW), std::abs(dragH)};
    const cv::Rect selected = selectionRect();
    infoBox->text = positionText(selected.x, selected.y, selected.width, selected.height);
    refresh();
    return 1;
}

void Xom_Image_Viewer::endSelection()
{
    if (!selecting)
        return;
    selecting = false;
    dragX = dragY = dragW = dragH = 0;
    picture()->showFrame = false;
    picture()->frameRect = {};
    refresh();
}

int Xom_Image_Viewer::onLeftMouseUp()
{
    if (workingImage.empty() || !selecting)
        return 0;
    const cv::Rect selected = selectionRect();
    endSelection();
    if (selected.width < 0) {
        fl_beep(FL_BEEP_NOTIFICATION);
        statusBar->showMessage(invalidRegionText, 60);
    } else {
        {
            const ToolkitLock lock;
            picture()->roi = selected;
        }
        imageBox->zoomFactor = 1.0;
        imageBox->fit(regionSize());
        imageBox->refresh();
        updateTitle();
        statusBar->showMessage("Zoomed!", 3);
    }
    refresh();
    return 0;
}

int Xom_Image_Viewer::onMiddleMouseDown(int x, int y)
{
    // While a command runs, or a picture is read, the picture is about to change under the
    // preview.
    if (!covers(*imageBox, x, y) || originalImage.empty() || CommandScope::busy() || road.awaitsPicture())
        return 0;
    {
        // A second press while the original shows keeps the first one's backup.
        const ToolkitLock lock;
        if (previewBackup.empty())
            previewBackup = picture()->image;
        picture()->image = originalImage;
        previewShown_ = originalImage;
    }
    picture()->hidePreview(true);
    imageBox->refresh();
    statusBar->showMessage(originalText, previewSeconds);
    return 1;
}

bool Xom_Image_Viewer::endOriginalPreview()
{
    // Only while the original is still what is shown: a file loaded meanwhile stays.
    if (previewBackup.empty())
        return false;
    {
        const ToolkitLock lock;
        if (picture()->image.data == previewShown_.data)
            picture()->image = previewBackup;
    }
    picture()->hidePreview(false);
    previewBackup.release();
    previewShown_.release();
    imageBox->refresh();
    return true;
}

int Xom_Image_Viewer::onMiddleMouseUp()
{
    // Only the release of a press that showed the original puts the picture back.
    if (endOriginalPreview())
        statusBar->showMessage(processedText, previewSeconds);
    return 0;
}

int Xom_Image_Viewer::onMouseWheelUp()
{
    if (!ctrlHeld())
        return 0;
    cbNext(nullptr, this);
    return 1;
}

int Xom_Image_Viewer::onMouseWheelDown()
{
    if (!ctrlHeld())
        return 0;
    cbPrevious(nullptr, this);
    return 1;
}

int Xom_Image_Viewer::onMouseMove(int x, int y)
{
    mouseX = x;
    mouseY = y;
    readout_->pointAt(x, y);
    return 0;
}

int Xom_Image_Viewer::onPaste(const std::string& text)
{
    // A drop while a command runs is left out, as a second command would be. Only a file is
    // opened: a folder, a missing file or plain text asks for nothing, and a picture being read
    // goes on.
    const std::string path = filePathFromUriList(text);
    std::error_code error;
    if (path.empty() || !std::filesystem::is_regular_file(path, error))
        return 1;
    runLeavingCommand(this, [path](Xom_Image_Viewer& viewer) {
        // The slide show stops at once, so that no tick steps away from the file while it is
        // read.
        viewer.timer.stop();
        viewer.openFile(path, [&viewer](bool shown) {
            // A file that cannot be read is named by the road.
            if (!shown)
                return;
            // Shown whole also with the region locked, and titled with its whole size.
            viewer.fitWholeImage(true);
            viewer.updateTitle();
            viewer.statusBar->postMessage("Opened!", 5);
        });
    });
    return 1;
}

int Xom_Image_Viewer::dispatchEvent(int event)
{
    if (event != FL_PASTE)
        return Xom_MainWindow::dispatchEvent(event);
    std::shared_ptr<Fl_RGB_Image> image = takeClipboardImage();
    if (!image)
        return Xom_MainWindow::dispatchEvent(event);
    // The image is ours now; while another command runs it is dropped.
    runLeavingCommand(this, [image](Xom_Image_Viewer& viewer) { pasteImage(viewer, *image); });
    return 1;
}

} // namespace Pmx
