// First: the X11 headers define None as a macro, which gtest's headers would meet.
#include <gtest/gtest.h>

#include "support/fixtures.h"
#include "support/viewer_session.h"
#include "support/widget_events.h"
#include "support/widget_tree.h"

#include "platform/window_opacity.h"
#include "toolkit/dialogs.h"
#include "toolkit/image_box.h"
#include "toolkit/inputs.h"
#include "toolkit/modal_seam.h"
#include "viewer/commands.h"
#include "viewer/window_commands.h"

#include <FL/Fl.H>
#include <FL/Fl_Menu_Button.H>
#include <FL/x.H>
#include <X11/Xatom.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using namespace Pmx;
using namespace PmxTest;

namespace {

// Reads up to 64 32-bit items of the named property from the window's X window, and returns them
// only when the call succeeds with the asked type and format 32; any other outcome gives an empty
// vector, so callers see a missing property as no items.
std::vector<unsigned long> windowProperty(Fl_Window& window, const char* name, Atom type)
{
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> items;
    if (XGetWindowProperty(fl_display, fl_xid(&window), XInternAtom(fl_display, name, False), 0, 64, False, type,
                           &actual, &format, &count, &remaining, &data) == Success &&
        actual == type && format == 32 && data) {
        const auto* values = reinterpret_cast<const unsigned long*>(data);
        items.assign(values, values + count);
    }
    // Xlib may hand back data even when the type or format did not match, so it is freed whenever
    // it is set, not only on success.
    if (data)
        XFree(data);
    return items;
}

// Without a window manager on the test screen, the state is the window's own property.
bool isAbove(Fl_Window& window)
{
    const std::vector<unsigned long> states = windowProperty(window, "_NET_WM_STATE", XA_ATOM);
    const Atom above = XInternAtom(fl_display, "_NET_WM_STATE_ABOVE", False);
    return std::find(states.begin(), states.end(), above) != states.end();
}

// The decorations the window asks the window manager for: 0 none; -1 when it asks nothing.
long decorations(Fl_Window& window)
{
    const Atom hints = XInternAtom(fl_display, "_MOTIF_WM_HINTS", False);
    const std::vector<unsigned long> items = windowProperty(window, "_MOTIF_WM_HINTS", hints);
    constexpr unsigned long decorationsFlag = 2;
    // In the Motif hints layout, items[0] holds the flags and items[2] the decorations; bit 2 of
    // the flags says the decorations field is meant, so without it the window asks nothing and -1
    // comes back.
    return items.size() >= 3 && (items[0] & decorationsFlag) ? static_cast<long>(items[2]) : -1;
}

// Finds the menu bar item that carries the given callback and fires it the way a user's pick
// would.
void pick(Xom_Image_Viewer& viewer, Fl_Callback* callback)
{
    viewer.menuBar->picked(viewer.menuBar->find_item(callback));
}

// True when the menu bar item with this callback shows its check mark.
bool marked(Xom_Image_Viewer& viewer, Fl_Callback* callback)
{
    return viewer.menuBar->find_item(callback)->value() != 0;
}

// Answers the transparency dialog: `act` moves its slider; then "OK" or "Cancel".
class TransparencyAnswer {
public:
    // Installs a hook through setModalStandIn that runs when the dialog would go modal. It records
    // the title and the slider's starting value and text before `act` changes anything, then
    // presses OK or Cancel through its callback.
    TransparencyAnswer(std::function<void(Xom_FloatInputSlider&)> act, bool accept)
    {
        setModalStandIn([this, act, accept](Fl_Window& window) {
            title = window.label();
            const std::vector<Xom_FloatInputSlider*> sliders = findAll<Xom_FloatInputSlider>(window);
            // A failing ASSERT here returns only from the lambda, so the test goes on without
            // `act` or any button being pressed.
            ASSERT_EQ(sliders.size(), 1u);
            startValue = sliders[0]->slider->value();
            startText = sliders[0]->input->value();
            act(*sliders[0]);
            auto& dialog = static_cast<Xom_Dialog&>(window);
            (accept ? dialog.okButton : dialog.cancelButton)->do_callback();
        });
    }
    // Clears the hook so later dialogs in the same test are not answered by this one.
    ~TransparencyAnswer() { setModalStandIn({}); }

    std::string title;
    // -1 stays when the dialog never opened.
    double startValue = -1;
    std::string startText;
};

// Fires the slider's callback after setting it, as a drag would, so the dialog reacts at once.
void moveTo(Xom_FloatInputSlider& opacity, double value)
{
    opacity.slider->value(value);
    opacity.slider->do_callback();
}

class WindowCommands : public testing::Test {
protected:
    void SetUp() override
    {
        // The 640 by 480 three-channel photo is written before the viewer opens it.
        writeImageFile(file, makeGradient(640, 480, CV_8UC3));
        viewer = &session.open(file);
    }

    // Members build in this order, so `dir` exists before `file` names a path in it, and `session`
    // is torn down before `dir`.
    TempDir dir;
    std::string file = dir.file("photo.png");
    ViewerSession session;
    Xom_Image_Viewer* viewer = nullptr;
};

} // namespace

// The expectations add 8 to the width and 80 to the height of what is fitted: 640 by 480 gives 648
// by 560, and a 100 by 50 region gives 108 by 130, each held to the window's minimum.
TEST_F(WindowCommands, ResizeToPhotoSizeFitsTheWindowToTheRegionAndBothBars)
{
    pick(*viewer, cbResizeToPhoto);
    EXPECT_EQ(viewer->w(), std::max(648, viewer->minWidth));
    EXPECT_EQ(viewer->h(), 560);
    viewer->picture()->roi = cv::Rect(5, 5, 100, 50);
    pick(*viewer, cbResizeToPhoto);
    EXPECT_EQ(viewer->w(), std::max(108, viewer->minWidth)) << "never smaller than the window may be made";
    EXPECT_EQ(viewer->h(), std::max(130, viewer->minHeight));
}

TEST(WindowCommandsOnALargePhoto, ResizeToPhotoSizeKeepsTheWindowOnTheWorkArea)
{
    TempDir dir;
    // A 2400 by 1400 photo is larger than the work area, so the fitted size has to be held to it.
    writeImageFile(dir.file("large.png"), makeGradient(2400, 1400, CV_8UC1));
    ViewerSession session;
    Xom_Image_Viewer& viewer = session.open(dir.file("large.png"));
    int X, Y, W, H;
    Fl::screen_work_area(X, Y, W, H);
    // The window starts away from the work area's corner, so the test can see it move as well as
    // resize.
    viewer.resize(X + 300, Y + 200, 960, 520);
    pick(viewer, cbResizeToPhoto);
    EXPECT_EQ(viewer.x(), X);
    EXPECT_EQ(viewer.y(), Y);
    EXPECT_EQ(viewer.w(), W);
    EXPECT_EQ(viewer.h(), H);
    EXPECT_TRUE(viewer.statusBar->visible());
    EXPECT_EQ(viewer.statusBar->y() + viewer.statusBar->h(), viewer.h()) << "the status row on the screen";
}

TEST_F(WindowCommands, AlwaysOnTopIsTheWindowsAboveStateAlsoAfterItIsShownAgain)
{
    pick(*viewer, cbAlwaysOnTop);
    EXPECT_TRUE(viewer->alwaysOnTop);
    EXPECT_TRUE(marked(*viewer, cbAlwaysOnTop));
    EXPECT_TRUE(isAbove(*viewer));
    viewer->hide();
    viewer->show();
    // Hiding and showing again must reapply the above state to the new X window.
    EXPECT_TRUE(isAbove(*viewer)) << "FLTK makes a new X window on every show";

    pick(*viewer, cbAlwaysOnTop);
    EXPECT_FALSE(viewer->alwaysOnTop);
    EXPECT_FALSE(isAbove(*viewer));
    // Turning the setting off leaves "Ready" in the status bar.
    EXPECT_EQ(viewer->statusBar->message->text, "Ready");
}

TEST_F(WindowCommands, CleanViewDropsBorderAndBarsAndStaysOnTopWithItsOpacity)
{
    viewer->transparency = 0.5f;
    // At 0.5 the window's opacity reads 127, which is 0.5 times 255 with the fraction dropped.
    viewer->applyOpacity(0.5f);
    pick(*viewer, cbAlwaysOnTop);
    pick(*viewer, cbCleanView);
    EXPECT_TRUE(viewer->cleanView);
    EXPECT_TRUE(marked(*viewer, cbCleanView));
    EXPECT_FALSE(viewer->border());
    EXPECT_EQ(decorations(*viewer), 0);
    EXPECT_FALSE(viewer->menuBar->visible());
    EXPECT_FALSE(viewer->statusBar->visible());
    EXPECT_TRUE(isAbove(*viewer));
    EXPECT_EQ(Platform::windowOpacity(*viewer), 127);
    // With both bars gone, the image box fills all but 2 pixels of the window's height.
    EXPECT_EQ(viewer->imageBox->h(), viewer->h() - 2) << "the picture takes the bars' place";

    pick(*viewer, cbCleanView);
    EXPECT_FALSE(viewer->cleanView);
    EXPECT_FALSE(marked(*viewer, cbCleanView));
    EXPECT_TRUE(viewer->border());
    EXPECT_NE(decorations(*viewer), 0);
    EXPECT_TRUE(viewer->menuBar->visible());
    EXPECT_TRUE(viewer->statusBar->visible());
    EXPECT_FALSE(isAbove(*viewer)) << "clean view off lets the window go, Always On Top or not";
    EXPECT_TRUE(viewer->alwaysOnTop);
    EXPECT_TRUE(marked(*viewer, cbAlwaysOnTop));
    EXPECT_EQ(Platform::windowOpacity(*viewer), 127);
}

TEST_F(WindowCommands, FullscreenOffBringsTheBarsBackAlsoInCleanView)
{
    pick(*viewer, cbFullscreen);
    EXPECT_TRUE(viewer->fullscreenMode);
    EXPECT_TRUE(marked(*viewer, cbFullscreen));
    EXPECT_FALSE(viewer->menuBar->visible());
    // Fullscreen takes effect through the event loop, so the test pumps events until the size
    // matches the screen.
    EXPECT_TRUE(pumpUntil([&] { return viewer->w() == Fl::w() && viewer->h() == Fl::h(); }));

    // Clean view is switched on while fullscreen, to show that leaving fullscreen still brings
    // both bars back.
    pick(*viewer, cbCleanView);
    pick(*viewer, cbFullscreen);
    EXPECT_FALSE(viewer->fullscreenMode);
    EXPECT_FALSE(marked(*viewer, cbFullscreen));
    EXPECT_TRUE(viewer->menuBar->visible());
    EXPECT_TRUE(viewer->statusBar->visible());
    EXPECT_TRUE(viewer->cleanView);
    EXPECT_TRUE(marked(*viewer, cbCleanView));
    EXPECT_TRUE(pumpUntil([&] { return viewer->w() == 960; }));
}

TEST_F(WindowCommands, APickFromTheContextMenuShowsInTheMenuBar)
{
    Fl_Menu_Item* menu = contextMenuFor(*viewer);
    Fl_Menu_Button popup(0, 0, 0, 0);
    popup.menu(menu);
    // A single empty item only closes a submenu; two in a row end the whole flattened menu.
    for (Fl_Menu_Item* item = menu; item->text || item[1].text; ++item)
        if (item->callback() == cbAlwaysOnTop) {
            popup.picked(item);
            break;
        }
    EXPECT_TRUE(viewer->alwaysOnTop);
    EXPECT_TRUE(marked(*viewer, cbAlwaysOnTop));
    EXPECT_TRUE(isAbove(*viewer));
    popup.menu(nullptr);
}

TEST_F(WindowCommands, TransparencyMovesTheOpacityAtOnceAndKeepsItOnlyAfterOk)
{
    viewer->transparency = 0.62f;
    {
        const TransparencyAnswer cancel([](Xom_FloatInputSlider& opacity) { moveTo(opacity, 0.3); }, false);
        pick(*viewer, cbTransparency);
        EXPECT_EQ(cancel.title, "Adjust the Window Transparency");
        EXPECT_FLOAT_EQ(static_cast<float>(cancel.startValue), 0.62f);
        // The text shows 0.6 for 0.62 until the slider moves.
        EXPECT_EQ(cancel.startText, "0.6") << "one decimal until the slider moves";
    }
    // Cancel keeps the transparency setting at 0.62 but leaves the opacity the slider set: 0.3
    // times 255 is 76.5, shown as 76.
    EXPECT_EQ(Platform::windowOpacity(*viewer), 76) << "the slider's opacity stays on screen";
    EXPECT_FLOAT_EQ(viewer->transparency, 0.62f);
    {
        const TransparencyAnswer accept([](Xom_FloatInputSlider& opacity) { moveTo(opacity, 0.45); }, true);
        pick(*viewer, cbTransparency);
    }
    EXPECT_FLOAT_EQ(viewer->transparency, 0.45f);
    // 0.45 times 255 is 114.75, giving 114.
    EXPECT_EQ(Platform::windowOpacity(*viewer), 114);
    {
        // A typed number is held to the slider's range.
        const TransparencyAnswer typed(
            [](Xom_FloatInputSlider& opacity) {
                // Typing 0.01 sets only the text field. Marking it changed and firing its callback
                // makes the dialog take the number, which the slider's range raises to 0.1, so the
                // opacity reads 25.
                opacity.input->value("0.01");
                opacity.input->set_changed();  // typed, not yet taken
                opacity.input->do_callback();
            },
            true);
        pick(*viewer, cbTransparency);
    }
    EXPECT_FLOAT_EQ(viewer->transparency, 0.1f);
    EXPECT_EQ(Platform::windowOpacity(*viewer), 25);
    // A value of 7 is held to 1, so the opacity reads the full 255.
    cbOpacitySlider(7.0, viewer);
    EXPECT_EQ(Platform::windowOpacity(*viewer), 255) << "values outside 0.1..1 are held to it";

    // Closing the session writes the settings file, which must hold the last accepted value, 0.1.
    session.close();
    EXPECT_NE(readFileBytes(session.settingsFile()).find("Transparency:0.1"), std::string::npos);
}

TEST_F(WindowCommands, EnterInTheTransparencyDialogTakesTheTypedNumberAndAccepts)
{
    // Types into the text field and presses Enter inside the dialog, with no button callback
    // involved.
    setModalStandIn([](Fl_Window& window) {
        Xom_FloatInputSlider& opacity = *findAll<Xom_FloatInputSlider>(window).at(0);
        typeInto(window, *opacity.input, "0.4");
        pressKey(window, FL_Enter);
    });
    pick(*viewer, cbTransparency);
    // Clears the hook before the checks, so a failed check leaves no hook behind.
    setModalStandIn({});
    EXPECT_FLOAT_EQ(viewer->transparency, 0.4f);
    // 0.4 times 255 is 102.
    EXPECT_EQ(Platform::windowOpacity(*viewer), 102);
}
