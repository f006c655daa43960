#include "platform/window_look.h"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Window.H>

#include <algorithm>

namespace Pmx::Platform {

namespace {

// Whether the widget draws its label beside itself, on its parent's background.
bool labelOutside(const Fl_Widget& widget)
{
    const Fl_Align side = FL_ALIGN_LEFT | FL_ALIGN_RIGHT | FL_ALIGN_TOP | FL_ALIGN_BOTTOM;
    return (widget.align() & side) != 0 && (widget.align() & FL_ALIGN_INSIDE) == 0;
}

void themeWidget(Fl_Widget& widget)
{
    if (labelOutside(widget) || widget.color() == FL_BACKGROUND_COLOR)
        widget.labelcolor(themeTextColour);
    // The program draws raised boxes flat, so a plain button would show no edge.
    if (dynamic_cast<Fl_Button*>(&widget) && widget.box() == FL_UP_BOX)
        widget.box(FL_GLEAM_UP_BOX);
    if (Fl_Group* group = widget.as_group())
        for (int i = 0; i < group->children(); ++i)
            themeWidget(*group->child(i));
}

} // namespace

void applyThemeLook(Fl_Window& window)
{
    window.color(FL_BACKGROUND_COLOR);
    for (int i = 0; i < window.children(); ++i)
        themeWidget(*window.child(i));
}

namespace {

// Often enough that a dialog is seen in the toolkit's look for a moment at most.
constexpr double lookInterval = 0.02;

} // namespace

ThemedToolkitWindows::ThemedToolkitWindows(std::vector<std::string> titles)
    : titles_(std::move(titles))
{
    // A time-out, as the loops of the toolkit's own dialogs serve time-outs also while the
    // command that opened them runs from one of the program's checks.
    Fl::add_timeout(lookInterval, themeShown, this);
}

ThemedToolkitWindows::~ThemedToolkitWindows()
{
    Fl::remove_timeout(themeShown, this);
}

void ThemedToolkitWindows::themeShown(void* data)
{
    Fl::repeat_timeout(lookInterval, themeShown, data);
    const auto& titles = static_cast<ThemedToolkitWindows*>(data)->titles_;
    for (Fl_Window* window = Fl::first_window(); window; window = Fl::next_window(window)) {
        const char* title = window->label();
        // A window themed already has the theme's text colour on its own label.
        if (!title || window->labelcolor() == themeTextColour ||
            std::find(titles.begin(), titles.end(), title) == titles.end())
            continue;
        applyThemeLook(*window);
        window->labelcolor(themeTextColour);
        window->redraw();
    }
}

} // namespace Pmx::Platform
