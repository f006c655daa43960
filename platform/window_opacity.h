#pragma once

class Fl_Window;

namespace Pmx::Platform {

// The window's opacity as a layered window's alpha, 0 (clear) to 255 (opaque), published
// through the EWMH property _NET_WM_WINDOW_OPACITY that compositing window managers read.
// FLTK makes a new X window each time a window is shown again, so owners set it after every
// show; a window that is not shown has no X window yet and is left alone. 255 removes the
// property, which is what an opaque window carries.
void setWindowOpacity(Fl_Window& window, unsigned char alpha);

// The alpha the window carries now: 255 when it has no opacity property (or is not shown).
unsigned char windowOpacity(Fl_Window& window);

} // namespace Pmx::Platform
