#pragma once

class Fl_Window;

namespace Pmx::Platform {

// Keeps the window above others (or lets it go back among them) through the EWMH state
// _NET_WM_STATE_ABOVE. A window not yet mapped gets the state property, which the window
// manager reads when it maps the window; a mapped window is asked for by a client message
// to the window manager. With no EWMH window manager running nobody would act on that
// message, so the property is written then too. A window that is not shown has no X window
// yet and is left alone.
void setAlwaysOnTop(Fl_Window& window, bool above);

} // namespace Pmx::Platform
