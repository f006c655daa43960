#pragma once

class Fl_Widget;

namespace Pmx {

// Offers the current FL_SHORTCUT event to a widget as the toolkit offers it to a shown one,
// also when the widget is hidden (FLTK 1.3 sends shortcuts to shown widgets only): a menu
// picks the item whose shortcut it is, flipping a toggle or setting a radio item, and runs
// its callback; a button with the shortcut is pressed; a group offers it to its shown,
// active children, the last first. Non-zero when one of them took it.
int offerShortcut(Fl_Widget& widget);

} // namespace Pmx
