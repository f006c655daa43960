#pragma once

#include <FL/Fl_Scroll.H>

namespace Pmx {

class Xom_VLayout;

// A column that scrolls up and down when what it holds is taller than the room it is given.
// Its scroll bar runs in a lane of its own at the right edge, so nothing the column holds
// ever lies under the bar; the mouse wheel scrolls it anywhere over the column.
class Xom_ScrollColumn : public Fl_Scroll {
public:
    Xom_ScrollColumn(int x, int y, int w, int h);

    int handle(int event) override;
    // Grown taller, the column leaves no room below its end: it scrolls back as far as needed.
    void resize(int x, int y, int w, int h) override;

    // Gives the colour to the column, its lane and its bar; the bar's knob takes `knob`.
    void setColours(Fl_Color background, Fl_Color knob);

    static constexpr int laneWidth = 14;

    // The packing column that holds the content, as wide as the scroll less the lane.
    Xom_VLayout* column;
};

} // namespace Pmx
