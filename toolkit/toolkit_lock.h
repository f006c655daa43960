#pragma once

#include <FL/Fl.H>

namespace Pmx {

// Holds FLTK's global lock for its lifetime, so the lock is released on every way out.
class ToolkitLock {
public:
    ToolkitLock() { Fl::lock(); }
    ~ToolkitLock() { Fl::unlock(); }
    ToolkitLock(const ToolkitLock&) = delete;
    ToolkitLock& operator=(const ToolkitLock&) = delete;
};

} // namespace Pmx
