#pragma once

#include "toolkit/dialogs.h"

#include <string>

// The Help menu's web pages and its about box.
namespace Pmx {

// The maker's home page and the page that lists its programs for download.
constexpr char websiteAddress[] = "https://www.pelmox.com/";
constexpr char downloadsAddress[] = "https://www.pelmox.com/downloads/";

// The about box: the program's name and version over the HTML text, and "OK". 1 when closed
// with "OK", 0 when closed otherwise.
int aboutDialog(const std::string& html, const TextStyle& text, const TextStyle& title, Fl_Color boxColor,
                Fl_Color selectionColor, Fl_Color dialogColour);

} // namespace Pmx
