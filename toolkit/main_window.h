#pragma once

#include "toolkit/timer.h"

#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Window.H>

#include <string>

namespace Pmx {

// The title every window base starts with.
extern const char* const applicationTitle;

// A double-buffered window that turns the toolkit's raw events into virtual hooks, ticks a
// repeating timer into `onTimer` and closes through the virtual `close`. Hooks that return
// int return non-zero to consume the event; their coordinates are window-relative.
class Xom_DoubleWindow : public Fl_Double_Window {
public:
    // The position is not used: a window base always starts at (0, 0).
    Xom_DoubleWindow(int x, int y, int w, int h);
    ~Xom_DoubleWindow() override;

    void draw() override;
    int handle(int event) override;
    void resize(int x, int y, int w, int h) override;

    virtual void setSize(int w, int h);
    virtual void refresh();
    virtual void update();
    // Centred on the work area of the screen under the mouse when asked, then shown.
    virtual void showWindow(bool centred);
    virtual void onDraw() {}
    virtual void onTimer() {}
    virtual void onIdle() {}
    virtual int onLeftMouseDown(int, int) { return 0; }
    virtual int onRightMouseDown(int, int) { return 0; }
    virtual int onMiddleMouseDown(int, int) { return 0; }
    virtual int onLeftMouseUp() { return 0; }
    virtual int onRightMouseUp() { return 0; }
    virtual int onMiddleMouseUp() { return 0; }
    virtual int onMouseWheelUp() { return 0; }
    virtual int onMouseWheelDown() { return 0; }
    virtual int onLeftMouseDrag(int, int) { return 0; }
    virtual int onRightMouseDrag(int, int) { return 0; }
    virtual int onMiddleMouseDrag(int, int) { return 0; }
    virtual int onMouseMove(int, int) { return 0; }
    // Pasted text; a dropped file arrives here as a text/uri-list.
    virtual int onPaste(const std::string&) { return 0; }
    virtual int onKeyDown(int) { return 0; }
    virtual int dispatchEvent(int event);
    // Stops the timer and the idle hook, then hides the window.
    virtual void close();

    // The window callback: the toolkit calls it when the user asks the window to close.
    static void closeCallback(Fl_Widget* widget, void* data);

    Xom_Timer timer;
    Xom_Idle idle;
    int minWidth = 10;
    int minHeight = 10;
    int maxWidth;
    int maxHeight;
    bool acceptDrop = false;

private:
    int passOn(int event);
    int dispatchPush();
    int dispatchRelease();
    int dispatchDrag();
    int dispatchWheel();
};

// A plain window with the program's icon and look; the base of the dialogs.
class Xom_Window : public Fl_Window {
public:
    // The position is not used: the window starts at (0, 0).
    Xom_Window(int x, int y, int w, int h, const char* title);

    virtual void setSize(int w, int h);
};

} // namespace Pmx
