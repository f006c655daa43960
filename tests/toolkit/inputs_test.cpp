// First: the X11 headers that the toolkit pulls in define None as a macro.
#include "support/temp_files.h"
#include "support/widget_events.h"
#include <gtest/gtest.h>

#include "toolkit/image_box.h"
#include "toolkit/inputs.h"
#include "toolkit/layouts.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Image_Surface.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>

#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace Pmx;
using PmxTest::clickOn;
using PmxTest::pressKey;
using PmxTest::retype;

namespace {

// A one-colour RGB picture of the given size.
Fl_RGB_Image* makePicture(int w, int h, unsigned char shade)
{
    // The pixels come from new[], and alloc_array set to 1 makes the Fl_RGB_Image delete them when
    // it is destroyed.
    auto* pixels = new unsigned char[size_t(w) * h * 3];
    std::fill(pixels, pixels + size_t(w) * h * 3, shade);
    auto* picture = new Fl_RGB_Image(pixels, w, h, 3);
    picture->alloc_array = 1;
    return picture;
}

// Widgets made with new between SetUp's begin() and show()'s end() become children of the window
// and are deleted with it when the unique_ptr releases it.
class InputsTest : public testing::Test {
protected:
    void SetUp() override
    {
        window = std::make_unique<Fl_Window>(0, 0, 400, 300);
        window->begin();
    }

    void show()
    {
        // end() closes the group, so show() must follow the last widget created; the flush draws
        // the window once.
        window->end();
        window->show();
        Fl::flush();
    }

    // A press and release of the left button at window position (x, y), as the toolkit
    // hands them to the window.
    void click(Fl_Widget& widget, int releaseX, int releaseY)
    {
        // Fl::handle reads position, key and button state from these static fields, so each is set
        // before its event; the press lands at the widget's centre, the release wherever asked,
        // inside or outside.
        Fl::e_x = widget.x() + widget.w() / 2;
        Fl::e_y = widget.y() + widget.h() / 2;
        Fl::e_keysym = FL_Button + FL_LEFT_MOUSE;
        Fl::e_state = FL_BUTTON1;
        Fl::handle(FL_PUSH, window.get());
        Fl::e_x = releaseX;
        Fl::e_y = releaseY;
        Fl::e_state = 0;
        Fl::handle(FL_RELEASE, window.get());
    }

    // Enter pressed in the input, which has the keyboard focus.
    void pressEnter(Fl_Input& input)
    {
        // Keyboard events go to the focused widget, so focus is set first; e_text and e_length
        // carry Enter's text.
        Fl::focus(&input);
        Fl::e_keysym = FL_Enter;
        Fl::e_text = const_cast<char*>("\r");
        Fl::e_length = 1;
        Fl::e_state = 0;
        Fl::handle(FL_KEYBOARD, window.get());
    }

    void type(Fl_Input& input, const char* text)
    {
        // value() replaces the text without typing it, so only the Enter decides what is taken.
        input.value(text);
        pressEnter(input);
    }

    PmxTest::TempHome home;
    std::unique_ptr<Fl_Window> window;
};

// Text typed into a row's input, then Enter: the value the slider takes and reports, and
// the text the input then shows.
struct TypedCase {
    const char* typed;
    double value;
    const char* shown;
};

// Collects each reported value; onInt widens to double so integer and float rows share one vector.
struct Reports {
    std::vector<double> values;
    static void onInt(int v, void* data) { static_cast<Reports*>(data)->values.push_back(v); }
    static void onFloat(double v, void* data) { static_cast<Reports*>(data)->values.push_back(v); }
};

TEST_F(InputsTest, PictureButtonsShrinkToTheirSizeButNeverGrow)
{
    struct Case {
        int w, h;
        int shownW, shownH;
    };
    // Each picture is scaled to fit 32 x 32 keeping its proportions and is never enlarged: 64 x 32
    // halves to 32 x 16, 40 x 80 takes 0.4 to 16 x 32, and 16 x 8 stays.
    const Case cases[] = {{32, 32, 32, 32}, {64, 32, 32, 16}, {40, 80, 16, 32}, {16, 8, 16, 8}};
    for (const Case& c : cases) {
        Xom_Button button(0, 0, 0, 0, makePicture(c.w, c.h, 10), makePicture(c.w, c.h, 200),
                          cv::Size(32, 32));
        ASSERT_NE(button.image, nullptr);
        EXPECT_EQ(button.image->w(), c.shownW) << c.w << "x" << c.h;
        EXPECT_EQ(button.image->h(), c.shownH) << c.w << "x" << c.h;
        EXPECT_EQ(button.alternate->w(), c.shownW);
        EXPECT_EQ(button.align(), FL_ALIGN_WRAP | FL_ALIGN_CLIP | FL_ALIGN_TEXT_OVER_IMAGE | FL_ALIGN_BOTTOM);
        // The button is 40 x 40 although it was built 0 x 0.
        EXPECT_EQ(button.w(), 40);
        EXPECT_EQ(button.h(), 40);
    }
}

TEST_F(InputsTest, AnAlternateWithoutPrimaryIsNoPictureButton)
{
    // With no primary the alternate is kept but unused: no image, no bottom alignment, and
    // setImages refuses the same pair.
    Xom_Button button(0, 0, 0, 0, nullptr, makePicture(8, 8, 0), cv::Size(32, 32));
    EXPECT_EQ(button.image, nullptr);
    EXPECT_NE(button.alternate, nullptr);
    EXPECT_EQ(button.align(), FL_ALIGN_WRAP | FL_ALIGN_CLIP | FL_ALIGN_TEXT_OVER_IMAGE);
    EXPECT_FALSE(button.setImages(nullptr, makePicture(8, 8, 0), cv::Size(32, 32)));
}

TEST_F(InputsTest, PictureSwitchingFollowsTheButtonKind)
{
    auto* button = new Xom_Button(0, 0, 0, 0, makePicture(32, 32, 0), makePicture(32, 32, 255),
                                  cv::Size(32, 32));
    // Placed at 10, 10, the button covers the point 20, 20 used as inside, and not 300, 300.
    button->position(10, 10);
    show();
    const int inside = 20, outside = 300;
    struct Step {
        bool toggle;
        int releaseAt;
        bool whilePressed, afterRelease;
    };
    // Each row starts from the primary picture.
    const Step steps[] = {
        {false, inside, false, true},    // momentary: alternate while pressed, primary again
        {false, outside, false, false},  // momentary released outside keeps the alternate
        {true, inside, true, false},     // toggle flips on a release inside
        {true, outside, true, true},     // and keeps its picture on a release outside
    };
    for (const Step& s : steps) {
        button->toggle = s.toggle;
        // Kind and picture are both reset, so each row starts from the primary.
        button->showPrimary = true;
        Fl::e_x = Fl::e_y = inside;
        Fl::e_state = FL_BUTTON1;
        Fl::e_keysym = FL_Button + FL_LEFT_MOUSE;
        Fl::handle(FL_PUSH, window.get());
        EXPECT_EQ(button->showPrimary, s.whilePressed) << s.toggle << " " << s.releaseAt;
        Fl::e_x = Fl::e_y = s.releaseAt;
        Fl::e_state = 0;
        Fl::handle(FL_RELEASE, window.get());
        EXPECT_EQ(button->showPrimary, s.afterRelease) << s.toggle << " " << s.releaseAt;
        // The button never takes a visible keyboard focus.
        EXPECT_FALSE(button->visible_focus());
    }
    // A momentary button left on its alternate returns to the primary on its next release inside.
    button->toggle = false;
    // A press at the centre and a release outside leave the momentary button on its alternate.
    click(*button, outside, outside);
    EXPECT_FALSE(button->showPrimary);
    click(*button, inside, inside);
    EXPECT_TRUE(button->showPrimary);
}

// Pixels of the widget drawn into an offscreen surface.
std::vector<unsigned char> drawOffscreen(Fl_Widget& widget)
{
    // The widget is drawn into an offscreen surface of its own size; the display is made current
    // again afterwards, so later drawing goes to the screen.
    Fl_Image_Surface surface(widget.w(), widget.h());
    surface.set_current();
    surface.draw(&widget);
    // image() returns a new image owned by the caller, deleted here by the unique_ptr.
    std::unique_ptr<Fl_RGB_Image> picture(surface.image());
    Fl_Display_Device::display_device()->set_current();
    const auto* data = reinterpret_cast<const unsigned char*>(picture->data()[0]);
    // The pixels are read from the first data pointer as w * h * d bytes with no row padding.
    return std::vector<unsigned char>(data, data + picture->w() * picture->h() * picture->d());
}

int countColour(const std::vector<unsigned char>& rgb, Fl_Color colour)
{
    uchar r, g, b;
    Fl::get_color(colour, r, g, b);
    int n = 0;
    // Counts pixels whose three bytes all equal the colour; the i + 2 test keeps each read within
    // the vector.
    for (size_t i = 0; i + 2 < rgb.size(); i += 3)
        n += rgb[i] == r && rgb[i + 1] == g && rgb[i + 2] == b;
    return n;
}

TEST_F(InputsTest, APressedTextButtonDrawsItsLabelInTheContrastColour)
{
    auto* button = new Xom_Button(0, 0, 120, 40, "MMMM");
    button->box(FL_FLAT_BOX);
    button->color(FL_BLUE);
    button->selection_color(FL_BLACK);
    button->labelcolor(FL_BLACK);
    button->labelsize(24);
    show();
    // The colour a black label takes on a black background; it must differ from black for the
    // counts to tell the two apart.
    const Fl_Color contrast = fl_contrast(FL_BLACK, FL_BLACK);
    ASSERT_NE(contrast, FL_BLACK);
    // Unpressed, the blue box shows the black label and no contrast pixels.
    EXPECT_GT(countColour(drawOffscreen(*button), FL_BLACK), 20);
    EXPECT_EQ(countColour(drawOffscreen(*button), contrast), 0);
    button->value(1);
    const std::vector<unsigned char> pressed = drawOffscreen(*button);
    // Pressed, the black selection colour fills more than half of the 120 x 40 = 4800 pixels, and
    // the label switches to the contrast colour.
    EXPECT_GT(countColour(pressed, FL_BLACK), 120 * 40 / 2);
    EXPECT_GT(countColour(pressed, contrast), 20);
}

TEST_F(InputsTest, IntegerSliderTruncatesAndReportsItsValue)
{
    auto* group = new Xom_InputSlider(5, 5, 300, 22, "ignored", 60);
    show();
    EXPECT_EQ(group->x(), 0);
    EXPECT_STREQ(group->input->value(), "0");
    // The slider gets 300 - 60 = 240 of the width and the input starts at 241; the group is moved
    // to x 0 though given 5.
    EXPECT_EQ(group->slider->w(), 240);
    EXPECT_EQ(group->input->x(), 241);
    EXPECT_EQ(group->slider->minimum(), 0);
    EXPECT_EQ(group->slider->maximum(), 99);
    Reports reports;
    group->callback = Reports::onInt;
    group->userData = &reports;
    // updateInput truncates toward zero, 7.9 to 7 and -7.9 to -7, and reports each value; 1e300,
    // beyond int, saturates to INT_MAX.
    group->slider->value(7.9);
    group->updateInput();
    EXPECT_STREQ(group->input->value(), "7");
    group->slider->value(-7.9);
    group->updateInput();
    EXPECT_STREQ(group->input->value(), "-7");
    group->slider->value(1e300);
    group->updateInput();
    EXPECT_EQ(reports.values, (std::vector<double>{7, -7, INT_MAX}));
}

TEST_F(InputsTest, IntegerRowTakesTypedTextWithinItsBounds)
{
    Reports reports;
    Xom_InputSlider* row =
        makeIntSliderRow(300, "Level", 100, 40, 0, 100, 50, 0x20202000, FL_WHITE);
    show();
    // The row starts at 40 within the bounds 0 and 100.
    EXPECT_STREQ(row->input->value(), "40");
    EXPECT_EQ(row->slider->when(), FL_WHEN_RELEASE);
    EXPECT_EQ(row->slider->box(), FL_GLEAM_UP_BOX);
    EXPECT_STREQ(row->input->tooltip(), "Specify the desired value and press enter.");
    row->callback = Reports::onInt;
    row->userData = &reports;
    // The cases run in order, each from the value the one before left: the last number for "abc"
    // is 40 and for "" the 12 just taken; "  12px" stays as typed since a number leads it.
    const TypedCase cases[] = {
        {"abc", 40, "40"},                  // no number: the last number back
        {"  12px", 12, "  12px"},           // the leading number counts
        {"", 12, "12"},
        {"500", 100, "100"},                // beyond the bounds: the nearer bound
        {"-3", 0, "0"},
        {"99999999999999999999", 100, "100"},  // beyond int: saturated, then bounded
    };
    for (const TypedCase& c : cases) {
        reports.values.clear();
        type(*row->input, c.typed);
        EXPECT_EQ(row->slider->value(), c.value) << c.typed;
        EXPECT_EQ(reports.values, std::vector<double>{c.value}) << c.typed;
        EXPECT_STREQ(row->input->value(), c.shown) << c.typed;
    }
    // Enter on unchanged text still reports.
    reports.values.clear();
    // Enter reports again though neither text nor value changed.
    pressEnter(*row->input);
    EXPECT_EQ(reports.values.size(), 1u);
}

// A number half typed into a row is left as it stands; it is taken, and bounded, on Enter or
// when the field is left, and an emptied field gives the last number back.
TEST_F(InputsTest, RowTakesATypedNumberOnlyWhenItIsFinished)
{
    Xom_InputSlider* row = makeIntSliderRow(300, "Level", 100, 50, 0, 100, 50, FL_GRAY, FL_BLACK);
    // Another input to take the focus when Tab leaves the row.
    Fl_Input* const other = new Fl_Input(0, 100, 100, 25);
    show();
    Reports reports;
    row->callback = Reports::onInt;
    row->userData = &reports;
    Fl_Input& input = *row->input;

    // Enter and Tab pass through the window as real presses; clickInside clicks the field itself,
    // which must not take the number.
    const auto enter = [&] { pressKey(*window, FL_Enter); };
    const auto leave = [&] { pressKey(*window, FL_Tab); };
    const auto clickInside = [&] { clickOn(*window, input); };
    const struct {
        const char* typed;
        std::vector<std::function<void()>> steps;  // the last one takes the number
        const char* taken;
    } cases[] = {
        {"500", {enter}, "100"}, {"-5", {leave}, "0"},  {"", {leave}, "50"},
        {"-", {enter}, "50"},    {"70", {leave}, "70"}, {"7", {clickInside, leave}, "7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("typed '") + c.typed + "'");
        // Reset to 50 before clearing reports, so the reset's own report is not counted.
        row->setValue(50);
        reports.values.clear();
        Fl::focus(&input);
        retype(*window, c.typed);
        // Every step but the last runs before checking that nothing was taken yet.
        for (size_t i = 0; i + 1 < c.steps.size(); ++i)
            c.steps[i]();
        EXPECT_STREQ(input.value(), c.typed);
        EXPECT_EQ(row->slider->value(), 50);
        EXPECT_TRUE(reports.values.empty());

        c.steps.back()();
        EXPECT_STREQ(input.value(), c.taken);
        // Each taken text is a plain number, so stoi and stod give the slider's value and the
        // single report.
        EXPECT_EQ(row->slider->value(), std::stoi(c.taken));
        EXPECT_EQ(reports.values, std::vector<double>{std::stod(c.taken)});
    }
    // Left again with nothing new typed, the field takes nothing.
    reports.values.clear();
    // Focus comes back without typing, so Tab takes nothing.
    Fl::focus(&input);
    leave();
    EXPECT_TRUE(reports.values.empty());
    // Nor when it is hidden (its panel closed) after an Enter pressed elsewhere: only Enter in
    // the field itself takes its number again.
    Fl::focus(other);
    // Enter is left in e_keysym as if pressed in the other input; hiding the row must not read it
    // as its own.
    Fl::e_keysym = FL_Enter;
    row->hide();
    EXPECT_TRUE(reports.values.empty());
}

TEST_F(InputsTest, FloatInputShowsTheDecimalsOfTheStep)
{
    // A fresh float slider with no label starts at 0 with step 0.1.
    auto* fresh = new Xom_FloatInputSlider(0, 0, 300, 22, nullptr, 60);
    show();
    EXPECT_STREQ(fresh->input->value(), "0");
    EXPECT_DOUBLE_EQ(fresh->slider->step(), 0.1);
    struct Case {
        double step, value;
        const char* shown;
    };
    // Shown decimals follow each case's step as listed; step 1 rounds 3.7 to 4, and 1e300 written
    // in full is cut to 79 characters.
    const Case cases[] = {{0.01, 0.5, "0.50"},   {0.001, 0.5, "0.500"},  {0.00001, 0.5, "0.500"},
                          {0.5, 0.5, "0.5"},     {0.0001, 0.25, "0.2500"}, {1, 3.7, "4"},
                          {0.1, 1e300, nullptr}};
    for (const Case& c : cases) {
        fresh->slider->step(c.step);
        fresh->setValue(c.value);
        if (c.shown)
            EXPECT_STREQ(fresh->input->value(), c.shown) << c.step;
        else
            EXPECT_EQ(std::string(fresh->input->value()).size(), 79u);  // cut, never overrun
    }
}

TEST_F(InputsTest, FloatRowTakesTypedTextWithinItsBounds)
{
    Reports reports;
    // Starts at 1.0 with step 0.01 between 0.1 and 3.0, so "1.00" shows two decimals.
    Xom_FloatInputSlider* row = makeFloatSliderRow(300, "Gamma", 95, 1.0, 0.01, 0.1, 3.0, 0x20202000, FL_WHITE);
    show();
    EXPECT_STREQ(row->input->value(), "1.00");
    EXPECT_EQ(row->input->w(), 50);
    EXPECT_EQ(row->w(), 205);
    row->callback = Reports::onFloat;
    row->userData = &reports;
    // Each case starts from the value the one before left: "letters" and "nan" give back
    // 1.23456789 shown with the step's two decimals, "7" is above 3.0, and "-1e999", beyond a
    // double, lies below 0.1.
    const TypedCase cases[] = {
        {"2.5xyz", 2.5, "2.5xyz"},
        {"1.23456789", 1.23456789, "1.23456789"},  // a double, not cut to single precision
        {"letters", 1.23456789, "1.23"},  // no number: the last number back
        {"nan", 1.23456789, "1.23"},
        {"7", 3.0, "3.00"},
        {"-1e999", 0.1, "0.10"},    // beyond a double: the nearer bound
    };
    for (const TypedCase& c : cases) {
        reports.values.clear();
        type(*row->input, c.typed);
        EXPECT_DOUBLE_EQ(row->slider->value(), c.value) << c.typed;
        // Asserted so that values[0] below is read only when a report exists.
        ASSERT_EQ(reports.values.size(), 1u) << c.typed;
        EXPECT_DOUBLE_EQ(reports.values[0], c.value) << c.typed;
        EXPECT_STREQ(row->input->value(), c.shown) << c.typed;
    }
}

TEST_F(InputsTest, ACallbackThatMovesAnotherSliderOfTheClassDoesNotCycle)
{
    // first's callback sets second to half the value; second's callback counts its reports.
    struct Pair {
        Xom_InputSlider* other;
        int otherReports = 0;
        static void first(int v, void* data) { static_cast<Pair*>(data)->other->setValue(v / 2); }
        static void second(int, void* data) { ++static_cast<Pair*>(data)->otherReports; }
    } pair;
    Xom_InputSlider* first = makeIntSliderRow(300, "A", 100, 10, 0, 100, 50, FL_GRAY, FL_BLACK);
    Xom_InputSlider* second = makeIntSliderRow(300, "B", 100, 20, 0, 100, 50, FL_GRAY, FL_BLACK);
    show();
    pair.other = second;
    first->callback = Pair::first;
    first->userData = &pair;
    second->callback = Pair::second;
    second->userData = &pair;

    // While first's updateInput runs, second's setValue moves its slider to 40 but neither updates
    // its input, still the 20 it was made with, nor reports: a callback chain between sliders of
    // the class cannot loop.
    first->setValue(80);  // through updateInput
    EXPECT_EQ(second->slider->value(), 40);
    EXPECT_STREQ(second->input->value(), "20");
    EXPECT_EQ(pair.otherReports, 0);

    // Typing guards only the typed path: the other slider's updateInput still runs.
    type(*first->input, "60");
    // Typed 60 gives 30, and second's input and callback both follow.
    EXPECT_EQ(second->slider->value(), 30);
    EXPECT_STREQ(second->input->value(), "30");
    EXPECT_EQ(pair.otherReports, 1);

    second->setValue(5);  // the guards are released afterwards
    // Outside any callback second updates and reports normally.
    EXPECT_STREQ(second->input->value(), "5");
    EXPECT_EQ(pair.otherReports, 2);
}

TEST_F(InputsTest, SliderDragReportsOnReleaseInARow)
{
    Reports reports;
    Xom_InputSlider* row = makeIntSliderRow(300, "Level", 100, 0, 0, 100, 50, FL_GRAY, FL_BLACK);
    show();
    row->callback = Reports::onInt;
    row->userData = &reports;
    Xom_Slider& slider = *row->slider;
    // Press two pixels in from the slider's left end at mid-height, then drag to two pixels before
    // its right end.
    Fl::e_y = slider.y() + slider.h() / 2;
    Fl::e_x = slider.x() + 2;
    Fl::e_state = FL_BUTTON1;
    Fl::e_keysym = FL_Button + FL_LEFT_MOUSE;
    Fl::handle(FL_PUSH, window.get());
    Fl::e_x = slider.x() + slider.w() - 2;
    Fl::handle(FL_DRAG, window.get());
    // The drag alone reports nothing; the row waits for the release.
    EXPECT_TRUE(reports.values.empty());
    Fl::e_state = 0;
    Fl::handle(FL_RELEASE, window.get());
    ASSERT_EQ(reports.values.size(), 1u);
    // Released at the right end, the value is the upper bound, shown in the input too.
    EXPECT_EQ(reports.values[0], 100);
    EXPECT_STREQ(row->input->value(), "100");
}

TEST_F(InputsTest, SliderDrawsAtItsEndForValuesBeyondItsBounds)
{
    auto* slider = new Xom_Slider(0, 0, 200, 20);
    slider->type(FL_HOR_SLIDER);
    slider->box(FL_FLAT_BOX);
    slider->color(FL_WHITE);
    slider->selection_color(FL_RED);
    // The knob takes a tenth of the 200-pixel track, about 20 pixels, over bounds 0 to 10.
    slider->slider_size(0.1);
    slider->bounds(0, 10);
    show();
    const auto knobColumns = [&](double v) {
        slider->value(v);
        // A full redraw, so the new value is drawn.
        slider->damage(FL_DAMAGE_ALL);
        const std::vector<unsigned char> rgb = drawOffscreen(*slider);
        std::vector<int> columns;
        for (int x = 0; x < 200; ++x) {
            // Pixel x of row 10, the middle row, at three bytes a pixel; a strongly red pixel
            // counts as knob.
            const size_t i = (10 * 200 + x) * 3;
            if (rgb[i] > 200 && rgb[i + 1] < 80)
                columns.push_back(x);
        }
        return columns;
    };
    const std::vector<int> atMin = knobColumns(0);
    const std::vector<int> atMax = knobColumns(10);
    ASSERT_FALSE(atMin.empty());
    ASSERT_FALSE(atMax.empty());
    // At 0 the knob ends before column 25, at 10 it starts after column 175.
    EXPECT_LT(atMin.back(), 25);
    EXPECT_GT(atMax.front(), 175);
    // Values beyond the bounds draw exactly like the nearer bound.
    EXPECT_EQ(knobColumns(1e12), atMax);
    EXPECT_EQ(knobColumns(-5), atMin);
}

// A number half typed is left as it stands; it is bounded when it is taken, by Enter, by
// leaving the input or by an arrow, which then steps from it.
TEST_F(InputsTest, SpinnerTakesATypedNumberOnlyWhenItIsFinished)
{
    auto* spinner = new Xom_Spinner(30, 30, 100, 25);
    // An input to take the focus when Tab leaves the spinner.
    new Fl_Input(0, 100, 100, 25);
    show();
    // The spinner is moved to x 0 though given 30.
    EXPECT_EQ(spinner->x(), 0);
    EXPECT_EQ(spinner->upButton().box(), FL_UP_BOX);
    EXPECT_EQ(spinner->downButton().color(), Fl_Color(54));
    EXPECT_EQ(spinner->label(), nullptr);
    // Bounds 1 to 100; the callback records the value at each report.
    spinner->range(1, 100);
    std::vector<double> reported;
    spinner->callback(
        [](Fl_Widget* widget, void* data) {
            static_cast<std::vector<double>*>(data)->push_back(static_cast<Fl_Spinner*>(widget)->value());
        },
        &reported);

    const auto enter = [&] { pressKey(*window, FL_Enter); };
    const auto leave = [&] { pressKey(*window, FL_Tab); };
    // The arrows step from the number just taken and wrap at the bounds: "100" up gives 1, and
    // "0", first raised to 1, down gives 100.
    const auto up = [&] { clickOn(*window, spinner->upButton()); };
    const auto down = [&] { clickOn(*window, spinner->downButton()); };
    const struct {
        const char* typed;
        std::function<void()> take;
        const char* taken;
    } cases[] = {
        {"500", enter, "100"}, {"0", leave, "1"},  {"", enter, "50"},  {"-", leave, "50"},
        {"7", up, "8"},        {"7", down, "6"},   {"100", up, "1"},   {"0", down, "100"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("typed '") + c.typed + "'");
        // Each case starts from 50, so an empty text or a bare "-" gives 50 back.
        spinner->value(50);
        reported.clear();
        Fl::focus(&spinner->input());
        retype(*window, c.typed);
        EXPECT_STREQ(spinner->input().value(), c.typed);
        EXPECT_EQ(spinner->value(), 50);
        EXPECT_TRUE(reported.empty());

        c.take();
        EXPECT_STREQ(spinner->input().value(), c.taken);
        EXPECT_EQ(spinner->value(), std::stod(c.taken));
        // Asserted so that back() below is read only when a report exists.
        ASSERT_FALSE(reported.empty());
        EXPECT_EQ(reported.back(), spinner->value());
    }

    // A number within the bounds is used and shown as typed, also with more decimals than the
    // step shows.
    spinner->step(0.5);
    // With step 0.5, 12.25 is snapped neither to 12 nor to 12.5.
    Fl::focus(&spinner->input());
    retype(*window, "12.25");
    pressKey(*window, FL_Enter);
    EXPECT_EQ(spinner->value(), 12.25);
    EXPECT_STREQ(spinner->input().value(), "12.25");
}

TEST_F(InputsTest, LabelBoxAndSeparatorLook)
{
    Xom_Box* label = makeLabelBox(80, 22, "Brightness");
    Fl_Box* separator = makeSeparator(FL_RED);
    show();
    EXPECT_EQ(label->text, "Brightness");
    EXPECT_EQ(label->color(), Fl_Color(0x007acc00));
    EXPECT_EQ(label->textAlign, 244);
    EXPECT_EQ(separator->w(), 1);
    EXPECT_EQ(separator->h(), 40);
    EXPECT_FALSE(separator->visible_focus());
}

// What a finished field gives: its leading number within the bounds, or the last number when
// it holds none; numbers beyond a double's range are bounded, not lost.
TEST(TypedNumbers, TakenLikeTheInputsWithoutOverflow)
{
    // The number given back when a text holds none.
    const double last = 7;
    const struct {
        const char* text;
        double value;
        bool asTyped;
    } cases[] = {
        {" -12abc", -12, true},   {"0.1", 0.1, true},           {" 3.5e2x", 350, true},
        {"abc", last, false},     {"", last, false},            {nullptr, last, false},
        {".", last, false},       {"nan", last, false},         {"2147483648", INT_MAX, false},
        {"-99999999999999999999999", INT_MIN, false},          {"inf", INT_MAX, false},
        {"-1e400", INT_MIN, false},
    };
    // asTyped is true only when the leading number is used unchanged: " 3.5e2x" gives 350, while
    // "2147483648", one past INT_MAX, is bounded and so not as typed; a null text counts as empty.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "null");
        // Each case runs with the bounds in both orders and must give the same result, so the
        // lower bound may come second.
        for (const auto& [bound, otherBound] : {std::pair<double, double>{INT_MIN, INT_MAX}, {INT_MAX, INT_MIN}}) {
            const TypedNumber taken = takeTypedNumber(c.text, last, bound, otherBound);
            EXPECT_DOUBLE_EQ(taken.value, c.value);
            EXPECT_EQ(taken.asTyped, c.asTyped);
        }
    }
}

} // namespace
