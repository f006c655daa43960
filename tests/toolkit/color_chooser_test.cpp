// First: the X11 headers that the toolkit pulls in define None as a macro.
#include "support/temp_files.h"
#include "support/widget_events.h"
#include <gtest/gtest.h>

#include "toolkit/color_chooser.h"
#include "toolkit/dialogs.h"
#include "toolkit/inputs.h"

#include <FL/Fl.H>
#include <FL/x.H>

#include <functional>
#include <string>

using namespace Pmx;
using PmxTest::pressKey;
using PmxTest::retype;

namespace {

// Each test gets a fresh dialog under a temporary HOME; the destructor deletes it unless the test
// set the pointer to null once the dialog had deleted itself.
class ColorChooserTest : public testing::Test {
protected:
    ~ColorChooserTest() override { delete colours.dialog; }

    Xom_ColorChooser& chooser() { return *colours.chooser; }

    // A number typed into one of the chooser's inputs.
    static void typeInto(Fl_Value_Input& input, const char* text)
    {
        // Sets the inner input's text and runs its callback, as finishing an edit does, without
        // any key events.
        input.input.value(text);
        input.input.do_callback();
    }

    static void countCall(Fl_Widget* widget, void* data)
    {
        auto* self = static_cast<ColorChooserTest*>(data);
        ++self->calls;
        self->caller = widget;
    }

    PmxTest::TempHome home;
    // Grey at 0.5 in each component, shown as 128 in byte mode.
    Xom_ColorChooserDialog colours{0.5, 0.5, 0.5, "Theme"};
    int calls = 0;
    Fl_Widget* caller = nullptr;
};

TEST_F(ColorChooserTest, OpensInByteModeAndSwitchesModes)
{
    EXPECT_EQ(chooser().w(), 285);
    EXPECT_EQ(chooser().h(), 150);
    // Mode 1 is bytes, 0..255.
    EXPECT_EQ(chooser().mode(), 1);
    for (Fl_Value_Input* input : {chooser().redInput, chooser().greenInput, chooser().blueInput})
        EXPECT_EQ(input->value(), 128);

    chooser().mode(0);
    EXPECT_DOUBLE_EQ(chooser().redInput->value(), 0.5);
    EXPECT_DOUBLE_EQ(chooser().redInput->maximum(), 1.0);

    chooser().mode(2);
    // Mode 2 shows hex: 0x80 is 128.
    for (Fl_Value_Input* input : {chooser().redInput, chooser().greenInput, chooser().blueInput})
        EXPECT_STREQ(input->input.value(), "0x80");

    chooser().mode(3);
    // Mode 3 is HSV: the red input shows the hue in 0..6, grey has hue 0, and the blue input shows
    // the value 0.5.
    EXPECT_DOUBLE_EQ(chooser().redInput->value(), 0.0);
    EXPECT_DOUBLE_EQ(chooser().redInput->maximum(), 6.0);
    EXPECT_DOUBLE_EQ(chooser().blueInput->value(), 0.5);

    EXPECT_STREQ(chooser().modeMenu->tooltip(), "Color mode, floating point, bytes, hex, or hsv.");
    EXPECT_EQ(chooser().when(), FL_WHEN_RELEASE);
}

TEST_F(ColorChooserTest, DefaultRestoresWhiteAndRunsTheChooserCallback)
{
    chooser().callback(countCall, this);
    // The default colour is white until defaultRed and its siblings change it; the callback
    // receives the chooser as its widget.
    colours.defaultButton->do_callback();
    EXPECT_EQ(chooser().red(), 1.0);
    EXPECT_EQ(chooser().green(), 1.0);
    EXPECT_EQ(chooser().blue(), 1.0);
    EXPECT_EQ(chooser().redInput->value(), 255);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(caller, &chooser());

    // Only the red default changes, so the next press gives red 0.2.
    colours.defaultRed = 0.2;
    colours.defaultButton->do_callback();
    EXPECT_DOUBLE_EQ(chooser().red(), 0.2);
    EXPECT_EQ(calls, 2);
}

TEST_F(ColorChooserTest, DefaultWithoutCallbackOnlyChangesTheColour)
{
    colours.defaultButton->do_callback();
    EXPECT_EQ(chooser().red(), 1.0);
    // Without a callback, the toolkit's default callback queues the chooser; reading the queue
    // empties it so later tests find nothing there.
    while (Fl::readqueue()) {
    }
}

TEST_F(ColorChooserTest, UnchangedColourReportsNothingAndHueWraps)
{
    chooser().callback(countCall, this);
    // rgb and hsv return 1 only when the colour changed, so the same grey gives 0; neither runs
    // the callback, as calls stays 0.
    EXPECT_EQ(chooser().rgb(0.5, 0.5, 0.5), 0);
    EXPECT_EQ(chooser().hsv(7, 0.5, 0.5), 1);
    // Hue 7 wraps to 1 within 0..6; below, hue -1 wraps to 5, saturation 2 clamps to 1 and value
    // -3 clamps to 0.
    EXPECT_DOUBLE_EQ(chooser().hue(), 1.0);
    EXPECT_EQ(chooser().hsv(-1, 2, -3), 1);
    EXPECT_DOUBLE_EQ(chooser().hue(), 5.0);
    EXPECT_EQ(chooser().saturation(), 1.0);
    EXPECT_EQ(chooser().value(), 0.0);
    EXPECT_EQ(calls, 0);
}

TEST_F(ColorChooserTest, TypedComponentsStayWithinTheirRanges)
{
    chooser().callback(countCall, this);
    struct Case {
        int mode;
        const char* typed;
        double red;
        double shown;
    };
    const Case cases[] = {
        {1, "300", 1.0, 255},   // byte
        {1, "-20", 0.0, 0},
        {1, "51", 0.2, 51},
        {0, "1.5", 1.0, 1.0},   // rgb
        {0, "1e999", 0.0, 0.0},  // not finite: 0
    };
    for (const Case& c : cases) {
        chooser().mode(c.mode);
        typeInto(*chooser().redInput, c.typed);
        EXPECT_DOUBLE_EQ(chooser().red(), c.red) << c.typed;
        EXPECT_DOUBLE_EQ(chooser().redInput->value(), c.shown) << c.typed;
    }
    // Typed values run the callback whenever the colour changed.
    EXPECT_GT(calls, 0);

    chooser().rgb(1, 0, 0);
    chooser().mode(3);
    typeInto(*chooser().redInput, "8");  // hue wraps into 0..6
    // Pure red has hue 0; typing 8 gives hue 2, which at full saturation and value is pure green,
    // hence green 1.0.
    EXPECT_DOUBLE_EQ(chooser().hue(), 2.0);
    EXPECT_DOUBLE_EQ(chooser().redInput->value(), 2.0);
    EXPECT_DOUBLE_EQ(chooser().green(), 1.0);
    typeInto(*chooser().greenInput, "4");  // saturation clamps to 1
    EXPECT_DOUBLE_EQ(chooser().saturation(), 1.0);
    EXPECT_DOUBLE_EQ(chooser().greenInput->value(), 1.0);
}

// Keys typed into a field: the number is left as it stands until the field is left, then
// taken within its range; a field left empty shows the colour's number again.
TEST_F(ColorChooserTest, TypedComponentIsTakenWhenTheFieldIsLeft)
{
    Xom_Dialog& dialog = *colours.dialog;
    dialog.show();
    chooser().callback(countCall, this);
    // Each case reads the component its mode edits: red in byte mode, and the hue in HSV mode,
    // where the red input holds the hue.
    const auto red = [](const Xom_ColorChooser& chooser) { return chooser.red(); };
    const auto hue = [](const Xom_ColorChooser& chooser) { return chooser.hue(); };
    const struct {
        int mode;
        const char* typed;
        const char* taken;
        std::function<double(const Xom_ColorChooser&)> component;
        double value;
    } cases[] = {
        {1, "300", "255", red, 1.0},
        {1, "51", "51", red, 0.2},
        {1, "", "51", red, 0.2},
        {3, "8", "2.000", hue, 2.0},  // hue wraps into 0..6
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("typed '") + c.typed + "'");
        chooser().mode(c.mode);
        const double before = c.component(chooser());
        // Counts only the calls of this case.
        calls = 0;
        Fl::focus(&chooser().redInput->input);
        // Typing alone leaves the text as typed; it neither changes the colour nor runs the
        // callback.
        retype(dialog, c.typed);
        EXPECT_STREQ(chooser().redInput->input.value(), c.typed);
        EXPECT_EQ(c.component(chooser()), before);
        EXPECT_EQ(calls, 0);

        // Tab moves the focus away, which takes the text: 300 becomes 255, and the empty case
        // shows 51 again because the case before it left red at 51.
        pressKey(dialog, FL_Tab);
        EXPECT_STREQ(chooser().redInput->input.value(), c.taken);
        EXPECT_DOUBLE_EQ(c.component(chooser()), c.value);
    }
}

TEST_F(ColorChooserTest, DialogIsModalCentredAndOfFixedSize)
{
    Xom_Dialog& dialog = *colours.dialog;
    EXPECT_TRUE(dialog.modal());
    EXPECT_FALSE(dialog.shown());
    // Centred on the point (960, 540): half of 305 is 152 and half of 240 is 120, the sizes the
    // hints give below.
    EXPECT_EQ(dialog.x(), 960 - 152);
    EXPECT_EQ(dialog.y(), 540 - 120);
    EXPECT_EQ(dialog.okButton, colours.okButton);
    EXPECT_EQ(dialog.cancelButton, colours.cancelButton);
    EXPECT_STREQ(colours.defaultButton->label(), "Default");

    dialog.show();
    // Flushes so that the window exists on the server with its size hints before they are read.
    Fl::flush();
    XSizeHints hints{};
    long supplied = 0;
    ASSERT_TRUE(XGetWMNormalHints(fl_display, fl_xid(&dialog), &hints, &supplied));
    // Both flags must be set, or the minimum and maximum fields mean nothing.
    ASSERT_TRUE(hints.flags & PMinSize);
    ASSERT_TRUE(hints.flags & PMaxSize);
    // An equal minimum and maximum fix the size at 305 x 240.
    EXPECT_EQ(hints.min_width, 305);
    EXPECT_EQ(hints.max_width, 305);
    EXPECT_EQ(hints.min_height, 240);
    EXPECT_EQ(hints.max_height, 240);

    // Tracks whether the dialog is deleted, because the close box is expected to delete it later.
    Fl_Widget_Tracker alive(&dialog);
    dialog.do_callback();  // the close box
    EXPECT_FALSE(dialog.shown());
    // The deletion waits until the loop turns.
    Fl::wait(0.01);
    EXPECT_FALSE(alive.exists());
    // The dialog is gone, so the fixture must not delete it again.
    colours.dialog = nullptr;
}

} // namespace
