#pragma once

#include <vector>

namespace Pmx {

// While it lives, the notifiers that reach every loop are served by the desktop toolkit's own
// loop too: the desktop's file chooser turns GLib's loop instead of FLTK's, which watches
// none of FLTK's descriptors, so a signal to end would wait until the chooser closed. Does
// nothing where GLib is not loaded (FLTK's own chooser runs FLTK's loop).
class DesktopLoopWatch {
public:
    DesktopLoopWatch();
    ~DesktopLoopWatch();
    DesktopLoopWatch(const DesktopLoopWatch&) = delete;
    DesktopLoopWatch& operator=(const DesktopLoopWatch&) = delete;

private:
    std::vector<unsigned> sources_;
};

} // namespace Pmx
