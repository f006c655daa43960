#include "toolkit/check_box.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>

namespace Pmx {

namespace {

constexpr Fl_Boxtype checkBoxType = FL_FREE_BOXTYPE;

void drawEngravedSquare(int x, int y, int w, int h, Fl_Color colour)
{
    const Fl_Color dark = fl_color_average(colour, fl_rgb_color(1, 1, 1), 0.55f);
    const Fl_Color light = fl_color_average(colour, FL_WHITE, 0.45f);
    fl_color(colour);
    fl_rectf(x + 2, y + 2, w - 4, h - 4);
    // The dark edge above and left, the light one inside it and below and right: cut in.
    fl_color(light);
    fl_rect(x + 1, y + 1, w - 1, h - 1);
    fl_color(dark);
    fl_rect(x, y, w - 1, h - 1);
}

} // namespace

Fl_Boxtype engravedCheckBox()
{
    static const bool installed = [] {
        Fl::set_boxtype(checkBoxType, drawEngravedSquare, 2, 2, 4, 4);
        return true;
    }();
    (void)installed;
    return checkBoxType;
}

} // namespace Pmx
