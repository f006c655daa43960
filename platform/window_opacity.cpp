/*
 * Publishes and reads a shown window's opacity as a 32-bit property on its current X window,
 * converting between an 8-bit alpha and that value. Each call looks the atom up again, and both
 * functions do nothing with a window that is not shown.
 */
#include "platform/window_opacity.h"

#include <FL/Fl_Window.H>
#include <FL/x.H>
#include <X11/Xatom.h>

namespace Pmx::Platform {

namespace {

// The property holds a 32-bit fraction of fully opaque: alpha 255 is 0xffffffff.
constexpr unsigned long opacityPerAlpha = 0x01010101UL;

Atom opacityAtom()
{
    return XInternAtom(fl_display, "_NET_WM_WINDOW_OPACITY", False);
}

} // namespace

void setWindowOpacity(Fl_Window& window, unsigned char alpha)
{
    if (!window.shown())
        return;
    const Window xid = fl_xid(&window);
    if (alpha == 255) {
        XDeleteProperty(fl_display, xid, opacityAtom());
    } else {
        // Repeating the byte in all four bytes spreads alpha over the whole 32-bit range. Alpha
        // 128 gives 0x80808080, and the division in windowOpacity turns that back into 128.
        const unsigned long opacity = alpha * opacityPerAlpha;
        XChangeProperty(fl_display, xid, opacityAtom(), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&opacity), 1);
    }
    XFlush(fl_display);
}

unsigned char windowOpacity(Fl_Window& window)
{
    if (!window.shown())
        return 255;
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    unsigned char alpha = 255;
    // A property of another type, format or length leaves alpha at 255, and the returned data is
    // freed whether or not it was used.
    if (XGetWindowProperty(fl_display, fl_xid(&window), opacityAtom(), 0, 1, False, XA_CARDINAL, &actualType,
                           &format, &count, &remaining, &data) == Success
        && actualType == XA_CARDINAL && format == 32 && count == 1 && data)
        alpha = static_cast<unsigned char>(*reinterpret_cast<const unsigned long*>(data) / opacityPerAlpha);
    if (data)
        XFree(data);
    return alpha;
}

} // namespace Pmx::Platform
