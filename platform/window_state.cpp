/*
 * Puts a shown window above the others, or takes it back down, through the EWMH above state.
 * setAlwaysOnTop first checks whether the X window is mapped and whether a window manager
 * announces itself on the root window. If both hold, it sends a state request to the root window;
 * otherwise it rewrites the window's own state list. It flushes at the end so the change leaves at
 * once.
 */
#include "platform/window_state.h"

#include <FL/Fl_Window.H>
#include <FL/x.H>
#include <X11/Xatom.h>

#include <algorithm>
#include <vector>

namespace Pmx::Platform {

namespace {

constexpr long netWmStateRemove = 0;
constexpr long netWmStateAdd = 1;
// This value in the source field of the message marks the request as coming from a normal
// application.
constexpr long sourceApplication = 1;

// The 32-bit items of a window property of the given type; none when it is missing or
// of another type.
std::vector<unsigned long> propertyItems(Display* display, Window window, Atom property, Atom type)
{
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> items;
    // Xlib hands back format-32 items as longs whatever their width, so they are copied as
    // unsigned long. At most 1024 items are read, and count tells how many arrived.
    if (XGetWindowProperty(display, window, property, 0, 1024, False, type, &actualType, &format, &count, &remaining,
                           &data) == Success
        && actualType == type && format == 32 && data) {
        const auto* values = reinterpret_cast<const unsigned long*>(data);
        items.assign(values, values + count);
    }
    if (data)
        XFree(data);
    return items;
}

bool windowManagerRunning(Display* display)
{
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    // A running manager puts exactly one window id in this root property. No id or several ids is
    // taken to mean that no manager is running.
    return propertyItems(display, DefaultRootWindow(display), check, XA_WINDOW).size() == 1;
}

void writeStateProperty(Display* display, Window window, Atom state, Atom above, bool on)
{
    std::vector<Atom> atoms = propertyItems(display, window, state, XA_ATOM);
    // Removing the atom before adding it keeps it from appearing twice when it is already set.
    // Every other state in the list is kept as it was.
    atoms.erase(std::remove(atoms.begin(), atoms.end(), above), atoms.end());
    if (on)
        atoms.push_back(above);
    XChangeProperty(display, window, state, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
}

void requestState(Display* display, Window window, Atom state, Atom above, bool on)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = state;
    event.xclient.format = 32;
    event.xclient.data.l[0] = on ? netWmStateAdd : netWmStateRemove;
    event.xclient.data.l[1] = static_cast<long>(above);
    event.xclient.data.l[2] = 0;
    event.xclient.data.l[3] = sourceApplication;
    // The message goes to the root window with the redirect and notify masks, where an EWMH window
    // manager picks up state requests.
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
}

} // namespace

void setAlwaysOnTop(Fl_Window& window, bool above)
{
    if (!window.shown())
        return;
    Display* display = fl_display;
    const Window xid = fl_xid(&window);
    const Atom state = XInternAtom(display, "_NET_WM_STATE", False);
    const Atom aboveAtom = XInternAtom(display, "_NET_WM_STATE_ABOVE", False);
    XWindowAttributes attributes{};
    // A failed attribute query counts as unmapped, so the property is written instead of a request
    // being sent.
    const bool mapped = XGetWindowAttributes(display, xid, &attributes) && attributes.map_state != IsUnmapped;
    const bool manager = windowManagerRunning(display);
    if (mapped && manager)
        requestState(display, xid, state, aboveAtom, above);
    else
        writeStateProperty(display, xid, state, aboveAtom, above);
    XFlush(display);
}

} // namespace Pmx::Platform
