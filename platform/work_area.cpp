/*
 * Reads the desktop's work area over an X connection that it opens and closes itself. It falls
 * back to the size of the whole default screen when the property is absent or malformed.
 */
#include "platform/work_area.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace Pmx::Platform {

std::optional<WorkArea> workAreaBeforeTheToolkit()
{
    Display* const display = XOpenDisplay(nullptr);
    if (!display)
        return std::nullopt;
    const int screen = DefaultScreen(display);
    WorkArea area{0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen)};
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long left = 0;
    unsigned char* data = nullptr;
    // With only-if-exists set, a server that has never interned this name gives None, and the
    // whole screen is kept.
    const Atom workArea = XInternAtom(display, "_NET_WORKAREA", True);
    if (workArea != None &&
        XGetWindowProperty(display, RootWindow(display, screen), workArea, 0, 4, False, XA_CARDINAL, &type, &format,
                           &count, &left, &data) == Success &&
        data && type == XA_CARDINAL && format == 32 && count == 4) {
        // Only the first four values are read, which are x, y, width and height in the property's
        // layout.
        const auto* const values = reinterpret_cast<const long*>(data);
        area = {static_cast<int>(values[0]), static_cast<int>(values[1]), static_cast<int>(values[2]),
                static_cast<int>(values[3])};
    }
    if (data)
        XFree(data);
    XCloseDisplay(display);
    return area;
}

} // namespace Pmx::Platform
