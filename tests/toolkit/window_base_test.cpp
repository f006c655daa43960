/*
 * Drives Xom_DoubleWindow and Xom_Window by setting FLTK's global event variables by hand and
 * calling handle. Each mouse, wheel, key and paste event must reach its virtual hook before the
 * children, and go on to them only when the hook returns 0. The tests also cover constructor
 * defaults, drag-and-drop acceptance, closing, the timer hook, exceptions thrown in hooks and the
 * X11 icon property. RecordingWindow logs hook calls as text and Witness logs the events the
 * children received; the WindowBase fixture creates both under a temporary home.
 */
#include "platform/uri.h"
#include "support/event_loop.h"
#include "support/temp_files.h"
#include "toolkit/main_window.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>

#include <gtest/gtest.h>
// After the test headers: Xlib defines macros such as None.
#include <FL/x.H>

#include <algorithm>
#include <string>
#include <vector>

using namespace Pmx;

namespace {

// Records every hook call as text; hooks consume their event when `consume` is set.
class RecordingWindow : public Xom_DoubleWindow {
public:
    // The position and size given here match Witness, which covers the whole window, so anything
    // passed on reaches it.
    RecordingWindow() : Xom_DoubleWindow(0, 0, 300, 200) {}

    int onLeftMouseDown(int x, int y) override { return note("leftDown " + at(x, y)); }
    int onRightMouseDown(int x, int y) override { return note("rightDown " + at(x, y)); }
    int onMiddleMouseDown(int x, int y) override { return note("middleDown " + at(x, y)); }
    int onLeftMouseUp() override { return note("leftUp"); }
    int onRightMouseUp() override { return note("rightUp"); }
    int onMiddleMouseUp() override { return note("middleUp"); }
    int onMouseWheelUp() override { return note("wheelUp"); }
    int onMouseWheelDown() override { return note("wheelDown"); }
    int onLeftMouseDrag(int x, int y) override { return note("leftDrag " + at(x, y)); }
    int onRightMouseDrag(int x, int y) override { return note("rightDrag " + at(x, y)); }
    int onMiddleMouseDrag(int x, int y) override { return note("middleDrag " + at(x, y)); }
    int onMouseMove(int x, int y) override { return note("move " + at(x, y)); }
    int onPaste(const std::string& text) override { return note("paste " + text); }
    int onKeyDown(int key) override { return note("key " + std::to_string(key)); }
    // Counts ticks only; the timer test compares the count before and after close.
    void onTimer() override { ++ticks; }
    // Records the call, then runs the base close so the real closing, such as stopping the timer,
    // still happens.
    void close() override
    {
        calls.push_back("close");
        Xom_DoubleWindow::close();
    }

    std::vector<std::string> calls;
    bool consume = true;
    int ticks = 0;

private:
    static std::string at(int x, int y) { return std::to_string(x) + "," + std::to_string(y); }
    // Returning 1 tells the base window the hook handled the event; 0 lets it pass on to the
    // children.
    int note(const std::string& call)
    {
        calls.push_back(call);
        return consume ? 1 : 0;
    }
};

// A widget under the hooks that tells whether an event was passed on to the children.
class Witness : public Fl_Box {
public:
    Witness() : Fl_Box(0, 0, 300, 200) {}
    int handle(int event) override
    {
        events.push_back(event);
        // Claims every event it is given, so FLTK can make it the widget below the mouse.
        return 1;
    }
    std::vector<int> events;
};

// One row of the mouse table. button is the event button, state is the held-button mask, and dy is
// the wheel step count.
struct MouseEvent {
    const char* name;
    int event;
    int button;
    int state;
    int dy;
    std::vector<std::string> expected;
    bool reachesWidgets; // when the hook does not consume it
};

class WindowBase : public testing::Test {
protected:
    void SetUp() override
    {
        // Between begin and end, the new Witness becomes the window's child; end leaves no current
        // group behind.
        window.begin();
        witness = new Witness;
        window.end();
    }

    int send(int event, int button = 0, int state = 0, int dy = 0)
    {
        // A fixed pointer position makes every expected hook text read "12,34".
        Fl::e_x = 12;
        Fl::e_y = 34;
        // FLTK reads the event button from e_keysym as FL_Button plus the number; a zero button
        // leaves e_keysym as it was.
        Fl::e_keysym = button ? FL_Button + button : Fl::e_keysym;
        Fl::e_state = state;
        Fl::e_dy = dy;
        return window.handle(event);
    }

    int key(int keysym)
    {
        // Clears the state so no modifier is held with the key.
        Fl::e_keysym = keysym;
        Fl::e_state = 0;
        return window.handle(FL_KEYDOWN);
    }

    // Members are built in declaration order, so the temporary home exists before the window is
    // built and outlives it.
    PmxTest::TempHome home;
    RecordingWindow window;
    // Owned by the window once SetUp ends; the tests that remove it delete it themselves.
    Witness* witness = nullptr;
};

} // namespace

TEST_F(WindowBase, StartsAtTheOriginWithTheApplicationTitleWhateverPositionIsGiven)
{
    // The given position 300,400 is ignored and the window starts at the origin, while its size is
    // kept. The colour is an FLTK RGB value packed as 0xRRGGBB00.
    const Xom_DoubleWindow other(300, 400, 640, 480);
    EXPECT_EQ(other.x(), 0);
    EXPECT_EQ(other.y(), 0);
    EXPECT_EQ(other.w(), 640);
    EXPECT_EQ(other.h(), 480);
    EXPECT_STREQ(other.label(), "Pelmox Photo Viewer (1.5.2)");
    EXPECT_EQ(other.color(), 0xeef3fa00u);
    EXPECT_EQ(Fl_Group::current(), nullptr);
    EXPECT_EQ(other.minWidth, 10);
    EXPECT_EQ(other.maxWidth, Fl::w() + 100000);
    EXPECT_FALSE(other.acceptDrop);
    EXPECT_FALSE(other.timer.isActive());
}

TEST_F(WindowBase, MouseEventsReachTheirHooksBeforeTheWidgets)
{
    // The fourth button and a two-step wheel have no hook, so nothing is recorded and the widgets
    // get the event either way. When more than one button is held, only the drag hook of the row's
    // button is called.
    const std::vector<MouseEvent> table = {
        {"left push", FL_PUSH, 1, FL_BUTTON1, 0, {"leftDown 12,34"}, true},
        {"middle push", FL_PUSH, 2, FL_BUTTON2, 0, {"middleDown 12,34"}, true},
        {"right push", FL_PUSH, 3, FL_BUTTON3, 0, {"rightDown 12,34"}, true},
        {"fourth button push", FL_PUSH, 4, 0, 0, {}, true},
        {"left release", FL_RELEASE, 1, 0, 0, {"leftUp"}, true},
        {"middle release", FL_RELEASE, 2, 0, 0, {"middleUp"}, true},
        {"right release", FL_RELEASE, 3, 0, 0, {"rightUp"}, true},
        {"left drag with middle held", FL_DRAG, 1, FL_BUTTON1 | FL_BUTTON2, 0, {"leftDrag 12,34"}, true},
        {"middle and right drag", FL_DRAG, 2, FL_BUTTON2 | FL_BUTTON3, 0, {"middleDrag 12,34"}, true},
        {"right drag", FL_DRAG, 3, FL_BUTTON3, 0, {"rightDrag 12,34"}, true},
        {"move", FL_MOVE, 0, 0, 0, {"move 12,34"}, true},
        {"wheel down one step", FL_MOUSEWHEEL, 0, 0, 1, {"wheelDown"}, true},
        {"wheel up one step", FL_MOUSEWHEEL, 0, 0, -1, {"wheelUp"}, true},
        {"wheel of two steps", FL_MOUSEWHEEL, 0, 0, 2, {}, true},
    };
    // Every row runs twice. In the consumed pass, an event reaches the witness only if no hook
    // took it, e.g. the fourth-button push.
    for (const bool consume : {true, false}) {
        for (const auto& row : table) {
            SCOPED_TRACE(std::string(row.name) + (consume ? ", consumed" : ", not consumed"));
            window.consume = consume;
            window.calls.clear();
            witness->events.clear();
            Fl::belowmouse(witness); // so a move is passed on as a move, not as an enter
            send(row.event, row.button, row.state, row.dy);
            EXPECT_EQ(window.calls, row.expected);
            // Looks for the row's own event, since the witness may also get other events such as
            // an enter.
            const bool passedOn =
                std::find(witness->events.begin(), witness->events.end(), row.event) != witness->events.end();
            EXPECT_EQ(passedOn, row.reachesWidgets && (!consume || row.expected.empty()));
        }
    }
}

TEST_F(WindowBase, APushGivesTheWindowTheFocusEvenForAnUnknownButton)
{
    // Focus is cleared first so the check shows that the push itself gave the window focus. The
    // window answers focus and unfocus with 1, accepting both.
    Fl::focus(nullptr);
    send(FL_PUSH, 4);
    EXPECT_TRUE(window.calls.empty());
    EXPECT_EQ(Fl::focus(), &window);
    EXPECT_EQ(window.handle(FL_FOCUS), 1);
    EXPECT_EQ(window.handle(FL_UNFOCUS), 1);
}

TEST_F(WindowBase, EscapeIsConsumedWithoutReachingTheKeyHook)
{
    // Escape returns 1 without any hook call. 'a' reaches the hook as its code 97, and with
    // consume off the hook's 0 becomes handle's result.
    EXPECT_EQ(key(FL_Escape), 1);
    EXPECT_TRUE(window.calls.empty());

    EXPECT_EQ(key('a'), 1);
    EXPECT_EQ(window.calls, std::vector<std::string>{"key 97"});
    window.consume = false;
    EXPECT_EQ(key('b'), 0);
}

TEST_F(WindowBase, DragAndDropIsRefusedUnlessAccepted)
{
    // With no child left, handle's result for each drag-and-drop event is the window's own answer.
    window.remove(witness);
    delete witness;
    for (const bool accept : {false, true}) {
        SCOPED_TRACE(accept ? "accepting" : "refusing");
        window.acceptDrop = accept;
        for (const int event : {FL_DND_ENTER, FL_DND_DRAG, FL_DND_LEAVE, FL_DND_RELEASE})
            EXPECT_EQ(send(event), accept ? 1 : 0) << event;
    }
}

TEST_F(WindowBase, ADroppedFileArrivesAsAUriListThroughThePasteHook)
{
    window.acceptDrop = true;
    window.show();
    // Window and root coordinates are set alike to a point inside the window before going through
    // FLTK's own dispatch.
    Fl::e_x = Fl::e_x_root = 20;
    Fl::e_y = Fl::e_y_root = 20;
    ASSERT_EQ(Fl::handle(FL_DND_ENTER, &window), 1);
    ASSERT_EQ(Fl::handle(FL_DND_DRAG, &window), 1);
    ASSERT_EQ(Fl::handle(FL_DND_RELEASE, &window), 1);
    // After an accepted release X11 converts the selection and pastes into the widget below
    // the mouse, which the enter made the window itself.
    ASSERT_EQ(Fl::belowmouse(), &window);
    const std::string uriList = "file:///tmp/My%20Photos/sea%20view.png\r\n";
    // FL_PASTE reads the pasted text from e_text and e_length; uriList stays alive across the
    // call.
    Fl::e_text = const_cast<char*>(uriList.c_str());
    Fl::e_length = static_cast<int>(uriList.size());
    EXPECT_EQ(Fl::belowmouse()->handle(FL_PASTE), 1);
    ASSERT_EQ(window.calls.size(), 1u);
    EXPECT_EQ(window.calls[0], "paste " + uriList);
    // The pasted list is what the paste hook received and also what filePathFromUriList decodes to
    // the local path.
    EXPECT_EQ(filePathFromUriList(uriList), "/tmp/My Photos/sea view.png");
    window.hide();
}

// As a drag source lets its grab go, the pointer comes back to the window, and FLTK answers
// that with a move, which makes the child under the pointer the widget below the mouse, just
// before the drop: FLTK hands the release to that child, which refuses it. The window takes
// it all the same, and the dropped data is pasted into the window; not while another window
// is modal, as a click is not taken then.
TEST_F(WindowBase, ADropReleasedOverAChildThatRefusesItIsTakenByTheWindowUnlessAnotherIsModal)
{
    window.remove(witness);
    delete witness;
    window.begin();
    // A child covering the whole window, so the move makes it the widget below the mouse.
    auto* picture = new Fl_Box(0, 0, 300, 200);
    window.end();
    window.show();
    const std::string uriList = "file:///tmp/sea%20view.png\r\n";
    const struct {
        const char* name;
        bool accept;
        bool otherModal;
        int taken;
    } cases[] = {
        {"accepting", true, false, 1},
        {"not accepting", false, false, 0},
        {"accepting, another window modal", true, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        window.acceptDrop = c.accept;
        window.calls.clear();
        // A fresh dialog for each case; it is shown and made modal only in the third.
        Fl_Window dialog(100, 80);
        if (c.otherModal) {
            dialog.set_modal();
            dialog.show();
            ASSERT_EQ(Fl::modal(), &dialog);
        }
        Fl::e_x = Fl::e_x_root = 20;
        Fl::e_y = Fl::e_y_root = 20;
        EXPECT_EQ(Fl::handle(FL_DND_ENTER, &window), c.taken);
        EXPECT_EQ(Fl::handle(FL_DND_DRAG, &window), c.taken);
        // The move hook lets it through to the children.
        window.consume = false;
        // Sent straight to the window with consume off, so the move is passed to the child and
        // makes it the widget below the mouse.
        window.handle(FL_MOVE);
        window.consume = true;
        ASSERT_EQ(Fl::belowmouse(), picture);
        EXPECT_EQ(Fl::handle(FL_DND_RELEASE, &window), c.taken);
        // Only a taken drop makes the window the widget below the mouse again and lets it receive
        // the paste.
        if (c.taken) {
            ASSERT_EQ(Fl::belowmouse(), &window);
            Fl::e_text = const_cast<char*>(uriList.c_str());
            Fl::e_length = static_cast<int>(uriList.size());
            EXPECT_EQ(Fl::belowmouse()->handle(FL_PASTE), 1);
            EXPECT_EQ(window.calls.back(), "paste " + uriList);
        }
        dialog.hide();
    }
    window.hide();
}

TEST_F(WindowBase, ClosingThroughTheWindowCallbackRunsTheDerivedCloseAndStopsTheTimer)
{
    window.show();
    // Started so the test can show that closing through the callback stops it.
    window.timer.start();
    ASSERT_TRUE(window.timer.isActive());
    // The window's callback must reach the virtual close, which RecordingWindow logs.
    window.do_callback();
    EXPECT_EQ(window.calls, std::vector<std::string>{"close"});
    EXPECT_FALSE(window.shown());
    EXPECT_FALSE(window.timer.isActive());
}

TEST_F(WindowBase, TheWindowTimerTicksTheTimerHook)
{
    // At 0.01 s a tick, three ticks arrive quickly; pumpUntil gives false if they do not.
    window.timer.interval = 0.01;
    window.timer.start();
    EXPECT_TRUE(PmxTest::pumpUntil([&] { return window.ticks >= 3; }));
    // After close, running the loop for 0.1 s must add no tick, so closing stops the timer.
    window.close();
    const int ticks = window.ticks;
    PmxTest::runLoopFor(0.1);
    EXPECT_EQ(window.ticks, ticks);
}

TEST_F(WindowBase, ShowWindowUncentredShowsTheWindowWhereItIs)
{
    window.position(40, 50);
    // Uncentred, showing keeps the position set just before, 40,50.
    window.showWindow(false);
    EXPECT_TRUE(window.shown());
    EXPECT_EQ(window.x(), 40);
    EXPECT_EQ(window.y(), 50);
    window.hide();
}

TEST_F(WindowBase, AnExceptionInAHookNeverReachesTheEventLoop)
{
    // The key hook throws; handle catches the exception and returns 0, as for an event not
    // consumed.
    struct Throwing : Xom_DoubleWindow {
        Throwing() : Xom_DoubleWindow(0, 0, 50, 50) {}
        int onKeyDown(int) override { throw std::runtime_error("broken hook"); }
    } throwing;
    Fl::e_keysym = 'x';
    EXPECT_EQ(throwing.handle(FL_KEYDOWN), 0);
}

TEST_F(WindowBase, PlainWindowStartsAtTheOriginAndResizesInPlace)
{
    // The plain window also ignores the given position and keeps the given label. It is its own
    // callback data and its own resizable.
    Xom_Window plain(100, 100, 320, 240, "Settings");
    EXPECT_EQ(plain.x(), 0);
    EXPECT_EQ(plain.y(), 0);
    EXPECT_STREQ(plain.label(), "Settings");
    EXPECT_EQ(plain.user_data(), &plain);
    EXPECT_EQ(plain.resizable(), &plain);
    plain.position(5, 6);
    // setSize changes only the size; the position 5,6 stays.
    plain.setSize(200, 100);
    EXPECT_EQ(plain.x(), 5);
    EXPECT_EQ(plain.y(), 6);
    EXPECT_EQ(plain.w(), 200);
    EXPECT_EQ(plain.h(), 100);
}

TEST_F(WindowBase, AShownWindowCarriesTheProgramIcon)
{
    window.show();
    // Lets the window be mapped, so its properties are set before they are read.
    Fl::wait(0.01);
    const Atom netWmIcon = XInternAtom(fl_display, "_NET_WM_ICON", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Asks for two values, the width and the height, followed by 32 * 32 pixels. Xlib returns
    // format-32 properties as an array of long, hence the cast below.
    ASSERT_EQ(XGetWindowProperty(fl_display, fl_xid(&window), netWmIcon, 0, 2 + 32 * 32, False, XA_CARDINAL, &type,
                                 &format, &count, &after, &data),
              Success);
    ASSERT_NE(data, nullptr);
    const auto* values = reinterpret_cast<const unsigned long*>(data);
    ASSERT_EQ(count, 2u + 32 * 32);
    EXPECT_EQ(values[0], 32u);
    EXPECT_EQ(values[1], 32u);
    // The top byte of each pixel is its alpha: the corner at index 2 must be transparent, and the
    // pixel at row 16, column 16 must be opaque.
    EXPECT_EQ((values[2] >> 24) & 0xff, 0u) << "transparent corner";
    EXPECT_EQ((values[2 + 16 * 32 + 16] >> 24) & 0xff, 255u) << "opaque middle";
    XFree(data);
    window.hide();
}
