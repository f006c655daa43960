/*
 * Pairs each fl_push_clip at construction with one fl_pop_clip at destruction.
 */
#include "toolkit/clip_scope.h"

#include <FL/fl_draw.H>

namespace Pmx {

ClipScope::ClipScope(int x, int y, int w, int h)
{
    fl_push_clip(x, y, w, h);
}

ClipScope::~ClipScope()
{
    fl_pop_clip();
}

} // namespace Pmx
