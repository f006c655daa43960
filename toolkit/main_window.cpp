#include "toolkit/main_window.h"

#include "platform/window_icon.h"
#include "toolkit/callback_guard.h"

#include <FL/Fl.H>

namespace Pmx {

const char* const applicationTitle = "Pelmox Photo Viewer (1.5.2)";

namespace {

// Inside, text over image, clipped and wrapped.
constexpr Fl_Align windowLabelAlign = 240;
constexpr Fl_Color windowFace = 0xeef3fa00;

template <class Window>
void applyWindowLook(Window& window)
{
    setWindowIcon(window);
    window.end();
    window.align(windowLabelAlign);
    window.color(windowFace);
    window.box(FL_FLAT_BOX);
    window.resizable(&window);
}

} // namespace

Xom_DoubleWindow::Xom_DoubleWindow(int, int, int w, int h)
    : Fl_Double_Window(0, 0, w, h, applicationTitle)
    , maxWidth(Fl::w() + 100000)
    , maxHeight(Fl::h() + 100000)
{
    applyWindowLook(*this);
    size_range(10, 10, 0, 0, 0, 0, 0);
    callback(closeCallback, this);
    timer.function = [this] { onTimer(); };
    idle.function = [this] { onIdle(); };
}

Xom_DoubleWindow::~Xom_DoubleWindow()
{
    idle.stop();
    idle.function = nullptr;
    timer.stop();
    timer.function = nullptr;
}

void Xom_DoubleWindow::draw()
{
    guardedCall([this] {
        if (!visible())
            return;
        Fl_Window::draw();
        onDraw();
    });
}

int Xom_DoubleWindow::handle(int event)
{
    return guardedCall([this, event] { return dispatchEvent(event); });
}

void Xom_DoubleWindow::resize(int x, int y, int w, int h)
{
    Fl_Double_Window::resize(x, y, w, h);
}

void Xom_DoubleWindow::setSize(int w, int h)
{
    resize(x(), y(), w, h);
}

void Xom_DoubleWindow::refresh()
{
    redraw();
}

void Xom_DoubleWindow::update()
{
    refresh();
}

void Xom_DoubleWindow::showWindow(bool centred)
{
    if (centred) {
        int X, Y, W, H;
        Fl::screen_work_area(X, Y, W, H);
        resize(W / 2 - w() / 2 + X, H / 2 - h() / 2 + Y, w(), h());
    }
    Fl_Double_Window::show();
}

void Xom_DoubleWindow::close()
{
    timer.stop();
    idle.stop();
    hide();
}

void Xom_DoubleWindow::closeCallback(Fl_Widget*, void* data)
{
    if (auto* window = static_cast<Xom_DoubleWindow*>(data))
        guardedCall([window] { window->close(); });
}

int Xom_DoubleWindow::passOn(int event)
{
    return Fl_Double_Window::handle(event);
}

int Xom_DoubleWindow::dispatchEvent(int event)
{
    switch (event) {
    case FL_PUSH:
        return dispatchPush();
    case FL_RELEASE:
        return dispatchRelease();
    case FL_DRAG:
        return dispatchDrag();
    case FL_FOCUS:
    case FL_UNFOCUS:
        return 1;
    case FL_KEYDOWN:
        // Escape never closes the window nor reaches a hook.
        if (Fl::event_key() == FL_Escape)
            return 1;
        return onKeyDown(Fl::event_key()) ? 1 : passOn(event);
    case FL_MOVE:
        return onMouseMove(Fl::event_x(), Fl::event_y()) ? 1 : passOn(event);
    case FL_PASTE: {
        const char* text = Fl::event_text();
        const std::string pasted = text ? std::string(text, static_cast<size_t>(Fl::event_length())) : std::string();
        return onPaste(pasted) ? 1 : passOn(event);
    }
    case FL_MOUSEWHEEL:
        return dispatchWheel();
    case FL_DND_ENTER:
        if (!acceptDrop)
            return passOn(event);
        // X11 offers the drop only to a window that took the enter, and pastes the dropped
        // data into the widget below the mouse: that must be the window itself.
        Fl::belowmouse(this);
        return 1;
    case FL_DND_DRAG:
        if (acceptDrop)
            Fl::belowmouse(this);
        return acceptDrop ? 1 : 0;
    case FL_DND_LEAVE:
    case FL_DND_RELEASE:
        return acceptDrop ? 1 : 0;
    default:
        return passOn(event);
    }
}

int Xom_DoubleWindow::dispatchPush()
{
    take_focus();
    const int x = Fl::event_x();
    const int y = Fl::event_y();
    int used = 0;
    switch (Fl::event_button()) {
    case FL_LEFT_MOUSE:
        used = onLeftMouseDown(x, y);
        break;
    case FL_MIDDLE_MOUSE:
        used = onMiddleMouseDown(x, y);
        break;
    case FL_RIGHT_MOUSE:
        used = onRightMouseDown(x, y);
        break;
    default:
        break;
    }
    return used ? 1 : passOn(FL_PUSH);
}

int Xom_DoubleWindow::dispatchRelease()
{
    int used = 0;
    switch (Fl::event_button()) {
    case FL_LEFT_MOUSE:
        used = onLeftMouseUp();
        break;
    case FL_MIDDLE_MOUSE:
        used = onMiddleMouseUp();
        break;
    case FL_RIGHT_MOUSE:
        used = onRightMouseUp();
        break;
    default:
        break;
    }
    return used ? 1 : passOn(FL_RELEASE);
}

int Xom_DoubleWindow::dispatchDrag()
{
    const int x = Fl::event_x();
    const int y = Fl::event_y();
    const int state = Fl::event_state();
    int used = 0;
    if (state & FL_BUTTON1)
        used = onLeftMouseDrag(x, y);
    else if (state & FL_BUTTON2)
        used = onMiddleMouseDrag(x, y);
    else if (state & FL_BUTTON3)
        used = onRightMouseDrag(x, y);
    return used ? 1 : passOn(FL_DRAG);
}

int Xom_DoubleWindow::dispatchWheel()
{
    int used = 0;
    if (Fl::event_dy() == 1)
        used = onMouseWheelDown();
    else if (Fl::event_dy() == -1)
        used = onMouseWheelUp();
    return used ? 1 : passOn(FL_MOUSEWHEEL);
}

Xom_Window::Xom_Window(int, int, int w, int h, const char* title)
    : Fl_Window(0, 0, w, h, title)
{
    applyWindowLook(*this);
    user_data(this);
}

void Xom_Window::setSize(int w, int h)
{
    Fl_Window::resize(x(), y(), w, h);
}

} // namespace Pmx
