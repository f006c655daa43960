#pragma once

#include <FL/Enumerations.H>

class Fl_Window;

namespace Pmx::Platform {

// The colour-map entry that holds the theme's text colour, beside the theme's background in
// FL_BACKGROUND_COLOR: the program sets both at start from the user's colours.
constexpr Fl_Color themeTextColour = FL_FREE_COLOR;

// Gives a window built of the toolkit's plain widgets the theme's look: its text in the
// theme's text colour on the theme's background, and its buttons a visible frame.
void applyThemeLook(Fl_Window& window);

} // namespace Pmx::Platform
