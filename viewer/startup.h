#pragma once

#include <string>

namespace Pmx {

// The global event handler: consumes an Escape shortcut no widget used, so Escape closes
// none of the program's windows, and any event while Ctrl with '+' or '-' is held.
int globalShortcutFilter(int event);

// The toolkit's look and behaviour for the whole run: visual, options, default font, event
// filter, tooltips, normal size, image handlers and scaling, colour map, box types and
// message placement.
void applyGlobalLook();

// The file to open at start: the one argument after the program name, made absolute;
// "" with no argument or with more than one.
std::string startupPath(int argc, const char* const* argv);

struct WindowSize {
    int width;
    int height;
};

// Half the work area (each half rounded toward zero): the viewer window's first size.
WindowSize initialWindowSize(int workWidth, int workHeight);

} // namespace Pmx
