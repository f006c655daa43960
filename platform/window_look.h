#pragma once

#include <FL/Enumerations.H>

#include <string>
#include <vector>

class Fl_Window;

namespace Pmx::Platform {

// The colour-map entry that holds the theme's text colour, beside the theme's background in
// FL_BACKGROUND_COLOR: the program sets both at start from the user's colours.
constexpr Fl_Color themeTextColour = FL_FREE_COLOR;

// Gives a window built of the toolkit's plain widgets the theme's look: every label drawn on
// the theme's background in the theme's text colour, and the push buttons a visible frame.
// Inputs and lists keep their own light field and dark text.
void applyThemeLook(Fl_Window& window);

// While it lives, each window that the toolkit builds itself and shows under one of the
// titles (its print dialog, the file chooser that dialog opens) takes the theme's look.
class ThemedToolkitWindows {
public:
    explicit ThemedToolkitWindows(std::vector<std::string> titles);
    ~ThemedToolkitWindows();
    ThemedToolkitWindows(const ThemedToolkitWindows&) = delete;
    ThemedToolkitWindows& operator=(const ThemedToolkitWindows&) = delete;

private:
    // Every moment: the shown windows of those titles not themed yet.
    static void themeShown(void* data);

    std::vector<std::string> titles_;
};

} // namespace Pmx::Platform
