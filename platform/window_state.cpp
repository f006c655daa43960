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
constexpr long sourceApplication = 1;

std::vector<Atom> atomList(Display* display, Window window, Atom property)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    std::vector<Atom> atoms;
    if (XGetWindowProperty(display, window, property, 0, 1024, False, XA_ATOM, &type, &format, &count, &remaining,
                           &data) == Success
        && type == XA_ATOM && format == 32 && data) {
        const auto* values = reinterpret_cast<const Atom*>(data);
        atoms.assign(values, values + count);
    }
    if (data)
        XFree(data);
    return atoms;
}

bool windowManagerRunning(Display* display)
{
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    const bool present = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW,
                                            &type, &format, &count, &remaining, &data) == Success
        && type == XA_WINDOW && count == 1;
    if (data)
        XFree(data);
    return present;
}

void writeStateProperty(Display* display, Window window, Atom state, Atom above, bool on)
{
    std::vector<Atom> atoms = atomList(display, window, state);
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
    const bool mapped = XGetWindowAttributes(display, xid, &attributes) && attributes.map_state != IsUnmapped;
    const bool manager = windowManagerRunning(display);
    if (mapped && manager)
        requestState(display, xid, state, aboveAtom, above);
    else
        writeStateProperty(display, xid, state, aboveAtom, above);
    XFlush(display);
}

} // namespace Pmx::Platform
