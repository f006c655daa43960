#pragma once

namespace Pmx {

// Limits drawing to a rectangle for its lifetime, so the clip is popped again on every way
// out of a draw, a caught exception included; a clip left pushed would cut all later drawing.
class ClipScope {
public:
    ClipScope(int x, int y, int w, int h);
    ~ClipScope();
    ClipScope(const ClipScope&) = delete;
    ClipScope& operator=(const ClipScope&) = delete;
};

} // namespace Pmx
