// View > Window: Set Photo as Desktop Background, Clean View, Always On Top, Fullscreen,
// Resize to Photo Size, Theme Color..., Text Color..., Transparency... (with its dialog).

#include "viewer/commands.h"
#include "toolkit/image_file.h"
#include "viewer/view_helpers.h"
#include "viewer/window_commands.h"

#include "platform/desktop_background.h"
#include "toolkit/dialogs.h"
#include "toolkit/image_box.h"
#include "toolkit/inputs.h"
#include "toolkit/layouts.h"
#include "toolkit/screen_fit.h"

#include <algorithm>
#include <cmath>

namespace Pmx {

namespace {

constexpr float minimumOpacity = 0.1f;
constexpr float maximumOpacity = 1.0f;
constexpr Fl_Color sliderColour = 0x5e686d00;
constexpr Fl_Color sliderSelection = 0x42c0fb00;
constexpr Fl_Color white = 0xffffff00;

// An opacity the window can take: within 0.1..1, and opaque for a value that is no number.
float usableOpacity(double value)
{
    return std::isnan(value) ? maximumOpacity : std::clamp(static_cast<float>(value), minimumOpacity, maximumOpacity);
}

void showBars(Xom_Image_Viewer& viewer, bool shown)
{
    if (shown) {
        viewer.statusBar->show();
        viewer.menuBar->show();
    } else {
        viewer.statusBar->hide();
        viewer.menuBar->hide();
    }
}

// The window shown again without or with its border: FLTK builds a new X window for it.
void showWithBorder(Xom_Image_Viewer& viewer, bool border)
{
    viewer.hide();
    viewer.border(border ? 1 : 0);
    viewer.showWindow(false);
    viewer.setSize(viewer.w(), viewer.h());
}

void setCleanView(Xom_Image_Viewer& viewer, bool on)
{
    viewer.cleanView = on;
    showBars(viewer, !on);
    showWithBorder(viewer, !on);
    // Leaving clean view lets the window go back among the others, also when Always On Top
    // is checked; the last command decides.
    viewer.keepOnTop(on);
    viewer.applyOpacity(viewer.transparency);
    viewer.setMenuMark(cbCleanView, on);
}

void setFullscreen(Xom_Image_Viewer& viewer, bool on)
{
    viewer.fullscreenMode = on;
    showBars(viewer, !on);
    viewer.showWindow(false);
    if (on)
        viewer.fullscreen();
    else
        viewer.fullscreen_off();
    // Twice, as the bars settle only once the new size is known.
    viewer.setSize(viewer.w(), viewer.h());
    viewer.setSize(viewer.w(), viewer.h());
    viewer.setMenuMark(cbFullscreen, on);
}

} // namespace

void cbSetDesktopBackground(Fl_Widget*, void* data)
{
    runCommand(data, [](Xom_Image_Viewer& viewer) {
        // The file as it was loaded; without a file there is nothing to show.
        const std::string path = viewer.picture()->path;
        if (path.empty())
            return;
        const cv::Mat picture = readPicture(path, viewer);
        if (!picture.empty())
            Platform::setDesktopBackground(picture, path);
    }, {"Setting {} as the desktop background", "the desktop background was not set", true});
}

void cbCleanView(Fl_Widget* widget, void* data)
{
    runCommandAtOnce(data, [widget](Xom_Image_Viewer& viewer) {
        if (const Fl_Menu_Item* picked = pickedItem(widget))
            setCleanView(viewer, picked->value() != 0);
    });
}

void cbAlwaysOnTop(Fl_Widget* widget, void* data)
{
    runCommandAtOnce(data, [widget](Xom_Image_Viewer& viewer) {
        const Fl_Menu_Item* picked = pickedItem(widget);
        if (!picked)
            return;
        viewer.alwaysOnTop = picked->value() != 0;
        viewer.keepOnTop(viewer.alwaysOnTop);
        viewer.setMenuMark(cbAlwaysOnTop, viewer.alwaysOnTop);
    });
}

void cbFullscreen(Fl_Widget* widget, void* data)
{
    runCommandAtOnce(data, [widget](Xom_Image_Viewer& viewer) {
        if (const Fl_Menu_Item* picked = pickedItem(widget))
            setFullscreen(viewer, picked->value() != 0);
    });
}

void cbResizeToPhoto(Fl_Widget*, void* data)
{
    runCommand(data, [](Xom_Image_Viewer& viewer) {
        if (!viewer.hasImage())
            return;
        const cv::Size region = viewer.picture()->regionSize();
        // The bars count even while hidden; the side bars do not. A picture larger than the
        // screen gives a window as large as the screen's work area, moved onto it.
        const cv::Rect wanted(viewer.x(), viewer.y(), region.width + viewer.marginLeft + viewer.marginRight + 8,
                              region.height + viewer.statusBar->h() + viewer.menuBar->h() + viewer.marginTop +
                                  viewer.marginBottom + 8);
        placeOnScreen(viewer, wanted, {viewer.minWidth, viewer.minHeight});
        viewer.refresh();
    });
}

void cbThemeColor(Fl_Widget*, void* data)
{
    runCommandAtOnce(data, [](Xom_Image_Viewer& viewer) {
        const auto chosen = chooseColour("Theme Color", viewer.themeColor, {74 / 255.0f, 84 / 255.0f, 89 / 255.0f});
        if (!chosen)
            return;
        viewer.setThemeColor((*chosen)[0], (*chosen)[1], (*chosen)[2]);
        viewer.statusBar->showMessage("Theme color will be applied on the next execution.", 10);
    });
}

void cbTextColor(Fl_Widget*, void* data)
{
    runCommandAtOnce(data, [](Xom_Image_Viewer& viewer) {
        const auto chosen = chooseColour("Text Color", viewer.textColor, {1.0f, 1.0f, 1.0f});
        if (!chosen)
            return;
        viewer.textColor = *chosen;
        viewer.statusBar->showMessage("Text color will be applied on the next execution.", 10);
    });
}

void cbTransparency(Fl_Widget*, void* data)
{
    runCommandAtOnce(data, [data](Xom_Image_Viewer& viewer) {
        double value = viewer.transparency;
        if (!transparencyDialog(value, minimumOpacity, maximumOpacity, 0.01, data))
            return;
        cbOpacitySlider(value, data);
        viewer.transparency = usableOpacity(value);
    });
}

void cbOpacitySlider(double value, void* data)
{
    // The dialog's slider moves while its command runs, so this is no command of its own.
    if (auto* viewer = static_cast<Xom_Image_Viewer*>(data))
        guardedCall([&] { viewer->applyOpacity(usableOpacity(value)); });
}

int transparencyDialog(double& value, double minimum, double maximum, double step, void* userData)
{
    auto* dialog = new Xom_Dialog(300, 120, "Adjust the Window Transparency");
    Xom_HLayout* row = dialog->content->addHLayout(22, 0);
    row->begin();
    auto* opacity = new Xom_FloatInputSlider(0, 0, 277, 22, nullptr, 55);
    opacity->labelsize(12);
    opacity->slider->type(FL_HOR_SLIDER);
    for (Fl_Widget* part : {static_cast<Fl_Widget*>(opacity->slider), static_cast<Fl_Widget*>(opacity->input)}) {
        part->box(FL_BORDER_BOX);
        part->color(sliderColour);
        part->selection_color(sliderSelection);
    }
    opacity->input->textcolor(white);
    opacity->input->textsize(12);
    // The input shows the start with the row's first step, one decimal, until the slider moves.
    opacity->slider->value(value);
    opacity->updateInput();
    opacity->slider->bounds(minimum, maximum);
    opacity->slider->step(step);
    opacity->callback = cbOpacitySlider;
    opacity->userData = userData;
    opacity->slider->when(FL_WHEN_CHANGED);
    // A typed number is taken when the input loses the focus or Enter presses "OK", which
    // the dialog does only when the input leaves Enter to it.
    opacity->input->when(FL_WHEN_RELEASE);
    row->end();

    Xom_HLayoutLR* buttons = dialog->buttonArea->addRow(23);
    buttons->color(dialogColor);
    buttons->beginRight();
    dialog->okButton = makeDialogButton("OK");
    dialog->cancelButton = makeDialogButton("Cancel");
    dialog->end();
    setDialogMargins(*dialog, {10, 10, 15, 0}, {10, 10, 10, 0});
    return runModalDialog(*dialog, 150, 60, [&] { value = opacity->slider->value(); });
}

} // namespace Pmx
