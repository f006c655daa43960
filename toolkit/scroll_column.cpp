/*
 * Builds a vertical scroll that holds one packing column, narrower by the bar's lane. Wheel events
 * the scroll ignored go to its bar, and the view is pulled back when a resize leaves blank room
 * below.
 */
#include "toolkit/scroll_column.h"

#include "toolkit/layouts.h"

#include <FL/Fl.H>

#include <algorithm>

namespace Pmx {

Xom_ScrollColumn::Xom_ScrollColumn(int, int, int w, int h)
    : Fl_Scroll(0, 0, w, h)
{
    box(FL_FLAT_BOX);
    type(VERTICAL);
    scrollbar_size(laneWidth);
    column = new Xom_VLayout(0, 0, w - laneWidth, h);
    column->end();
    end();
}

int Xom_ScrollColumn::handle(int event)
{
    if (Fl_Scroll::handle(event))
        return 1;
    // The toolkit gives the wheel to the bar only while the mouse is over the bar itself.
    if (event == FL_MOUSEWHEEL && scrollbar.visible() && Fl::event_dy() != 0)
        return scrollbar.handle(event);
    return 0;
}

void Xom_ScrollColumn::resize(int x, int y, int w, int h)
{
    Fl_Scroll::resize(x, y, w, h);
    // A 500-high column in a 300-high view gives furthest 200; grown to 600 high, furthest is 0
    // and the view returns to the top.
    const int furthest = std::max(0, column->h() - h);
    if (yposition() > furthest)
        scroll_to(xposition(), furthest);
}

void Xom_ScrollColumn::setColours(Fl_Color background, Fl_Color knob)
{
    color(background);
    column->color(background);
    scrollbar.color(background);
    scrollbar.selection_color(knob);
}

} // namespace Pmx
