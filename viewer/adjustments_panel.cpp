// Edit > Adjustments > Settings...: the adjustments panel in the right bar. Seventeen sliders
// in four groups each set one parameter of the viewer's engine and preview the working image
// run through all of them (PreviewWorker); "Apply" and "Update" make the full-size result,
// "Reset" and "Cancel" drop the preview.

#include "viewer/commands.h"
#include "viewer/panels.h"
#include "viewer/side_panel.h"
#include "viewer/view_helpers.h"

#include "toolkit/inputs.h"
#include "toolkit/layouts.h"

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

namespace Pmx {

namespace {

using Store = std::function<void(vbqImageProcessing&)>;

struct SliderRow {
    const char* label;
    int minimum;
    int maximum;
    int start;
    bool whileDragging;  // false: only when the knob is let go (the slow filters)
    Xom_InputSlider::ValueCallback callback;
    const char* tooltip;  // null: the row's own
    int step = 1;         // from the minimum: Blur's sizes are odd, as the engine smooths only those
};

struct SliderGroup {
    const char* label;
    int height;
    std::initializer_list<SliderRow> rows;
};

constexpr char oddTooltip[] = "Specify the odd number and press enter.";
constexpr Purpose updating{"Updating with the adjustments", "nothing was updated"};

const SliderGroup sliderGroups[] = {
    {"Levels",
     167,
     {{"Brightness", -100, 100, 0, true, cbAdjustBrightness, nullptr},
      {"Contrast", -100, 100, 0, true, cbAdjustContrast, nullptr},
      {"Exposure", -100, 100, 0, true, cbAdjustExposure, nullptr},
      {"Offset", -100, 100, 0, true, cbAdjustOffset, nullptr},
      {"Gamma", -100, 100, 0, true, cbAdjustGamma, nullptr}}},
    {"Filters",
     141,
     {{"Blur", 1, 999, 1, true, cbAdjustBlur, oddTooltip, 2},
      {"Smoothness", 0, 100, 0, false, cbAdjustSmoothness, oddTooltip},
      {"Sharpness", 0, 255, 0, false, cbAdjustSharpness, nullptr},
      {"Details", 0, 100, 0, false, cbAdjustDetails, nullptr}}},
    {"Vibrance",
     141,
     {{"Saturation", -100, 100, 0, true, cbAdjustSaturation, nullptr},
      {"Vibrance", -100, 100, 0, true, cbAdjustVibrance, nullptr},
      {"Hue", 0, 254, 0, true, cbAdjustHue, nullptr},
      {"Sepia", 0, 100, 0, true, cbAdjustSepia, nullptr}}},
    {"Style",
     141,
     {{"Posterize", 0, 100, 0, true, cbAdjustPosterize, nullptr},
      {"Threshold", 0, 255, 0, true, cbAdjustThreshold, nullptr},
      {"Dots", 5, 100, 5, true, cbAdjustDots, nullptr},
      {"Equalize", 0, 100, 0, true, cbAdjustEqualize, nullptr}}},
};

constexpr PanelButton panelButtons[4] = {
    {"Cancel", cbAdjustCancel, "Cancel and hide settings."},
    {"Reset", cbAdjustReset, "Reset to original/default state."},
    {"Apply", cbAdjustApply, "Apply adjustment settings\nto the original image."},
    {"Update", cbAdjustUpdate, "Update the original image with\nthe current adjustment settings."},
};

// A slider's command, of the slider named `kind`: each store under its own hold of the
// engine's lock, then a preview of the picture. The value is stored whether or not a picture
// is shown, and also when the move is dropped: the engine keeps what the slider shows.
void adjust(void* data, const char* kind, std::initializer_list<Store> stores)
{
    auto* viewer = static_cast<Xom_Image_Viewer*>(data);
    if (!viewer)
        return;
    const auto storeAll = [&engine = viewer->processing, stores = std::vector<Store>(stores)] {
        for (const Store& store : stores) {
            const std::lock_guard<std::mutex> lock(engine.mutex);
            store(engine);
        }
    };
    runSliderCommand(
        data,
        [storeAll](Xom_Image_Viewer& viewer) {
            storeAll();
            if (viewer.hasImage())
                viewer.previews.preview();
        },
        kind, storeAll);
}

// Every row's label fits the one width.
int rowLabelWidth()
{
    std::vector<const char*> labels;
    for (const SliderGroup& group : sliderGroups)
        for (const SliderRow& row : group.rows)
            labels.push_back(row.label);
    return sliderLabelWidth(labels, 70);
}

} // namespace

void Xom_Image_Viewer::createAdjustmentsPanel()
{
    Fl_Group* const current = Fl_Group::current();
    const PanelColours colours = panelColours(*this);
    const int labelWidth = rowLabelWidth();
    Xom_VLayout* column = beginPanelColumn(*rightBar, colours);
    for (const SliderGroup& group : sliderGroups) {
        Xom_VLayout* layout = beginPanelGroup(group.label, group.height, group.height, colours);
        for (const SliderRow& row : group.rows) {
            Xom_InputSlider* slider = makeIntSliderRow(layout->w() - 10, row.label, labelWidth, row.start,
                                                       row.minimum, row.maximum, 40, colours.panel, colours.text);
            slider->slider->when(row.whileDragging ? FL_WHEN_CHANGED : FL_WHEN_RELEASE);
            slider->slider->step(row.step);
            slider->slider->stepsFromMinimum = true;
            slider->callback = row.callback;
            slider->userData = this;
            if (row.tooltip)
                slider->input->tooltip(row.tooltip);
            adjustmentSliders.push_back(slider);
        }
        endPanelGroup(*layout);
    }
    endPanelColumn(*column);
    addPanelButtons(*rightBar, panelButtons, *this, colours);
    Fl_Group::current(current);
}

void cbToggleAdjustments(Fl_Widget* widget, void* data)
{
    // The menu's mark is read now: it may move on while the command waits for a picture.
    // It does not touch the picture: an exact picture being made does not hold it up.
    if (const Fl_Menu_Item* picked = pickedItem(widget))
        if (auto* viewer = static_cast<Xom_Image_Viewer*>(data); viewer && !CommandScope::busy())
            viewer->road.give(pictureCommand(
                data, [shown = picked->value() != 0](Xom_Image_Viewer& viewer) { togglePanel(shown, viewer, *viewer.rightBar); },
                {}, {}, ImageRoad::Command::OnWork::Passes));
}

void cbAdjustBrightness(int value, void* data)
{
    adjust(data, "Brightness", {[value](vbqImageProcessing& e) { e.brightness = value; }});
}

void cbAdjustContrast(int value, void* data)
{
    adjust(data, "Contrast", {[value](vbqImageProcessing& e) { e.contrastGain = value; }});
}

void cbAdjustExposure(int value, void* data)
{
    adjust(data, "Exposure", {[value](vbqImageProcessing& e) { e.exposure = value; }});
}

void cbAdjustOffset(int value, void* data)
{
    adjust(data, "Offset", {[value](vbqImageProcessing& e) { e.contrast = value; }});
}

void cbAdjustGamma(int value, void* data)
{
    adjust(data, "Gamma", {[value](vbqImageProcessing& e) { e.gamma = value; }});
}

void cbAdjustBlur(int value, void* data)
{
    adjust(data, "Blur", {[](vbqImageProcessing& e) { e.smoothingType = 1; },
                          [value](vbqImageProcessing& e) { e.smoothingSize = value; }});
}

void cbAdjustSmoothness(int value, void* data)
{
    adjust(data, "Smoothness", {[value](vbqImageProcessing& e) { e.smoothnessSigma = value; }});
}

void cbAdjustSharpness(int value, void* data)
{
    adjust(data, "Sharpness", {[value](vbqImageProcessing& e) { e.sharpenSigma = value; }});
}

void cbAdjustDetails(int value, void* data)
{
    adjust(data, "Details", {[value](vbqImageProcessing& e) { e.detailSigma = value; }});
}

void cbAdjustSaturation(int value, void* data)
{
    adjust(data, "Saturation", {[value](vbqImageProcessing& e) { e.saturation = value; }});
}

void cbAdjustVibrance(int value, void* data)
{
    adjust(data, "Vibrance", {[value](vbqImageProcessing& e) { e.vibrance = value; }});
}

void cbAdjustHue(int value, void* data)
{
    adjust(data, "Hue", {[value](vbqImageProcessing& e) { e.hue = value; }});
}

void cbAdjustSepia(int value, void* data)
{
    adjust(data, "Sepia", {[value](vbqImageProcessing& e) { e.sepia = value; }});
}

void cbAdjustPosterize(int value, void* data)
{
    adjust(data, "Posterize", {[value](vbqImageProcessing& e) { e.clipLevel = value; }});
}

void cbAdjustThreshold(int value, void* data)
{
    adjust(data, "Threshold", {[value](vbqImageProcessing& e) { e.sketchThreshold = value; }});
}

void cbAdjustDots(int value, void* data)
{
    adjust(data, "Dots", {[value](vbqImageProcessing& e) { e.dotSize = value; }});
}

void cbAdjustEqualize(int value, void* data)
{
    adjust(data, "Equalize", {[value](vbqImageProcessing& e) { e.claheClipLimit = value; }});
}

// The picture shown is the exact picture of the adjustments: the commands wait for it on the
// image road. Update makes it when the picture shows another, and ends once it is in.
void cbAdjustUpdate(Fl_Widget*, void* data)
{
    runCommand(data, [data](Xom_Image_Viewer& viewer) {
        if (!viewer.hasImage())
            return;
        const auto updated = [](Xom_Image_Viewer& viewer) {
            viewer.statusBar->postMessage("Updated with adjustments!", 5);
            viewer.refresh();
        };
        if (viewer.previews.showsExact(viewer.processing)) {
            updated(viewer);
            return;
        }
        viewer.previews.preview();
        viewer.road.give(withPurpose(pictureCommand(data, updated), viewer, updating));
    }, updating);
}

// The picture shown, the adjustments' exact picture once it is in, becomes the working image.
void cbAdjustApply(Fl_Widget*, void* data)
{
    runCommand(data, [](Xom_Image_Viewer& viewer) {
        if (!viewer.hasImage())
            return;
        viewer.syncWorkingImage();
        viewer.reportEdit("Applied adjustments to original!", 5);
    }, {"Applying the adjustments", "nothing was applied"});
}

void cbAdjustReset(Fl_Widget*, void* data)
{
    runCommandEndingWork(data, [](Xom_Image_Viewer& viewer) {
        viewer.previews.drop();
        // The values are written without calling back: nothing is previewed on the way.
        for (Xom_InputSlider* slider : viewer.adjustmentSliders) {
            const int start = std::max(0, static_cast<int>(slider->slider->minimum()));
            slider->slider->value(start);
            slider->input->value(std::to_string(start).c_str());
        }
        // Every parameter, those no slider sets included, back to its value after construction.
        vbqImageProcessing().copyParametersTo(viewer.processing);
        showWorkingImage(viewer);
        viewer.reportEdit("Reset to default!", 5);
    });
}

void cbAdjustCancel(Fl_Widget*, void* data)
{
    runCommandEndingWork(data, [](Xom_Image_Viewer& viewer) {
        viewer.previews.drop();
        cancelPanel(viewer, *viewer.rightBar, cbToggleAdjustments);
    });
}

} // namespace Pmx
