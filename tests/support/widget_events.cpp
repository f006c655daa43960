/*
 * Fakes toolkit input for tests by filling the toolkit's global event state (key, text, position,
 * modifiers, wheel step) and handing one event to a window or a widget, then clearing the state
 * that would carry over into later events. The typing helpers build on pressKey and typeKeys, and
 * clickOn builds on sendMouse. pressButton sends no event at all and runs a labelled button's
 * callback directly.
 */
#include "support/widget_events.h"

#include "support/widget_tree.h"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Input_.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>

#include <stdexcept>

namespace PmxTest {

void pressKey(Fl_Window& window, int key, int state)
{
    Fl::e_keysym = key;
    Fl::e_state = state;
    // No text comes with the key, so it types nothing and only its key code counts.
    Fl::e_text = const_cast<char*>("");
    Fl::e_length = 0;
    Fl::handle(FL_KEYBOARD, &window);
    // Cleared so that the modifier is not still held for the next event sent.
    Fl::e_state = 0;
}

int sendMouse(Fl_Window& window, int event, int x, int y, int state, int wheelStep)
{
    Fl::e_x = x;
    Fl::e_y = y;
    // Root coordinates are the window's position plus the local point, as the toolkit reports them
    // for a real pointer.
    Fl::e_x_root = window.x() + x;
    Fl::e_y_root = window.y() + y;
    Fl::e_state = state;
    // The key code of a mouse event names its button; here it is always the left one, whatever the
    // state says.
    Fl::e_keysym = FL_Button + FL_LEFT_MOUSE;
    Fl::e_dx = 0;
    // The wheel's step goes in the vertical delta, which FL_MOUSEWHEEL handlers read; it is reset
    // afterwards along with the state.
    Fl::e_dy = wheelStep;
    const int used = Fl::handle(event, &window);
    Fl::e_state = 0;
    Fl::e_dy = 0;
    return used;
}

void typeAndEnter(Fl_Input_& input, const std::string& text)
{
    // The text is set at once rather than typed; only Enter goes through the input's own handler.
    input.value(text.c_str());
    Fl::focus(&input);
    Fl::e_keysym = FL_Enter;
    Fl::e_state = 0;
    Fl::e_text = const_cast<char*>("\r");
    Fl::e_length = 1;
    // Sent to the input itself rather than through the window, so no shortcut handling sees the
    // Enter.
    input.handle(FL_KEYBOARD);
}

void typeKeys(Fl_Window& window, const std::string& text)
{
    for (char c : text) {
        char key[2] = {c, 0};
        // The cast through unsigned char keeps bytes above 127 as key codes 128..255 rather than
        // negative numbers.
        Fl::e_keysym = static_cast<unsigned char>(c);
        Fl::e_text = key;
        Fl::e_length = 1;
        Fl::e_state = 0;
        Fl::handle(FL_KEYBOARD, &window);
    }
}

void retype(Fl_Window& window, const std::string& text)
{
    pressKey(window, 'a', FL_CTRL);
    // Ctrl+A leaves the whole text selected, and typing nothing would keep it, so BackSpace
    // deletes the selection.
    if (text.empty())
        pressKey(window, FL_BackSpace);
    typeKeys(window, text);
}

void typeInto(Fl_Window& window, Fl_Input_& input, const std::string& text)
{
    Fl::focus(&input);
    // With all of the text selected, the first key typed replaces it.
    input.position(0, input.size());
    typeKeys(window, text);
}

void clickOn(Fl_Window& window, Fl_Widget& widget)
{
    const int x = widget.x() + widget.w() / 2;
    const int y = widget.y() + widget.h() / 2;
    sendMouse(window, FL_PUSH, x, y, FL_BUTTON1);
    sendMouse(window, FL_RELEASE, x, y);
}

void pressButton(Fl_Group& group, const std::string& label)
{
    Fl_Button* button = findLabelled<Fl_Button>(group, label);
    if (!button)
        throw std::runtime_error("no button " + label);
    // No press or release is sent; the callback runs directly.
    button->do_callback();
}

void movePointerToTheScreensCorner()
{
    fl_open_display();
    // Warps to the last pixel of the width and height the toolkit reports for the screen; XSync
    // waits until the server has moved the pointer.
    XWarpPointer(fl_display, None, RootWindow(fl_display, fl_screen), 0, 0, 0, 0, Fl::w() - 1, Fl::h() - 1);
    XSync(fl_display, False);
}

} // namespace PmxTest
