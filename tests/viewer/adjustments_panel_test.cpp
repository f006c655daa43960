// First: fl_draw.H brings in the X11 headers, which define None as a macro.
#include <gtest/gtest.h>

#include "support/fixtures.h"
#include "support/widget_events.h"
#include "support/widget_geometry.h"
#include "support/viewer_session.h"
#include "support/widget_tree.h"

#include "toolkit/image_box.h"
#include "toolkit/inputs.h"
#include "toolkit/layouts.h"
#include "viewer/commands.h"
#include "viewer/panels.h"
#include "viewer/settings_store.h"
#include "viewer/startup.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>
#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Pmx;
using namespace PmxTest;

namespace {

using Setting = std::function<void(vbqImageProcessing&, int)>;

// One expected row of the adjustments panel. The tests compare these entries index by index with
// viewer->adjustmentSliders, so their order must match the order in which the panel builds its
// sliders.
struct Row {
    const char* group;
    const char* label;
    int minimum, maximum, start;
    // FLTK when() flag of the slider. With FL_WHEN_CHANGED the engine gets each move during a
    // drag; with FL_WHEN_RELEASE it gets the value only when the knob is let go, as the drag test
    // checks for Sharpness.
    int when;
    Xom_InputSlider::ValueCallback callback;
    const char* tooltip;
    int typed;          // a value typed into its input
    Setting setting;    // what that value does to a fresh engine
};

constexpr char rowTip[] = "Specify the desired value and press enter.";
constexpr char oddTip[] = "Specify the odd number and press enter.";

// The vector is a function-local static, so it is built once and every call returns the same
// object. The image-kinds test depends on this: it turns a row reference into an index by
// subtracting rows().data().
const std::vector<Row>& rows()
{
    static const std::vector<Row> all = {
        {"Levels", "Brightness", -100, 100, 0, FL_WHEN_CHANGED, cbAdjustBrightness, rowTip, 30, [](vbqImageProcessing& e, int v) { e.brightness = v; }},
        {"Levels", "Contrast", -100, 100, 0, FL_WHEN_CHANGED, cbAdjustContrast, rowTip, -40, [](vbqImageProcessing& e, int v) { e.contrastGain = v; }},
        {"Levels", "Exposure", -100, 100, 0, FL_WHEN_CHANGED, cbAdjustExposure, rowTip, 25, [](vbqImageProcessing& e, int v) { e.exposure = v; }},
        {"Levels", "Offset", -100, 100, 0, FL_WHEN_CHANGED, cbAdjustOffset, rowTip, 20, [](vbqImageProcessing& e, int v) { e.contrast = v; }},
        {"Levels", "Gamma", -100, 100, 0, FL_WHEN_CHANGED, cbAdjustGamma, rowTip, -50, [](vbqImageProcessing& e, int v) { e.gamma = v; }},
        {"Filters", "Blur", 1, 999, 1, FL_WHEN_CHANGED, cbAdjustBlur, oddTip, 5, [](vbqImageProcessing& e, int v) { e.smoothingType = 1; e.smoothingSize = v; }},
        {"Filters", "Smoothness", 0, 100, 0, FL_WHEN_RELEASE, cbAdjustSmoothness, oddTip, 3, [](vbqImageProcessing& e, int v) { e.smoothnessSigma = v; }},
        {"Filters", "Sharpness", 0, 255, 0, FL_WHEN_RELEASE, cbAdjustSharpness, rowTip, 4, [](vbqImageProcessing& e, int v) { e.sharpenSigma = v; }},
        {"Filters", "Details", 0, 100, 0, FL_WHEN_RELEASE, cbAdjustDetails, rowTip, 10, [](vbqImageProcessing& e, int v) { e.detailSigma = v; }},
        {"Vibrance", "Saturation", -100, 100, 0, FL_WHEN_CHANGED, cbAdjustSaturation, rowTip, 60, [](vbqImageProcessing& e, int v) { e.saturation = v; }},
        {"Vibrance", "Vibrance", -100, 100, 0, FL_WHEN_CHANGED, cbAdjustVibrance, rowTip, -30, [](vbqImageProcessing& e, int v) { e.vibrance = v; }},
        {"Vibrance", "Hue", 0, 254, 0, FL_WHEN_CHANGED, cbAdjustHue, rowTip, 90, [](vbqImageProcessing& e, int v) { e.hue = v; }},
        {"Vibrance", "Sepia", 0, 100, 0, FL_WHEN_CHANGED, cbAdjustSepia, rowTip, 70, [](vbqImageProcessing& e, int v) { e.sepia = v; }},
        {"Style", "Posterize", 0, 100, 0, FL_WHEN_CHANGED, cbAdjustPosterize, rowTip, 15, [](vbqImageProcessing& e, int v) { e.clipLevel = v; }},
        {"Style", "Threshold", 0, 255, 0, FL_WHEN_CHANGED, cbAdjustThreshold, rowTip, 120, [](vbqImageProcessing& e, int v) { e.sketchThreshold = v; }},
        {"Style", "Dots", 5, 100, 5, FL_WHEN_CHANGED, cbAdjustDots, rowTip, 8, [](vbqImageProcessing& e, int v) { e.dotSize = v; }},
        {"Style", "Equalize", 0, 100, 0, FL_WHEN_CHANGED, cbAdjustEqualize, rowTip, 3, [](vbqImageProcessing& e, int v) { e.claheClipLimit = v; }},
    };
    return all;
}

// Builds the reference result for a comparison. It starts from a freshly constructed engine,
// applies each setting in list order, and processes a clone so the caller's image is left
// unchanged. When the same setter appears twice, the later value wins.
cv::Mat processedWith(const cv::Mat& image, const std::vector<std::pair<Setting, int>>& settings)
{
    vbqImageProcessing engine;
    for (const auto& [set, value] : settings)
        set(engine, value);
    cv::Mat result = image.clone();
    engine.process(result);
    return result;
}

// This is the image the picture widget holds. drawnPicture is used instead where a test needs the
// pixels as they were rendered.
cv::Mat shown(Xom_Image_Viewer& viewer)
{
    return viewer.picture()->getImage();
}

std::string statusText(const Xom_Image_Viewer& viewer)
{
    return viewer.statusBar->message->text;
}

// The row's label is taken from child 0 of the slider's parent. The cast assumes that this child
// is a Xom_Box.
std::string rowLabel(const Xom_InputSlider& slider)
{
    return static_cast<const Xom_Box*>(slider.parent()->child(0))->text;
}

// Sends the decimal text and Enter to the text input. The value therefore goes through the input's
// commit path, including any clamping or rounding, rather than being set on the slider directly.
void typeInto(Xom_InputSlider& slider, int value)
{
    typeAndEnter(*slider.input, std::to_string(value));
}

// Moves the knob with the mouse, calling `seen` after each move, and lets it go.
void dragKnob(Fl_Slider& slider, const std::vector<int>& offsets, const std::function<void()>& seen)
{
    // Vertical centre of the track. The offsets passed in are pixels measured from the slider's
    // left edge.
    const int y = slider.y() + slider.h() / 2;
    // Sets FLTK's current-event globals by hand and calls handle() on the slider itself, so no
    // window dispatch is involved. The first offset is both the press point and the first drag
    // point.
    Fl::e_y = y;
    Fl::e_x = slider.x() + offsets.front();
    Fl::e_state = FL_BUTTON1;
    Fl::e_keysym = FL_Button + FL_LEFT_MOUSE;
    slider.handle(FL_PUSH);
    for (const int offset : offsets) {
        Fl::e_x = slider.x() + offset;
        slider.handle(FL_DRAG);
        seen();
    }
    // The button state is cleared before FL_RELEASE so that the slider sees no button held when it
    // is let go.
    Fl::e_state = 0;
    slider.handle(FL_RELEASE);
}

// Containment includes the edges. For example, {0,0,10,10} lies inside {0,0,10,10}.
bool inside(const Rect& inner, const Rect& outer)
{
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w &&
           inner.y + inner.h <= outer.y + outer.h;
}

// Intersection of two rectangles. Width and height are clamped at 0, so disjoint rectangles give
// zero area. For example, {0,0,10,10} and {5,5,10,10} give {5,5,5,5}. {0,0,10,10} and {20,0,5,5}
// give x=20 and w=max(0,10-20)=0.
Rect overlap(const Rect& a, const Rect& b)
{
    const int x = std::max(a.x, b.x);
    const int y = std::max(a.y, b.y);
    return {x, y, std::max(0, std::min(a.x + a.w, b.x + b.w) - x), std::max(0, std::min(a.y + a.h, b.y + b.h) - y)};
}

// Turns the mouse wheel over the panel's view, the part of the bar above its buttons, until
// the widget lies wholly in it or the wheel moves it no further.
void wheelIntoView(Fl_Window& window, const Rect& view, const Fl_Widget& widget)
{
    // The loop stops after 100 turns, so a widget that can never fit cannot make it spin forever.
    for (int turn = 0; turn < 100 && !inside(rectOf(&widget), view); ++turn) {
        const int before = widget.y();
        // The wheel moves by -1 when the widget is above the view and by +1 otherwise. The pointer
        // is placed 10 px in from the view's left edge, at its vertical middle.
        sendMouse(window, FL_MOUSEWHEEL, view.x + 10, view.y + view.h / 2, 0, widget.y() < view.y ? -1 : 1);
        // Flushing lets the scroll take effect before the position is compared. An unchanged y
        // means the scroll has reached its end.
        Fl::flush();
        if (widget.y() == before)
            return;
    }
}

// Presses the mouse on the slider's track at one fraction of its length, drags to another
// and lets go, as the toolkit delivers those events to the window.
void slide(Fl_Window& window, const Fl_Widget& slider, double from, double to)
{
    // Unlike dragKnob, these events go through the window, as real input would. There is one drag
    // at the midpoint and one at the target. Release carries no button state.
    const int y = slider.y() + slider.h() / 2;
    const auto at = [&slider](double fraction) { return slider.x() + static_cast<int>(fraction * slider.w()); };
    sendMouse(window, FL_PUSH, at(from), y, FL_BUTTON1);
    sendMouse(window, FL_DRAG, at((from + to) / 2), y, FL_BUTTON1);
    sendMouse(window, FL_DRAG, at(to), y, FL_BUTTON1);
    sendMouse(window, FL_RELEASE, at(to), y, 0);
}

// Each test writes a 64x48 photo-like PNG to a temporary directory, opens it in a fresh session
// and keeps a copy of the working image as its baseline. Members are initialised in declaration
// order, and file uses dir, so dir must stay declared first.
class AdjustmentsPanel : public testing::Test {
protected:
    void SetUp() override
    {
        writeImageFile(file, makePhotoLike(64, 48));
        viewer = &session.open(file);
        // Cloned so that later changes to the working image (Apply, for example) leave the
        // baseline intact.
        original = viewer->workingImage.clone();
    }

    // Finds a slider by a linear search on its row label. An unknown label throws, and gtest
    // reports that as a test failure.
    Xom_InputSlider& slider(const char* label)
    {
        for (Xom_InputSlider* s : viewer->adjustmentSliders)
            if (rowLabel(*s) == label)
                return *s;
        throw std::runtime_error(std::string("no slider ") + label);
    }

    void press(const char* label) { pressButton(*viewer->rightBar, label); }

    TempDir dir;
    std::string file = dir.file("photo.png");
    ViewerSession session;
    Xom_Image_Viewer* viewer = nullptr;
    cv::Mat original;
};

} // namespace

// Checks how the panel is built: it starts hidden and 300 px wide, and it has the expected group
// layout, per-row slider settings and buttons, in tree order.
TEST_F(AdjustmentsPanel, IsBuiltHiddenWithSeventeenRowsInFourGroupsAndFourButtons)
{
    Xom_ToolBar& bar = *viewer->rightBar;
    EXPECT_FALSE(bar.visible());
    EXPECT_EQ(bar.fixedWidth, 300);
    EXPECT_EQ(bar.w(), 300);
    const Fl_Color panel = fl_rgb_color(54, 64, 69);
    EXPECT_EQ(bar.color(), panel);
    EXPECT_EQ(bar.column->color(), panel);

    const std::vector<Xom_Group*> groups = findAll<Xom_Group>(bar);
    ASSERT_EQ(groups.size(), 4u);
    const struct {
        const char* label;
        int height;
    } expectedGroups[] = {{"Levels", 167}, {"Filters", 141}, {"Vibrance", 141}, {"Style", 141}};
    for (size_t i = 0; i < groups.size(); ++i) {
        SCOPED_TRACE(expectedGroups[i].label);
        EXPECT_STREQ(groups[i]->label(), expectedGroups[i].label);
        EXPECT_EQ(groups[i]->h(), expectedGroups[i].height);
        EXPECT_EQ(groups[i]->box(), FL_BORDER_FRAME);
        EXPECT_EQ(groups[i]->align(), FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
        EXPECT_EQ(groups[i]->color(), panel);
        EXPECT_EQ(groups[i]->selection_color(), fl_rgb_color(74, 84, 89));
        EXPECT_EQ(groups[i]->labelfont(), FL_HELVETICA_BOLD);
        EXPECT_EQ(groups[i]->labelsize(), 13);
        EXPECT_EQ(groups[i]->labelcolor(), 0x42c0fb00u);
        EXPECT_EQ(groups[i]->parent()->h(), 590 + 4 * 4) << "the column holds the groups, each with its spacing";
    }

    ASSERT_EQ(viewer->adjustmentSliders.size(), rows().size());
    for (size_t i = 0; i < rows().size(); ++i) {
        const Row& row = rows()[i];
        const Xom_InputSlider& s = *viewer->adjustmentSliders[i];
        SCOPED_TRACE(row.label);
        EXPECT_EQ(rowLabel(s), row.label);
        // A slider sits three levels below its group, so its great-grandparent carries the group
        // label.
        EXPECT_STREQ(static_cast<Xom_Group*>(s.parent()->parent()->parent())->label(), row.group);
        EXPECT_EQ(s.slider->minimum(), row.minimum);
        EXPECT_EQ(s.slider->maximum(), row.maximum);
        EXPECT_EQ(s.slider->value(), row.start);
        EXPECT_EQ(std::string(s.input->value()), std::to_string(row.start));
        EXPECT_EQ(s.slider->when(), row.when);
        EXPECT_EQ(s.callback, row.callback);
        // Each row's callback receives the viewer as its user data, as the buttons do below.
        EXPECT_EQ(s.userData, viewer);
        EXPECT_STREQ(s.input->tooltip(), row.tooltip);
        EXPECT_EQ(s.input->textcolor(), 0xffffff00u);
    }

    const struct {
        const char* label;
        Fl_Callback* callback;
        const char* tooltip;
    } expectedButtons[] = {
        {"Cancel", cbAdjustCancel, "Cancel and hide settings."},
        {"Reset", cbAdjustReset, "Reset to original/default state."},
        {"Apply", cbAdjustApply, "Apply adjustment settings\nto the original image."},
        {"Update", cbAdjustUpdate, "Update the original image with\nthe current adjustment settings."},
    };
    const std::vector<Xom_Button*> buttons = findAll<Xom_Button>(bar);
    ASSERT_EQ(buttons.size(), 4u);
    for (size_t i = 0; i < buttons.size(); ++i) {
        SCOPED_TRACE(expectedButtons[i].label);
        EXPECT_STREQ(buttons[i]->label(), expectedButtons[i].label);
        EXPECT_EQ(buttons[i]->callback(), expectedButtons[i].callback);
        EXPECT_EQ(buttons[i]->user_data(), viewer);
        EXPECT_STREQ(buttons[i]->tooltip(), expectedButtons[i].tooltip);
        EXPECT_EQ(buttons[i]->w(), 65);
        EXPECT_EQ(buttons[i]->h(), 20);
        EXPECT_EQ(buttons[i]->labelsize(), 12);
    }
}

// Each theme channel is lowered by 20, wrapping modulo 256. With the stored values 10, 200 and 30,
// red becomes 10-20 = -10, which wraps to 246. Green becomes 180 and blue becomes 10. The values
// are stored before open so that the new viewer reads them.
TEST(AdjustmentsPanelColour, IsTheThemeTwentyDarkerWrappingRoundBelowZero)
{
    ViewerSession session;
    Fl_Preferences& store = settingsStore.preferences();
    store.set("ThemeR", 10);
    store.set("ThemeG", 200);
    store.set("ThemeB", 30);
    Xom_Image_Viewer& viewer = session.open();
    EXPECT_EQ(viewer.rightBar->color(), fl_rgb_color(246, 180, 10));
    EXPECT_EQ(viewer.leftBar->color(), fl_rgb_color(246, 180, 10));
}

// Each row is tested on its own. Reset, type the row's value, check the preview, then Update and
// compare the shown image with a fresh engine that has only that setting.
TEST_F(AdjustmentsPanel, EachTypedValueStoresItsParameterPreviewsAndUpdatesToTheFullResult)
{
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.label);
        press("Reset");
        // The time is taken right after Reset. It decides which status text is legitimate once the
        // preview has finished.
        const auto reset = std::chrono::steady_clock::now();
        typeInto(slider(row.label), row.typed);
        awaitPreview(*viewer);
        EXPECT_TRUE(sameImage(viewer->workingImage, original)) << "the working image waits for Apply";
        // Reset's message stays for 5 s; on a busy machine the exact picture may take longer.
        const bool resetSaid = std::chrono::steady_clock::now() - reset < std::chrono::milliseconds(4500);
        EXPECT_EQ(viewer->statusBar->message->text, resetSaid ? "Reset to default!" : "Ready")
            << "a preview posts nothing";
        EXPECT_FALSE(sameImage(drawnPicture(*viewer), asDrawn(*viewer, original))) << "the preview is drawn";
        press("Update");
        awaitPreview(*viewer);
        // Because Reset ran first, the expected image applies only this row's value, not the
        // values of earlier rows.
        EXPECT_TRUE(sameImage(shown(*viewer), processedWith(original, {{row.setting, row.typed}})));
    }
}

// Brightness is FL_WHEN_CHANGED, so each drag step must reach the engine and the preview at once.
// Sharpness is FL_WHEN_RELEASE, so its engine value stays 0 until the knob is let go.
TEST_F(AdjustmentsPanel, DraggingPreviewsEveryStepOrOnlyOnRelease)
{
    Xom_InputSlider& brightness = slider("Brightness");
    std::vector<int> previewed;
    dragKnob(*brightness.slider, {100, 110, 120, 130, 140, 150, 160}, [&] {
        const int value = static_cast<int>(brightness.slider->value());
        EXPECT_EQ(viewer->processing.brightness, value);
        awaitPreview(*viewer);
        EXPECT_TRUE(sameImage(drawnPicture(*viewer), asDrawn(*viewer, processedWith(original, {{rows()[0].setting, value}}))));
        previewed.push_back(value);
    });
    // The callback runs once for each of the seven offsets, so there must be at least seven
    // previews.
    EXPECT_GE(previewed.size(), 7u);
    // The knob moves rightwards from 100 to 160 px, so the brightness must rise.
    EXPECT_LT(previewed.front(), previewed.back());

    Xom_InputSlider& sharpness = slider("Sharpness");
    dragKnob(*sharpness.slider, {40, 60, 80}, [&] { EXPECT_EQ(viewer->processing.sharpenSigma, 0); });
    const int released = static_cast<int>(sharpness.slider->value());
    EXPECT_GT(released, 0);
    EXPECT_EQ(viewer->processing.sharpenSigma, released) << "stored when let go";
}

// The engine smooths odd sizes only: a typed size is taken as the odd size it comes to,
// within the row's range, and shown so.
TEST_F(AdjustmentsPanel, BlurAlwaysSetsTheBoxKindAndTakesTypedSizesAsOddSizesWithinItsRange)
{
    Xom_InputSlider& blur = slider("Blur");
    const struct {
        int typed, taken;
    } cases[] = {{2000, 999}, {2, 3}, {4, 5}, {998, 999}, {7, 7}, {-4, 1}, {1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        typeInto(blur, c.typed);
        EXPECT_EQ(viewer->processing.smoothingType, 1);
        EXPECT_EQ(viewer->processing.smoothingSize, c.taken);
        EXPECT_EQ(std::string(blur.input->value()), std::to_string(c.taken));
    }
    // The last case leaves size 1, so the preview must equal the unprocessed image.
    awaitPreview(*viewer);
    EXPECT_TRUE(sameImage(drawnPicture(*viewer), asDrawn(*viewer, original))) << "size 1 does not blur";
}

// No position of the Blur slider, by the mouse or the arrow keys, is an even size, which the
// engine would ignore.
TEST_F(AdjustmentsPanel, BlurOffersOddSizesAtEveryPosition)
{
    // Ctrl+A shows the bar, so the slider can be reached by real mouse and key events.
    pressKey(*viewer, 'a', FL_CTRL);
    Xom_InputSlider& blur = slider("Blur");
    Fl_Slider& knob = *blur.slider;
    // The view is the column's top area clipped to the window, which is the part of the bar a user
    // can actually see.
    wheelIntoView(*viewer, overlap(rectOf(viewer->rightBar->column->top), {0, 0, viewer->w(), viewer->h()}), blur);
    std::vector<int> offered;
    // Called after every event. It records the size and requires three things to agree: the knob
    // holds a whole number, the input shows it, and the engine holds it.
    const auto seen = [&] {
        const int size = static_cast<int>(knob.value());
        offered.push_back(size);
        EXPECT_EQ(knob.value(), size);
        EXPECT_EQ(std::string(blur.input->value()), std::to_string(size));
        EXPECT_EQ(viewer->processing.smoothingSize, size);
    };
    const int y = knob.y() + knob.h() / 2;
    sendMouse(*viewer, FL_PUSH, knob.x() + knob.w() / 2, y, FL_BUTTON1);
    seen();
    // Dragging across every pixel of the track, left to right, reaches both ends of the range. The
    // min and max checks below rely on this.
    for (int x = knob.x(); x < knob.x() + knob.w(); ++x) {
        sendMouse(*viewer, FL_DRAG, x, y, FL_BUTTON1);
        seen();
    }
    sendMouse(*viewer, FL_RELEASE, knob.x() + knob.w() - 1, y);
    for (const int key : {FL_Left, FL_Left, FL_Right, FL_Right}) {
        pressKey(*viewer, key);
        seen();
    }
    // The even value 10 is taken as the odd size 11, which sets the starting point for the key
    // steps.
    typeInto(blur, 10);  // 11
    // Typing moved focus to the input, so the knob is focused again for the arrow keys.
    Fl::focus(&knob);
    for (const int key : {FL_Right, FL_Left, FL_Left}) {
        pressKey(*viewer, key);
        seen();
    }
    awaitPreview(*viewer);
    for (const int size : offered)
        EXPECT_EQ(size % 2, 1) << size;
    EXPECT_EQ(*std::min_element(offered.begin(), offered.end()), 1);
    EXPECT_EQ(*std::max_element(offered.begin(), offered.end()), 999);
    // Starting from 11, the keys Right, Left, Left give 13, 11 and 9.
    EXPECT_EQ(std::vector<int>(offered.end() - 3, offered.end()), (std::vector<int>{13, 11, 9})) << "the keys step by 2";
}

// A number typed into a row is taken when the field is left, as on Enter: by Tab, or by a
// click elsewhere before anything the click starts, so Apply and Update use it.
TEST_F(AdjustmentsPanel, ATypedNumberIsTakenWhenTheFieldIsLeft)
{
    pressKey(*viewer, 'a', FL_CTRL);
    Xom_InputSlider& brightness = slider("Brightness");
    const auto brightened = [this](const cv::Mat& image) { return processedWith(image, {{rows()[0].setting, 60}}); };
    const auto previewed = [&] { return sameImage(drawnPicture(*viewer), asDrawn(*viewer, brightened(original))); };
    // Returns a closure, so each case's leave step clicks its button only when it runs.
    const auto click = [this](const char* label) {
        return [this, label] { clickOn(*viewer, *findLabelled<Xom_Button>(*viewer->rightBar, label)); };
    };
    const struct {
        const char* how;
        std::function<void()> leave;
        std::function<bool()> used;
    } cases[] = {
        {"Tab", [&] { pressKey(*viewer, FL_Tab); }, previewed},
        {"a click on the picture", [&] { clickOn(*viewer, *viewer->imageBox); }, previewed},
        {"Update", click("Update"), [&] { return sameImage(shown(*viewer), brightened(original)); }},
        {"Apply", click("Apply"), [&] { return sameImage(viewer->workingImage, brightened(original)); }},
        {"a command's key (Save)", [&] { pressKey(*viewer, 's', FL_CTRL); },
         [&] { return sameImage(cv::imread(file, cv::IMREAD_UNCHANGED), brightened(viewer->workingImage)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        press("Reset");
        // The input is clicked and the text replaced, with no Enter, so the only commit can come
        // from leaving the field.
        clickOn(*viewer, *brightness.input);
        retype(*viewer, "60");
        EXPECT_EQ(brightness.slider->value(), 0) << "nothing is taken while typing";
        EXPECT_EQ(viewer->processing.brightness, 0);

        c.leave();
        awaitPreview(*viewer);
        EXPECT_EQ(brightness.slider->value(), 60);
        EXPECT_STREQ(brightness.input->value(), "60");
        EXPECT_EQ(viewer->processing.brightness, 60);
        EXPECT_TRUE(c.used());
    }
}

// Cancel shows the unadjusted working image, hides the bar, unchecks the menu toggle and widens
// the picture. The engine keeps its parameters, so reopening previews brightness 30 combined with
// the new contrast value.
TEST_F(AdjustmentsPanel, CancelShowsTheWorkingImageHidesTheBarAndKeepsTheParameters)
{
    pressKey(*viewer, 'a', FL_CTRL);
    ASSERT_TRUE(viewer->rightBar->visible());
    typeInto(slider("Brightness"), 30);
    typeInto(slider("Contrast"), 20);
    const auto brightness = rows()[0].setting;
    const auto contrast = rows()[1].setting;
    awaitPreview(*viewer);
    EXPECT_TRUE(sameImage(drawnPicture(*viewer), asDrawn(*viewer, processedWith(original, {{brightness, 30}, {contrast, 20}}))));

    press("Cancel");
    EXPECT_TRUE(sameImage(shown(*viewer), original));
    EXPECT_TRUE(sameImage(drawnPicture(*viewer), asDrawn(*viewer, original))) << "the preview is dropped";
    EXPECT_FALSE(viewer->rightBar->visible());
    EXPECT_EQ(statusText(*viewer), "Canceled!");
    EXPECT_FALSE(viewer->menuBar->find_item(cbToggleAdjustments)->value());
    EXPECT_EQ(viewer->imageBox->w(), viewer->w()) << "the picture takes the bar's place";

    pressKey(*viewer, 'a', FL_CTRL);
    typeInto(slider("Contrast"), 10);
    awaitPreview(*viewer);
    // Brightness 30 set before Cancel still applies here, alongside the new contrast of 10.
    EXPECT_TRUE(sameImage(drawnPicture(*viewer), asDrawn(*viewer, processedWith(original, {{brightness, 30}, {contrast, 10}}))));
}

// Every row is set, and two engine fields are changed directly, before Reset. Afterwards every
// slider shows its start value and the engine leaves an image unchanged.
TEST_F(AdjustmentsPanel, ResetPutsEverySliderAndTheWholeEngineBackWithoutPreviewing)
{
    for (const Row& row : rows())
        typeInto(slider(row.label), row.typed);
    viewer->processing.invert = true;
    viewer->processing.scalePercent = 50;
    press("Reset");
    for (const Row& row : rows()) {
        EXPECT_EQ(slider(row.label).slider->value(), row.start) << row.label;
        EXPECT_EQ(std::string(slider(row.label).input->value()), std::to_string(row.start)) << row.label;
    }
    // Runs the viewer's own engine on a copy. A result equal to the original shows that no
    // parameter remains active.
    cv::Mat check = original.clone();
    viewer->processing.process(check);
    EXPECT_TRUE(sameImage(check, original)) << "every parameter is at its default";
    EXPECT_FALSE(viewer->processing.invert);
    EXPECT_EQ(viewer->processing.scalePercent, 100);
    EXPECT_TRUE(sameImage(shown(*viewer), original));
    EXPECT_TRUE(sameImage(drawnPicture(*viewer), asDrawn(*viewer, original))) << "the preview is dropped";
    EXPECT_EQ(statusText(*viewer), "Reset to default!");
}

// Apply replaces the working image with the preview and leaves originalImage untouched. Later
// previews start from that new working image.
TEST_F(AdjustmentsPanel, ApplyMakesThePreviewTheWorkingImageAndTheNextChangeBuildsOnIt)
{
    const auto brightness = rows()[0].setting;
    const auto contrast = rows()[1].setting;
    typeInto(slider("Brightness"), 30);
    press("Apply");
    awaitPreview(*viewer);
    const cv::Mat brightened = processedWith(original, {{brightness, 30}});
    EXPECT_TRUE(sameImage(viewer->workingImage, brightened));
    EXPECT_TRUE(sameImage(viewer->originalImage, original));
    EXPECT_EQ(statusText(*viewer), "Applied adjustments to original!");

    typeInto(slider("Contrast"), 1);
    awaitPreview(*viewer);
    // The engine still holds brightness 30 after Apply. The next preview therefore applies
    // brightness 30 again, on top of the already brightened image, together with contrast 1.
    EXPECT_TRUE(sameImage(drawnPicture(*viewer), asDrawn(*viewer, processedWith(brightened, {{brightness, 30}, {contrast, 1}}))));

    press("Reset");
    press("Update");
    awaitPreview(*viewer);
    // After Reset the engine is at its defaults, so Update shows the working image as it is.
    EXPECT_TRUE(sameImage(shown(*viewer), viewer->workingImage));
    EXPECT_EQ(statusText(*viewer), "Updated with adjustments!");
}

// With no image open, a slider still stores its value for the next picture. Apply and Update post
// nothing, so the status stays "Ready", and the picture remains empty.
TEST(AdjustmentsPanelWithoutImage, SlidersStoreWhatTheyShowAndOnlyResetAndCancelSpeak)
{
    ViewerSession session;
    Xom_Image_Viewer& viewer = session.open();
    Xom_InputSlider& brightness = *viewer.adjustmentSliders[0];
    typeInto(brightness, 40);
    EXPECT_EQ(brightness.slider->value(), 40);
    EXPECT_EQ(viewer.processing.brightness, 40) << "the next picture is previewed with what the slider shows";
    for (const char* label : {"Apply", "Update"}) {
        pressButton(*viewer.rightBar, label);
        EXPECT_EQ(statusText(viewer), "Ready") << label;
    }
    pressButton(*viewer.rightBar, "Reset");
    EXPECT_EQ(statusText(viewer), "Reset to default!");
    pressButton(*viewer.rightBar, "Cancel");
    EXPECT_EQ(statusText(viewer), "Canceled!");
    EXPECT_TRUE(viewer.picture()->image.empty());
}

// The image box gives up exactly the bar's 300 px while the bar is shown. Toggling the bar only
// changes visibility, without processing the image.
TEST_F(AdjustmentsPanel, CtrlAShowsTheBarWithAHintAndHidesItSilently)
{
    pressKey(*viewer, 'a', FL_CTRL);
    EXPECT_TRUE(viewer->rightBar->visible());
    EXPECT_EQ(statusText(*viewer), "Middle mouse click on preview for original\nProcessed");
    EXPECT_EQ(viewer->imageBox->w(), viewer->w() - 300);
    EXPECT_TRUE(sameImage(shown(*viewer), original)) << "showing the panel runs nothing";

    // The status is restored first, so "Ready" afterwards shows that hiding the bar posted
    // nothing.
    viewer->statusBar->restoreDefaultText();
    pressKey(*viewer, 'a', FL_CTRL);
    EXPECT_FALSE(viewer->rightBar->visible());
    EXPECT_EQ(statusText(*viewer), "Ready");
    EXPECT_EQ(viewer->imageBox->w(), viewer->w());
}

// The test runs two passes: the default window and the minimum window. In each pass the buttons
// must stay inside the window and clear of the status bar, and every slider must be reachable by
// wheel and movable with the mouse.
TEST_F(AdjustmentsPanel, EverySliderCanBeScrolledIntoViewAndMovedAtTheDefaultAndTheSmallestWindow)
{
    pressKey(*viewer, 'a', FL_CTRL);
    Xom_ToolBar& bar = *viewer->rightBar;
    ASSERT_TRUE(bar.visible());
    // Values accumulate across both passes. In the second pass each row's setter is appended
    // again, and processedWith applies the list in order, so the second-pass value wins.
    std::vector<std::pair<Setting, int>> applied;
    const struct {
        cv::Size window;
        double to;
    } passes[] = {{{960, 540}, 0.06}, {{viewer->minWidth, viewer->minHeight}, 0.1}};
    for (const auto& pass : passes) {
        SCOPED_TRACE(testing::Message() << "window " << pass.window);
        viewer->setSize(pass.window.width, pass.window.height);
        Fl::flush();
        const Rect window{0, 0, viewer->w(), viewer->h()};
        const Rect status = rectOf(viewer->statusBar);
        for (const Xom_Button* button : findAll<Xom_Button>(bar)) {
            EXPECT_TRUE(inside(rectOf(button), window)) << button->label() << " at " << rectOf(button);
            EXPECT_EQ(overlap(rectOf(button), status).w * overlap(rectOf(button), status).h, 0) << button->label();
        }
        const Rect view = overlap(rectOf(bar.column->top), window);
        for (size_t i = 0; i < rows().size(); ++i) {
            const Row& row = rows()[i];
            Xom_InputSlider& slider = *viewer->adjustmentSliders[i];
            SCOPED_TRACE(row.label);
            wheelIntoView(*viewer, view, slider);
            ASSERT_TRUE(inside(rectOf(&slider), view)) << rectOf(&slider) << " outside " << view;
            const double before = slider.slider->value();
            // Near the low end, where the slow filters stay quick.
            slide(*viewer, *slider.slider, 0.02, pass.to);
            const int moved = static_cast<int>(slider.slider->value());
            EXPECT_NE(moved, before);
            EXPECT_EQ(std::string(slider.input->value()), std::to_string(moved));
            applied.emplace_back(row.setting, moved);
            cv::Mat probe = original.clone();
            viewer->processing.process(probe);
            // The viewer's engine must hold every value moved so far, not just the latest one.
            EXPECT_TRUE(sameImage(probe, processedWith(original, applied))) << "the engine holds every value moved";
        }
    }
    // Scrolled to its end, then grown tall enough for all of it, the panel shows every row.
    viewer->setSize(960, 1000);
    Fl::flush();
    const Rect tall = overlap(rectOf(bar.column->top), {0, 0, viewer->w(), viewer->h()});
    for (const Xom_InputSlider* slider : viewer->adjustmentSliders)
        EXPECT_TRUE(inside(rectOf(slider), tall)) << rectOf(slider) << " outside " << tall;
}

// Six pixel types are loaded in turn, from 8-bit grey to 32-bit float. For each type, every row is
// pushed to its maximum. The status must stay "Ready", the picture must stay non-empty and the
// working image must stay unchanged.
TEST(AdjustmentsPanelImageKinds, EveryKindIsAdjustedOrLeftWithoutALibraryMessage)
{
    TempDir dir;
    const struct {
        const char* name;
        int type;
    } kinds[] = {{"grey.png", CV_8UC1}, {"colour.png", CV_8UC3}, {"alpha.png", CV_8UC4}, {"deep.png", CV_16UC3},
                 {"float.tiff", CV_32FC3}, {"grey float.tiff", CV_32FC1}};
    ViewerSession session;
    Xom_Image_Viewer& viewer = session.open();
    for (const auto& kind : kinds) {
        const std::string file = dir.file(kind.name);
        writeImageFile(file, makeGradient(40, 30, kind.type));
        ASSERT_TRUE(loadAndWait(viewer, file));
        const cv::Mat working = viewer.workingImage.clone();
        for (const Row& row : rows()) {
            SCOPED_TRACE(std::string(kind.name) + ", " + row.label);
            viewer.statusBar->restoreDefaultText();
            // The index is the row's offset within the static vector returned by rows(). This is
            // valid because the range-for binds references into that same vector.
            typeInto(*viewer.adjustmentSliders[static_cast<size_t>(&row - rows().data())], row.maximum);
            awaitPreview(viewer);
            EXPECT_EQ(statusText(viewer), "Ready");
            EXPECT_FALSE(viewer.picture()->image.empty());
            EXPECT_TRUE(sameImage(viewer.workingImage, working));
        }
        // Reset between image types, so each type starts from default parameters.
        pressButton(*viewer.rightBar, "Reset");
    }
}

// Shows both side bars at the program's look and measures each box text, group label and button
// label against its own width. For boxes, the left and right margins are subtracted first.
TEST(SidePanels, EveryLabelShowsWholeAtTheProgramsFont)
{
    applyGlobalLook();
    ViewerSession session;
    Xom_Image_Viewer& viewer = session.open();
    viewer.rightBar->show();
    viewer.leftBar->show();
    // Setting the current size again forces a layout pass before the redraw and flush.
    viewer.setSize(viewer.w(), viewer.h());
    viewer.redraw();
    Fl::flush();

    std::vector<std::string> checked;
    const auto expectFits = [&](const std::string& text, Fl_Font font, int size, int width) {
        // fl_measure uses the current font, so the font is set before measuring. The last argument
        // lets @ symbols count in the width.
        fl_font(font, size);
        int w = 0, h = 0;
        fl_measure(text.c_str(), w, h, 1);
        EXPECT_LE(w, width) << '"' << text << '"';
        checked.push_back(text);
    };
    for (Xom_ToolBar* bar : {viewer.rightBar, viewer.leftBar}) {
        for (const Xom_Box* box : findAll<Xom_Box>(*bar))
            if (!box->text.empty())
                expectFits(box->text, box->textFont, box->textSize, box->w() - box->marginLeft - box->marginRight);
        for (const Xom_Group* group : findAll<Xom_Group>(*bar))
            expectFits(group->label(), group->labelfont(), group->labelsize(), group->w());
        for (const Xom_Button* button : findAll<Xom_Button>(*bar))
            expectFits(button->label(), button->labelfont(), button->labelsize(), button->w());
    }
    // These labels must have been measured, so the test cannot pass by finding no widgets. "Min
    // Repeatability " is matched with its trailing space.
    for (const char* label : {"Smoothness", "Min Repeatability ", "Voids Detection Parameters", "Update"})
        EXPECT_NE(std::find(checked.begin(), checked.end(), label), checked.end()) << label;
}
