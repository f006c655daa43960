// View menu: ROI (Reset, Lock Current), Draw (Fit, Stretch, Center), Background (Light,
// Dark, Choose...) and Zoom (Zoom in, Zoom out, Zoom 100%). The Window submenu is in
// commands_window.cpp.

#include "viewer/commands.h"
#include "viewer/view_helpers.h"

#include "toolkit/image_box.h"

#include <string>

namespace Pmx {

namespace {

constexpr Fl_Color lightBackground = 0xeef3fa00;
constexpr Fl_Color darkBackground = 0x28282800;

// The box's zoom back to 1, fitted to the region.
void fitAtFullZoom(Xom_Image_Viewer& viewer)
{
    viewer.imageBox->zoomFactor = 1.0;
    viewer.imageBox->fit(viewer.picture()->regionSize());
}

void zoomBy(Xom_Image_Viewer& viewer, double factor)
{
    if (!viewer.hasImage())
        return;
    viewer.imageBox->zoom(factor);
    viewer.imageBox->refresh();
    viewer.refresh();
}

void setBackground(Xom_Image_Viewer& viewer, Fl_Color colour, const char* message)
{
    viewer.imageBox->color(colour);
    viewer.picture()->color(colour);
    viewer.reportEdit(message, 3);
}

} // namespace

void cbResetRoi(Fl_Widget*, void* data)
{
    runCommand(data, [](Xom_Image_Viewer& viewer) {
        if (!viewer.hasImage())
            return;
        viewer.fitWholeImage(true);
        viewer.imageBox->refresh();
        viewer.updateTitle();
        viewer.reportEdit("Reset ROI!", 3);
    });
}

void cbLockRoi(Fl_Widget* widget, void* data)
{
    // The menu's mark is read now: it may move on while the command waits for a picture.
    const Fl_Menu_Item* picked = pickedItem(widget);
    if (!picked)
        return;
    runCommand(data, [locked = picked->value() != 0](Xom_Image_Viewer& viewer) {
        viewer.regionUnlocked = !locked;
        viewer.setMenuMark(cbLockRoi, locked);
        // Said on unlocking too.
        viewer.statusBar->showMessage("Current ROI has been locked!", 5);
    });
}

void cbDrawMode(Fl_Widget* widget, void* data)
{
    // The item is read now: the menu may be used again while the command waits for a picture.
    const Fl_Menu_Item* picked = pickedItem(widget);
    if (!picked)
        return;
    runCommand(data, [mode = trimmedLabel(picked->label())](Xom_Image_Viewer& viewer) {
        if (mode == "Fit")
            viewer.imageBox->fitMode = 0;
        else if (mode == "Stretch")
            viewer.imageBox->fitMode = 1;
        else if (mode == "Center")
            viewer.imageBox->fitMode = 2;
        fitAtFullZoom(viewer);
        viewer.imageBox->refresh();
        viewer.refresh();
    });
}

void cbBackgroundLight(Fl_Widget*, void* data)
{
    runCommandAtOnce(data, [](Xom_Image_Viewer& viewer) { setBackground(viewer, lightBackground, "Color applied!"); });
}

void cbBackgroundDark(Fl_Widget*, void* data)
{
    runCommandAtOnce(data, [](Xom_Image_Viewer& viewer) { setBackground(viewer, darkBackground, "Color applied!"); });
}

void cbBackgroundChoose(Fl_Widget*, void* data)
{
    runCommandAtOnce(data, [](Xom_Image_Viewer& viewer) {
        const float grey = 40 / 255.0f;
        if (const auto chosen = chooseColour("Background Color", colourBytes(viewer.imageBox->color()), {grey, grey, grey}))
            setBackground(viewer, fl_rgb_color((*chosen)[0], (*chosen)[1], (*chosen)[2]), "Applied.");
    });
}

void cbZoomIn(Fl_Widget*, void* data)
{
    runCommand(data, [](Xom_Image_Viewer& viewer) { zoomBy(viewer, viewer.imageBox->zoomInFactor); });
}

void cbZoomOut(Fl_Widget*, void* data)
{
    runCommand(data, [](Xom_Image_Viewer& viewer) { zoomBy(viewer, viewer.imageBox->zoomOutFactor); });
}

void cbZoom100(Fl_Widget*, void* data)
{
    runCommand(data, [](Xom_Image_Viewer& viewer) {
        if (!viewer.hasImage())
            return;
        fitAtFullZoom(viewer);
        viewer.refresh();
    });
}

} // namespace Pmx
