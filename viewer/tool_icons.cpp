#include "viewer/tool_icons.h"

#include "resources/tool_icons.h"

#include <FL/Fl_RGB_Image.H>

namespace Pmx {

namespace {

// The picture at `index` of the table, wrapped once (function statics are made once, also
// when several threads ask at the same time).
template <int index>
Fl_RGB_Image* toolIcon()
{
    static Fl_RGB_Image* const icon = new Fl_RGB_Image(Resources::toolIcons + index * Resources::toolIconBytes,
                                                       Resources::toolIconSize, Resources::toolIconSize, 4);
    return icon;
}

} // namespace

Fl_RGB_Image* zoomInIcon() { return toolIcon<0>(); }
Fl_RGB_Image* zoom100Icon() { return toolIcon<1>(); }
Fl_RGB_Image* zoomOutIcon() { return toolIcon<2>(); }
Fl_RGB_Image* previousIcon() { return toolIcon<3>(); }
Fl_RGB_Image* rotateCwIcon() { return toolIcon<4>(); }
Fl_RGB_Image* playIcon() { return toolIcon<5>(); }
Fl_RGB_Image* rotateCcwIcon() { return toolIcon<6>(); }
Fl_RGB_Image* nextIcon() { return toolIcon<7>(); }

} // namespace Pmx
