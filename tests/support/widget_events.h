#pragma once

#include <string>

class Fl_Group;
class Fl_Input_;
class Fl_Widget;
class Fl_Window;

// Keys and clicks as the toolkit delivers them, for tests that drive real widgets.
namespace PmxTest {

// A key pressed in the window with the modifier state (FL_CTRL, ...): the focus gets it
// first, then the menus as a shortcut.
void pressKey(Fl_Window& window, int key, int state = 0);

// A mouse event at (x, y) of the window as the toolkit delivers it (to the widget below, the
// one pushed, ...), with the button and modifier state and the wheel's step; what the
// toolkit answered.
int sendMouse(Fl_Window& window, int event, int x, int y, int state = 0, int wheelStep = 0);

// The text typed into the input, then Enter pressed in it.
void typeAndEnter(Fl_Input_& input, const std::string& text);

// Types the text key by key into the window, which hands each key to the focus.
void typeKeys(Fl_Window& window, const std::string& text);

// Replaces the focused input's text as a person does: Ctrl+A selects it all, then the text is
// typed over it, or BackSpace deletes it when the text is empty.
void retype(Fl_Window& window, const std::string& text);

// Replaces the input's text by typing it key by key into the window, which hands each key to
// the focus, the input.
void typeInto(Fl_Window& window, Fl_Input_& input, const std::string& text);

// A press and release of the left button on the widget's centre, as the toolkit hands them
// to the window.
void clickOn(Fl_Window& window, Fl_Widget& widget);

// Runs the callback of the button with the label inside the group, as a click on it does;
// throws std::runtime_error when there is none.
void pressButton(Fl_Group& group, const std::string& label);

// Moves the real pointer to the screen's far corner, where no window of the tests lies: a drag
// (Fl::dnd) that ends there drops nothing anywhere.
void movePointerToTheScreensCorner();

} // namespace PmxTest
