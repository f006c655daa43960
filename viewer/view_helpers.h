#pragma once

#include <FL/Enumerations.H>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

class Fl_Widget;
struct Fl_Menu_Item;

// Helpers of the View menu's commands and the side panels.
namespace Pmx {

// The item just picked from the menu that called back; null when the caller is not a menu
// or nothing was picked.
const Fl_Menu_Item* pickedItem(Fl_Widget* widget);

// A menu label without the blanks, tabs and line ends the menus pad it with.
std::string trimmedLabel(const char* label);

// Red, green and blue of a colour.
using ColourBytes = std::array<std::uint8_t, 3>;

// The bytes of a packed 0xRRGGBB00 colour; an index colour such as FL_BLACK gives 0, 0, 0.
ColourBytes colourBytes(Fl_Color colour);

// Asks for a colour in the colour chooser dialog, starting at `start`; "Default" sets
// `defaults` (components 0..1). The chosen colour after "OK", nothing when refused or closed.
std::optional<ColourBytes> chooseColour(const char* title, const ColourBytes& start,
                                        const std::array<float, 3>& defaults);

} // namespace Pmx
