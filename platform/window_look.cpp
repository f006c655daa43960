#include "platform/window_look.h"

#include <FL/Fl_Button.H>
#include <FL/Fl_Window.H>

namespace Pmx::Platform {

void applyThemeLook(Fl_Window& window)
{
    window.color(FL_BACKGROUND_COLOR);
    for (int i = 0; i < window.children(); ++i) {
        Fl_Widget& child = *window.child(i);
        child.color(FL_BACKGROUND_COLOR);
        child.labelcolor(themeTextColour);
        // The program draws raised boxes flat, so a plain button would show no edge.
        if (dynamic_cast<Fl_Button*>(&child))
            child.box(FL_GLEAM_UP_BOX);
    }
}

} // namespace Pmx::Platform
