// GoogleTest comes before the X headers, whose macros (None, Bool) clash with its names.
#include <gtest/gtest.h>

#include "support/event_loop.h"
#include "support/private_display.h"
#include "support/temp_files.h"
#include "toolkit/util.h"

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/x.H>
#include <X11/Xatom.h>
#include <algorithm>
#include <cstdlib>
#include <vector>

using namespace Pmx;

namespace {

// False lets the server create the atom, so a lookup never fails for a name it does not know yet.
Atom atom(Display* display, const char* name) { return XInternAtom(display, name, False); }

std::vector<Atom> windowState(Display* display, Window window)
{
    // Waits for the server so that property changes sent earlier are seen by the read.
    XSync(display, False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    std::vector<Atom> atoms;
    // Reads up to 64 atoms of the window's state list; a missing property gives an empty list.
    if (XGetWindowProperty(display, window, atom(display, "_NET_WM_STATE"), 0, 64, False, XA_ATOM, &type, &format,
                           &count, &remaining, &data) == Success && data) {
        const auto* values = reinterpret_cast<const Atom*>(data);
        atoms.assign(values, values + count);
    }
    // Freed whenever the server handed back data, even when the call failed.
    if (data)
        XFree(data);
    return atoms;
}

bool isAbove(Display* display, Window window)
{
    const auto atoms = windowState(display, window);
    // Exactly one entry is required, so a doubled entry makes the window count as not above.
    return std::count(atoms.begin(), atoms.end(), atom(display, "_NET_WM_STATE_ABOVE")) == 1;
}

void showAndWaitForMap(Fl_Window& window)
{
    window.show();
    XWindowAttributes attributes{};
    // Waits until the server reports the window as viewable; show alone only asks for it to be
    // mapped.
    ASSERT_TRUE(PmxTest::pumpUntil([&] {
        return XGetWindowAttributes(fl_display, fl_xid(&window), &attributes) && attributes.map_state == IsViewable;
    })) << "the window was never mapped";
}

} // namespace

TEST(AlwaysOnTop, WithoutWindowManagerTheStatePropertyIsWritten)
{
    const PmxTest::TempHome home;
    Fl_Double_Window window(200, 100, "Viewer");
    window.end();
    setTopMostProc(window);  // not shown yet: nothing to do, and no crash
    showAndWaitForMap(window);
    const Window xid = fl_xid(&window);
    const Atom other = atom(fl_display, "_NET_WM_STATE_STICKY");
    // A state set by someone else, to show that setting and clearing ABOVE keeps other entries.
    XChangeProperty(fl_display, xid, atom(fl_display, "_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&other), 1);

    setTopMostProc(window);
    EXPECT_TRUE(isAbove(fl_display, xid));
    setTopMostProc(window);
    EXPECT_TRUE(isAbove(fl_display, xid)) << "set twice, listed once";
    clearTopMostProc(window);
    EXPECT_FALSE(isAbove(fl_display, xid));
    EXPECT_EQ(windowState(fl_display, xid), std::vector<Atom>{other}) << "other states stay";
    window.hide();
}

// A stand-in window manager on a display of its own: it announces itself on the root window
// and listens for the requests that clients send there.
TEST(AlwaysOnTop, WithWindowManagerAMappedWindowAsksItAndAnUnmappedOneSetsTheProperty)
{
    const PmxTest::TempHome home;
    const PmxTest::PrivateDisplay screen;
    // Points DISPLAY at the private screen before the test window is shown.
    setenv("DISPLAY", screen.name().c_str(), 1);
    Display* manager = XOpenDisplay(screen.name().c_str());
    ASSERT_NE(manager, nullptr);
    const Window root = DefaultRootWindow(manager);
    const Window check = XCreateSimpleWindow(manager, root, 0, 0, 1, 1, 0, 0, 0);
    // A check window named on the root is how a client can tell that a window manager runs, so
    // this display counts as managed.
    XChangeProperty(manager, root, atom(manager, "_NET_SUPPORTING_WM_CHECK"), XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&check), 1);
    // Selecting substructure notices on the root lets this connection receive the client messages
    // sent to the root.
    XSelectInput(manager, root, SubstructureNotifyMask);
    XSync(manager, False);

    Fl_Double_Window window(200, 100, "Viewer");
    window.end();
    showAndWaitForMap(window);
    const Window xid = fl_xid(&window);
    setTopMostProc(window);
    EXPECT_FALSE(isAbove(fl_display, xid)) << "the window manager keeps the property of a mapped window";

    XEvent event{};
    bool received = false;
    ASSERT_TRUE(PmxTest::pumpUntil([&] {
        // Drains the manager's queue up to the first client message, skipping other events such as
        // map notices.
        while (!received && XPending(manager)) {
            XNextEvent(manager, &event);
            received = event.type == ClientMessage;
        }
        return received;
    })) << "the window manager got no request";
    EXPECT_EQ(event.xclient.window, xid);
    EXPECT_EQ(event.xclient.message_type, atom(manager, "_NET_WM_STATE"));
    EXPECT_EQ(event.xclient.format, 32);
    // data.l[0] of 1 is the standard add action, l[1] is the state asked for and l[3] a source of
    // 1, an application.
    EXPECT_EQ(event.xclient.data.l[0], 1);
    EXPECT_EQ(static_cast<Atom>(event.xclient.data.l[1]), atom(manager, "_NET_WM_STATE_ABOVE"));
    EXPECT_EQ(event.xclient.data.l[3], 1);

    // An unmapped window gets the property written directly, as the test's name requires.
    XUnmapWindow(fl_display, xid);
    XSync(fl_display, False);
    setTopMostProc(window);
    EXPECT_TRUE(isAbove(fl_display, xid));
    clearTopMostProc(window);
    EXPECT_FALSE(isAbove(fl_display, xid));

    window.hide();
    XCloseDisplay(manager);
}
