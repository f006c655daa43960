// First: the X11 headers that the toolkit pulls in define None as a macro.
#include "support/dialog_answers.h"
#include "support/temp_files.h"
#include "support/widget_events.h"
#include "support/widget_pixels.h"
#include "support/widget_tree.h"
#include <gtest/gtest.h>

#include "toolkit/color_chooser.h"
#include "toolkit/dialogs.h"
#include "toolkit/image_box.h"
#include "toolkit/inputs.h"
#include "toolkit/layouts.h"
#include "toolkit/modal_seam.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Help_View.H>
#include <FL/Fl_Input_.H>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace Pmx;
using PmxTest::clickOn;
using PmxTest::findAll;
using PmxTest::pressKey;
using PmxTest::typeInto;

namespace {

Xom_Dialog& asDialog(Fl_Window& window)
{
    auto* dialog = dynamic_cast<Xom_Dialog*>(&window);
    if (!dialog)
        throw std::runtime_error("not a dialog");
    return *dialog;
}

class DialogsTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The first Fl::lock() call switches on FLTK's thread support; unlocking at once leaves
        // the lock free for the test body.
        Fl::lock();
        Fl::unlock();
    }
    void TearDown() override { setModalStandIn({}); }

    // Answers the next dialog once it has been drawn.
    static void answerLater(std::function<void(Fl_Window&)> action)
    {
        // The action is captured by value, so it outlives the caller's argument until the dialog
        // is drawn and actWhenDrawn hands it the window.
        setModalStandIn([action](Fl_Window&) { PmxTest::actWhenDrawn(action); });
    }

    PmxTest::TempHome home;
};

TEST_F(DialogsTest, FrameIsCentredAndSplitIntoContentAndButtons)
{
    // The expected origin is the screen centre, (960, 540), less half of 300 x 200, which gives
    // (810, 440).
    auto* dialog = new Xom_Dialog(300, 200, "Frame");
    EXPECT_EQ(Fl_Group::current(), nullptr);
    EXPECT_EQ(dialog->x(), 1920 / 2 - 150);
    EXPECT_EQ(dialog->y(), 1080 / 2 - 100);
    // The 142-pixel content area and the 58-pixel button area together fill the whole height of
    // 200.
    EXPECT_EQ(dialog->content->h(), 142);
    EXPECT_EQ(dialog->buttonArea->h(), 58);
    EXPECT_EQ(dialog->color(), dialogColor);
    EXPECT_FALSE(dialog->modal());
    EXPECT_FALSE(dialog->shown());
    // beginContent and endContent route new widgets into the content's top layout and close the
    // group again, so nothing is left open for later widgets.
    dialog->beginContent();
    auto* widget = new Fl_Box(0, 0, 50, 20);
    dialog->endContent();
    EXPECT_EQ(widget->parent(), dialog->content->column->top->layout);
    EXPECT_EQ(Fl_Group::current(), nullptr);
    // The dialog is never shown, so the test deletes it itself.
    delete dialog;
}

// A title longer than the dialog's width holds would be cut in the desktop's title bar: the
// dialog grows to show it whole, centred as before, its buttons still at its right edge.
TEST_F(DialogsTest, EveryDialogIsWideEnoughToShowItsWholeTitle)
{
    // Two values and two bounds pairs match the two row labels; the dialogs never change them
    // because every answer is Cancel.
    std::vector<double> values{640, 480};
    double value = 0;
    bool keep = true;
    const struct {
        std::string title;
        std::function<void(const char*)> ask;
    } dialogs[] = {
        {"Specify the new image size! (Batch Resize)",
         [&](const char* title) {
             inputValuesDialog(title, {"Width: ", "Height: "}, values, {1, 1}, {9, 9}, {1, 1}, "Keep", &keep);
         }},
        {"Specify blending Alpha and overlapped position!",
         [&](const char* title) {
             inputValuesDialog(title, {"Alpha: ", "Position: "}, values, {0, 0}, {1, 4}, {0.1, 1}, nullptr, nullptr);
         }},
        {"Specify the Rotation Angle", [&](const char* title) { inputValueDialog(title, "Angle: ", &value, 0, 1, 1); }},
    };
    // The first title must be wider than the value dialogs' own 300 pixels, or the loop would not
    // show any growth.
    EXPECT_GT(titleBarWidth(dialogs[0].title.c_str()), 300) << "the value dialogs' own width cuts it";
    for (const auto& dialog : dialogs) {
        SCOPED_TRACE(dialog.title);
        const std::string title = dialog.title;
        answerLater([title](Fl_Window& window) {
            EXPECT_EQ(std::string(window.label()), title);
            // The grown width must hold the title bar, and x = 960 - w / 2 shows the dialog is
            // still centred on the screen.
            EXPECT_GE(window.w(), titleBarWidth(title.c_str()));
            EXPECT_EQ(window.x(), 960 - window.w() / 2);
            Fl_Widget& cancel = *asDialog(window).cancelButton;
            // The Cancel button's right edge must lie within the last 20 pixels of the grown
            // width, so it followed the right edge.
            EXPECT_GE(cancel.x() + cancel.w(), window.w() - 20);
            EXPECT_LE(cancel.x() + cancel.w(), window.w());
            clickOn(window, cancel);
        });
        dialog.ask(title.c_str());
    }
    const char* const colourTitle = "A Colour Chosen Under a Long Name";
    // The colour chooser dialog is only built, not run, so its width can be read at once and the
    // test deletes its window.
    const Xom_ColorChooserDialog colours(0, 0, 0, colourTitle);
    EXPECT_GE(colours.dialog->w(), titleBarWidth(colourTitle));
    delete colours.dialog;
}

TEST_F(DialogsTest, ValueDialogReturnsTheTypedNumberWithoutEnter)
{
    bool checked = false;
    answerLater([&](Fl_Window& window) {
        Xom_Dialog& dialog = asDialog(window);
        EXPECT_TRUE(window.modal());
        // A value dialog is 300 x 120, so centred it starts at (810, 480).
        EXPECT_EQ(window.x(), 960 - 150);
        EXPECT_EQ(window.y(), 540 - 60);
        EXPECT_STREQ(window.label(), "Level");
        const std::vector<Xom_Spinner*> spinners = findAll<Xom_Spinner>(window);
        ASSERT_EQ(spinners.size(), 1u);
        // Without a label the spinner takes the row's full 277 pixels; with one it is 100 wide.
        EXPECT_EQ(spinners[0]->w(), 277);  // no label: the spinner alone
        for (Xom_Box* box : findAll<Xom_Box>(window))
            EXPECT_TRUE(box->text.empty());
        EXPECT_STREQ(dialog.okButton->label(), "OK");
        EXPECT_STREQ(dialog.cancelButton->label(), "Cancel");
        // The 7 is typed but Enter is never pressed; clicking OK alone must take the typed text.
        typeInto(window, spinners[0]->input(), "7");
        clickOn(window, *dialog.okButton);
        checked = true;
    });
    double value = 2;
    EXPECT_EQ(inputValueDialog("Level", nullptr, &value, 0, 10, 1), 1);
    EXPECT_TRUE(checked);
    EXPECT_EQ(value, 7);
}

TEST_F(DialogsTest, ValueDialogShowsTheDecimalsOfItsStep)
{
    struct Case {
        double value, step;
        const char* shown;
        int inputType;
    };
    // The step decides the shown decimals and the input type: step 1 shows "5" in an integer
    // input, 0.1 shows "0.5" and 0.01 shows "0.50" in float inputs.
    const Case cases[] = {{5, 1, "5", FL_INT_INPUT},
                          {0.5, 0.1, "0.5", FL_FLOAT_INPUT},
                          {0.5, 0.01, "0.50", FL_FLOAT_INPUT}};
    for (const Case& c : cases) {
        setModalStandIn([&](Fl_Window& window) {
            const std::vector<Xom_Spinner*> spinners = findAll<Xom_Spinner>(window);
            ASSERT_EQ(spinners.size(), 1u);
            EXPECT_EQ(spinners[0]->w(), 100);  // beside its label
            EXPECT_STREQ(spinners[0]->input().value(), c.shown);
            EXPECT_EQ(spinners[0]->input().type(), c.inputType);
            // The window's own callback is its close box, which ends the dialog with 0 and leaves
            // the value as it was.
            window.do_callback();  // the close box
        });
        double value = c.value;
        EXPECT_EQ(inputValueDialog("Step", "Value:", &value, 0, 10, c.step), 0);
        EXPECT_EQ(value, c.value);
    }
}

TEST_F(DialogsTest, ValueDialogKeepsTypedNumbersWithinItsBounds)
{
    struct Case {
        double start;
        std::function<void(Fl_Window&, Xom_Spinner&)> act;
        double result;
    };
    // With bounds 1..100, a typed 500 is stored as 100 and a typed 0 as 1.
    const Case cases[] = {
        {50, [](Fl_Window& w, Xom_Spinner& s) { typeInto(w, s.input(), "500"); }, 100},
        {50, [](Fl_Window& w, Xom_Spinner& s) { typeInto(w, s.input(), "0"); }, 1},
        // Text that holds no number gives back the value the field showed.
        {50, [](Fl_Window&, Xom_Spinner& s) { s.input().value("nan"); s.input().do_callback(); }, 50},
        {200, [](Fl_Window&, Xom_Spinner&) {}, 200},  // an untouched start value comes back
    };
    for (const Case& c : cases) {
        setModalStandIn([&](Fl_Window& window) {
            Xom_Spinner& spinner = *findAll<Xom_Spinner>(window).at(0);
            c.act(window, spinner);
            // The OK callback is run directly instead of a click, so the result depends only on
            // what the case did to the field.
            asDialog(window).okButton->do_callback();
        });
        double value = c.start;
        EXPECT_EQ(inputValueDialog("Bounds", "Value:", &value, 1, 100, 1), 1);
        EXPECT_EQ(value, c.result);
    }
}

TEST_F(DialogsTest, CancelAndCloseLeaveTheValuesUntouched)
{
    const std::function<void(Xom_Dialog&)> refusals[] = {
        [](Xom_Dialog& d) { clickOn(d, *d.cancelButton); },
        [](Xom_Dialog& d) { d.do_callback(); },
    };
    for (const auto& refuse : refusals) {
        answerLater([&](Fl_Window& window) {
            // Every row gets a 3 typed first, so a refusal that stored anything would change the
            // values.
            for (Xom_Spinner* spinner : findAll<Xom_Spinner>(window))
                typeInto(window, spinner->input(), "3");
            refuse(asDialog(window));
        });
        std::vector<double> values{1, 2};
        bool check = true;
        // Both refusals return 0 and leave the values and the check box variable as they were.
        EXPECT_EQ(inputValuesDialog("Two", {"A", "B"}, values, {0, 0}, {9, 9}, {1, 1}, "Keep", &check), 0);
        EXPECT_EQ(values, (std::vector<double>{1, 2}));
        EXPECT_TRUE(check);
    }
}

TEST_F(DialogsTest, ValuesDialogStoresEveryRowAndTheCheckBox)
{
    answerLater([](Fl_Window& window) {
        // Three rows make the dialog 200 high, so centred it starts at y = 540 - 100.
        EXPECT_EQ(window.x(), 960 - 150);
        EXPECT_EQ(window.y(), 540 - 100);
        const std::vector<Xom_Spinner*> spinners = findAll<Xom_Spinner>(window);
        ASSERT_EQ(spinners.size(), 3u);
        // A null check box label gives a dialog without a check box.
        EXPECT_TRUE(findAll<Fl_Check_Button>(window).empty());
        // Only the second row changes; its 0.01 step lets 0.25 be stored as typed.
        typeInto(window, spinners[1]->input(), "0.25");
        clickOn(window, *asDialog(window).okButton);
    });
    std::vector<double> values{1, 0.5, 3};
    EXPECT_EQ(inputValuesDialog("Three", {"A", "B", "C"}, values, {0, 0, 0}, {10, 1, 10},
                                {1, 0.01, 1}, nullptr, nullptr),
              1);
    EXPECT_EQ(values, (std::vector<double>{1, 0.25, 3}));

    answerLater([](Fl_Window& window) {
        const std::vector<Fl_Check_Button*> checks = findAll<Fl_Check_Button>(window);
        ASSERT_EQ(checks.size(), 1u);
        EXPECT_STREQ(checks[0]->label(), "Keep aspect");
        // The check box starts from the value of keep, and one click turns it off, which OK stores
        // back as false.
        EXPECT_EQ(checks[0]->value(), 1);
        clickOn(window, *checks[0]);
        clickOn(window, *asDialog(window).okButton);
    });
    bool keep = true;
    EXPECT_EQ(inputValuesDialog("Size", {"W", "H"}, values, {1, 1}, {9, 9}, {1, 1}, "Keep aspect", &keep), 1);
    EXPECT_FALSE(keep);
}

TEST_F(DialogsTest, AnUntickedCheckBoxShowsItsSquareInTheThemesGreys)
{
    // The grey ramp as the default theme sets it: its dark and light edges are the dialog's
    // colour and 10 darker.
    uchar dark[3], light[3];
    // The two ramp colours are read first so the test can restore them, since Fl::set_color
    // changes a table shared by every later test.
    Fl::get_color(FL_DARK3, dark[0], dark[1], dark[2]);
    Fl::get_color(FL_LIGHT3, light[0], light[1], light[2]);
    Fl::set_color(FL_DARK3, 74, 84, 89);
    Fl::set_color(FL_LIGHT3, 64, 74, 79);
    answerLater([](Fl_Window& window) {
        Fl_Check_Button& check = *findAll<Fl_Check_Button>(window).at(0);
        const cv::Mat pixels = PmxTest::drawnPixels(check);
        // The square stands at the left, as high as the label's size, in the middle; the
        // label's text begins after it.
        const int side = check.labelsize();
        // The region starts at the left edge, is as tall as the label size and centred vertically,
        // and is three pixels wider than that size to take in the square's edges.
        const cv::Mat square = pixels(cv::Rect(0, (check.h() - side) / 2, side + 3, side));
        // At least one pixel of the square must lie 60 or more from the dialog's drawn colour, so
        // the square is visible against it.
        EXPECT_GE(PmxTest::farthestFrom(square, PmxTest::drawnColour(dialogColor)), 60);
        clickOn(window, *asDialog(window).cancelButton);
    });
    std::vector<double> values{640, 480};
    bool keep = false;
    inputValuesDialog("Size", {"W", "H"}, values, {1, 1}, {9999, 9999}, {1, 1}, "Keep Aspect Ratio", &keep);
    Fl::set_color(FL_DARK3, dark[0], dark[1], dark[2]);
    Fl::set_color(FL_LIGHT3, light[0], light[1], light[2]);
}

TEST_F(DialogsTest, WarningDialogIsYesOnlyForYes)
{
    const TextStyle style{13, FL_HELVETICA, FL_WHITE, 240};
    struct Case {
        int button;  // 0 Yes, 1 No, 2 close box
        int result;
    };
    for (const Case c : {Case{0, 1}, Case{1, 0}, Case{2, 0}}) {
        answerLater([&](Fl_Window& window) {
            Xom_Dialog& dialog = asDialog(window);
            EXPECT_STREQ(window.label(), "Warning");
            // The warning dialog is 400 wide, so centred it starts at x = 760.
            EXPECT_EQ(window.x(), 960 - 200);
            const std::vector<Fl_Help_View*> views = findAll<Fl_Help_View>(window);
            ASSERT_EQ(views.size(), 1u);
            // The message is searched for its markup unchanged, so the help view receives the text
            // as given.
            EXPECT_NE(std::string(views[0]->value()).find("<b>really</b>"), std::string::npos);
            EXPECT_STREQ(dialog.okButton->label(), "Yes");
            EXPECT_STREQ(dialog.cancelButton->label(), "No");
            if (c.button == 2)
                window.do_callback();
            else
                clickOn(window, c.button == 0 ? *dialog.okButton : *dialog.cancelButton);
        });
        // Only Yes returns 1; No and the close box both return 0.
        EXPECT_EQ(warningDialog("Delete it <b>really</b>?", style, dialogColor, 0xe6e6ff00), c.result);
    }
}

TEST_F(DialogsTest, EnterPressesOkWithTheNumberJustTyped)
{
    // In the dialog with several numbers the last spinner is the second row, so that case reads
    // values[1].
    const auto lastSpinnerInput = [](Fl_Window& window) -> Fl_Input_& {
        return findAll<Xom_Spinner>(window).back()->input();
    };
    double value = 1;
    std::vector<double> values{1, 2};
    long blue = 0;
    double typedOnly = 0.5;
    const struct Case {
        const char* dialog;
        int key;
        std::function<Fl_Input_&(Fl_Window&)> field;
        std::function<int()> show;
        std::function<double()> taken;
    } cases[] = {
        {"one number", FL_Enter, lastSpinnerInput,
         [&] { return inputValueDialog("Specify the Time Delay", "Delay (sec): ", &value, 0, 3600, 0.1); },
         [&] { return value; }},
        {"several numbers", FL_KP_Enter, lastSpinnerInput,
         [&] { return inputValuesDialog("Size", {"Width: ", "Height: "}, values, {1, 1}, {999, 999}, {1, 1}, nullptr, nullptr); },
         [&] { return values[1]; }},
        {"colour", FL_Enter,
         [](Fl_Window& window) -> Fl_Input_& { return findAll<Xom_ColorChooser>(window).at(0)->blueInput->input; },
         [&] {
             Xom_ColorChooserDialog colours(0.5, 0.5, 0.5, "Colour");
             const Xom_ColorChooser& chooser = *colours.chooser;
             // Blue is read back as lround(blue() * 255), so the 42 typed into the blue field
             // comes back as exactly 42.
             return runModalDialog(*colours.dialog, 152, 120, [&] { blue = std::lround(chooser.blue() * 255); });
         },
         [&] { return double(blue); }},
        // An input that takes its text only on Enter or on losing the focus.
        {"number taken on leaving", FL_KP_Enter,
         [](Fl_Window& window) -> Fl_Input_& { return *findAll<Xom_FloatInputSlider>(window).at(0)->input; },
         [&] {
             auto* dialog = new Xom_Dialog(300, 120, "Opacity");
             dialog->beginContent();
             auto* opacity = new Xom_FloatInputSlider(0, 0, 277, 22, nullptr, 55);
             opacity->slider->bounds(0, 100);
             // FL_WHEN_RELEASE makes the input pass its text on only on Enter or losing the focus,
             // so the slider holds 42 only if Enter commits it before OK runs.
             opacity->input->when(FL_WHEN_RELEASE);
             dialog->endContent();
             // The manual dialog has only an OK button, so Enter has nothing but OK to press.
             dialog->buttonArea->addRow(23)->beginRight();
             dialog->okButton = makeDialogButton("OK");
             dialog->end();
             return runModalDialog(*dialog, 150, 60, [&] { typedOnly = opacity->slider->value(); });
         },
         [&] { return typedOnly; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dialog);
        setModalStandIn([&](Fl_Window& window) {
            typeInto(window, c.field(window), "42");
            pressKey(window, c.key);
        });
        EXPECT_EQ(c.show(), 1);
        EXPECT_EQ(c.taken(), 42);
    }
}

TEST_F(DialogsTest, EnterAnswersNoWarningButClosesTheErrorBox)
{
    setModalStandIn([](Fl_Window& window) {
        pressKey(window, FL_Enter);
        // Enter must not answer the warning, so the window is still up and Cancel then ends it
        // with 0.
        EXPECT_TRUE(window.shown()) << "deleting a file takes a click on Yes";
        asDialog(window).cancelButton->do_callback();
    });
    EXPECT_EQ(warningDialog("Are you sure you want to delete?", {13, FL_HELVETICA, FL_WHITE, 240}, dialogColor,
                            0xe6e6ff00),
              0);

    Fl_Window* box = nullptr;
    setModalStandIn([&](Fl_Window& window) { box = &window; });
    showErrorMessage("Could not read it.");
    ASSERT_NE(box, nullptr);
    // The tracker notices when the box is deleted, so the test can check it without touching a
    // freed pointer.
    Fl_Widget_Tracker alive(box);
    pressKey(*box, FL_KP_Enter);
    EXPECT_FALSE(box->shown());
    // The box is gone only after the event loop has run once more, which this short wait provides.
    Fl::wait(0.01);
    EXPECT_FALSE(alive.exists());
}

TEST_F(DialogsTest, DialogsAnswerRealEventsFromATimeOutWithoutTheSeam)
{
    PmxTest::actWhenDrawn([](Fl_Window& window) { clickOn(window, *asDialog(window).okButton); });
    double value = 4;
    EXPECT_EQ(inputValueDialog("Real", "Value:", &value, 0, 10, 1), 1);
    // OK without an edit returns 1 and keeps the start value of 4.
    EXPECT_EQ(value, 4);
}

TEST_F(DialogsTest, ErrorMessageReturnsBeforeTheUserAnswers)
{
    Fl_Window* seen = nullptr;
    setModalStandIn([&](Fl_Window& window) { seen = &window; });
    showErrorMessage("Could not <b>read</b> it.");
    ASSERT_NE(seen, nullptr);
    auto* box = dynamic_cast<Xom_MessageBox*>(seen);
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->shown());
    EXPECT_TRUE(box->modal());
    EXPECT_STREQ(box->label(), "Error");
    // The error box is 458 wide, so centred it starts at 960 - 229.
    EXPECT_EQ(box->w(), 458);
    EXPECT_EQ(box->x(), 960 - 229);
    const std::vector<Fl_Help_View*> views = findAll<Fl_Help_View>(*box);
    ASSERT_EQ(views.size(), 1u);
    // The shown text is the message with an empty paragraph put in front of it.
    EXPECT_STREQ(views[0]->value(), "<p></p>Could not <b>read</b> it.");
    Fl_Button* ok = nullptr;
    // The OK button is found by its label because the box is a Xom_MessageBox, not an Xom_Dialog
    // with an okButton field.
    for (Fl_Button* button : findAll<Fl_Button>(*box))
        if (std::string(button->label()) == "OK")
            ok = button;
    ASSERT_NE(ok, nullptr);

    Fl_Widget_Tracker alive(box);
    clickOn(*box, *ok);
    // OK hides the box at once; as with Enter, the box is deleted only after the next run of the
    // event loop.
    EXPECT_FALSE(box->shown());
    Fl::wait(0.01);
    EXPECT_FALSE(alive.exists());
}

TEST(MessageIcons, AreDecodedWithTheirNamesAndSizes)
{
    struct Case {
        Fl_JPEG_Image& icon;
        int w, h;
    };
    for (const Case& c : {Case{infoIcon, 36, 36}, Case{warningIcon, 36, 33}, Case{errorIcon, 36, 36}}) {
        // Each icon must decode without failure into a three-channel image; the warning icon is 36
        // x 33, the others 36 x 36.
        EXPECT_EQ(c.icon.fail(), 0);
        EXPECT_EQ(c.icon.w(), c.w);
        EXPECT_EQ(c.icon.h(), c.h);
        EXPECT_EQ(c.icon.d(), 3);
    }
}

} // namespace
