// Edit > Rotate (180°, 90° Clockwise, 90° Counter Clockwise, Arbitrary...), Flip (Horizontal,
// Vertical, Both), Crop and Resize; also the status row's two rotate buttons and the
// context menu's Crop.

#include "viewer/commands.h"

#include "processing/image_utils.h"
#include "toolkit/dialogs.h"
#include "toolkit/image_box.h"
#include "viewer/command_helpers.h"
#include "viewer/file_safety.h"
#include "viewer/view_helpers.h"

#include <FL/Fl_Menu_.H>

#include <algorithm>
#include <iterator>
#include <string>

namespace Pmx {

namespace {

// The region of interest of the shown image when it is a selection: a valid region smaller
// than the image. A region the picture does not draw (outside the image, or thinner than 2
// pixels) counts as none.
bool selectedRegion(const Xom_Image_Viewer& viewer, const cv::Mat& image, cv::Rect& region)
{
    region = viewer.picture()->region();
    const cv::Rect whole(0, 0, image.cols, image.rows);
    return region.width >= 2 && region.height >= 2 && (region & whole) == region && region != whole;
}

// The Flip submenu's items and the library's flip code of each: "Horizontal" turns the
// picture upside down, "Vertical" mirrors it left to right.
struct FlipItem {
    const char* label;
    int code;
};
constexpr FlipItem flipItems[] = {{"Horizontal", 0}, {"Vertical", 1}, {"Both", -1}};

void rotateQuickly(void* data, double angle, const char* message)
{
    runCommand(data, [angle, message](Xom_Image_Viewer& viewer) {
        if (!viewer.hasImage() || !mayWriteOverOwnFile(viewer))
            return;
        if (viewer.rotateBy(angle))
            viewer.reportEdit(message, 5);
        else
            viewer.reportEdit("Rotated, but couldn't save the file!", 10);
    }, {"Turning {}", "{} was not turned", true});
}

} // namespace

bool Xom_Image_Viewer::rotateBy(double angle)
{
    const auto turn = [angle](const cv::Mat& image) { return rotateImage(image, angle); };
    const cv::Mat before = shownImage(*this);
    const cv::Mat turned = turn(before);
    storedData.follow(before, turned, turn);
    showResult(turned);
    // A picture that came from no file (pasted, or its file deleted) has nothing to write
    // over, and no DICOM file is ever written, so neither is saved; a failed write leaves the
    // file as it was.
    const bool saved = fileNameExtension(picture()->path) != "dcm" && writeOverOwnFile(*this);
    fitWholeImage(true);
    syncWorkingImage();
    updateTitle();
    return saved;
}

void cbRotateCounterClockwise(Fl_Widget*, void* data)
{
    rotateQuickly(data, 90.0, "Rotated counterclockwise...");
}

void cbRotate180(Fl_Widget*, void* data)
{
    rotateQuickly(data, 180.0, "Rotated 180\xB0!");
}

void cbRotateClockwise(Fl_Widget*, void* data)
{
    rotateQuickly(data, 270.0, "Rotated clockwise...");
}

void cbRotateArbitrary(Fl_Widget*, void* data)
{
    runCommand(data, [](Xom_Image_Viewer& viewer) {
        if (!viewer.hasImage())
            return;
        double angle = 0.0;
        if (!inputValueDialog("Specify the Rotation Angle", "Angle (deg): ", &angle, -180.0, 180.0, 0.5) || angle == 0.0)
            return;
        viewer.applyEdit(rotateImage(shownImage(viewer), angle), Xom_Image_Viewer::EditShape::Resized,
                         "Rotated arbitrarily...", 5);
    });
}

void cbFlip(Fl_Widget* widget, void* data)
{
    // The item is read now: the menu may be used again while the command waits for a picture.
    const auto* menu = dynamic_cast<const Fl_Menu_*>(widget);
    if (!menu || !menu->text())
        return;
    const std::string label = trimmedLabel(menu->text());
    const auto item = std::find_if(std::begin(flipItems), std::end(flipItems),
                                   [&label](const FlipItem& flip) { return label == flip.label; });
    if (item == std::end(flipItems))
        return;
    runCommand(data, [code = item->code](Xom_Image_Viewer& viewer) {
        if (!viewer.hasImage())
            return;
        const auto flip = [code](const cv::Mat& image) {
            cv::Mat flipped;
            cv::flip(image, flipped, code);
            return flipped;
        };
        const cv::Mat image = shownImage(viewer);
        const cv::Mat flipped = flip(image);
        viewer.storedData.follow(image, flipped, flip);
        viewer.applyEdit(flipped, Xom_Image_Viewer::EditShape::Same, "Flipped!", 5);
    });
}

void cbCrop(Fl_Widget*, void* data)
{
    runCommand(data, [](Xom_Image_Viewer& viewer) {
        const cv::Mat image = shownImage(viewer);
        if (!viewer.hasImage() || image.empty())
            return;
        cv::Rect region;
        if (!selectedRegion(viewer, image, region)) {
            viewer.statusBar->showMessage(
                "First, use Ctrl + left-mouse-drag to select the Region of Interest (ROI).\nCouldn't crop!", 30);
            return;
        }
        viewer.applyEdit(image(region).clone(), Xom_Image_Viewer::EditShape::Cropped, "Cropped!", 5);
    });
}

void cbResize(Fl_Widget*, void* data)
{
    runCommand(data, [](Xom_Image_Viewer& viewer) {
        if (!viewer.hasImage())
            return;
        cv::Size box;
        bool keepAspect = true;
        if (!askNewSize("Specify the new image size!", box, keepAspect))
            return;
        const cv::Mat image = shownImage(viewer);
        if (image.empty())
            return;
        const cv::Size size = fittedSize(image.size(), box, keepAspect);
        if (!fitsInMemory(size, image.type())) {
            viewer.statusBar->showMessage("Couldn't resize! The new size is too large.", 10);
            return;
        }
        viewer.applyEdit(resizedImage(image, size), Xom_Image_Viewer::EditShape::Resized, "Image has been resized...", 5);
    });
}

} // namespace Pmx
