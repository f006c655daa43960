#pragma once

#include <optional>

namespace Pmx::Platform {

struct WorkArea {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The work area of the default screen (the desktop's _NET_WORKAREA, or the whole screen),
// read over a short X connection of its own: for a size needed before the toolkit opens its
// display, which takes tens of milliseconds. Nothing when the display cannot be opened: the
// program asks this before its first thread starts, as the toolkit then ends the process.
std::optional<WorkArea> workAreaBeforeTheToolkit();

} // namespace Pmx::Platform
