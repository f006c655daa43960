#pragma once

#include "toolkit/layouts.h"
#include "toolkit/timer.h"

#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Window.H>

#include <array>
#include <string>

namespace Pmx {

// The title every window base starts with.
extern const char* const applicationTitle;

// The height of a main window's menu bar.
constexpr int menuBarHeight = 25;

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

    virtual void setSize(int w, int h);
    virtual void refresh();
    virtual void update();
    // Centred on the work area of the screen under the mouse when asked, then shown through
    // the virtual show, so derived windows see every show.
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
    void show() override;
    // Whether the window was closed since it was last shown: long work done for it stops then.
    bool closed() const { return closed_; }

    // The window callback: the toolkit calls it when the user asks the window to close.
    static void closeCallback(Fl_Widget* widget, void* data);

    Xom_Timer timer;
    Xom_Idle idle;
    int minWidth = 10;
    int minHeight = 10;
    int maxWidth;
    int maxHeight;
    bool acceptDrop = false;
    // Whether a drop onto the window is taken now: it accepts drops, and neither an open menu
    // nor another window's modal loop holds the user, as for a click.
    bool takesDrops() const;

private:
    int passOn(int event);
    int dispatchPush();
    int dispatchRelease();
    int dispatchDrag();
    int dispatchWheel();

    bool closed_ = false;
};

// Whether the widget is, or is in, a window base that was closed since it was last shown.
bool windowClosed(const Fl_Widget& widget);

// A plain window with the program's icon and look; the base of the dialogs.
class Xom_Window : public Fl_Window {
public:
    // The position is not used: the window starts at (0, 0).
    Xom_Window(int x, int y, int w, int h, const char* title);

    virtual void setSize(int w, int h);
};

class Xom_Box;

// A bar of the main window: a margin container with light panels.
class Xom_ToolBar : public Xom_VHLayout {
public:
    Xom_ToolBar(int x, int y, int w, int h);
};

// The bottom bar: shows a message for a number of seconds, then its default text again.
class Xom_StatusBar : public Xom_VHLayout {
public:
    Xom_StatusBar(int x, int y, int w, int h);
    ~Xom_StatusBar() override;

    // Shows the text now and the default text again after `seconds`, then lets the toolkit
    // handle pending events once, so the text is drawn even while the caller stays busy.
    void showMessage(const std::string& text, int seconds);
    // The same without handling events, for callers that must not re-enter the event loop
    // (a failure reported from inside drawing).
    void postMessage(const std::string& text, int seconds);
    // A message that holds only while what it says is true: withdrawPassingMessage takes it
    // away early, unless another message has replaced it.
    void postPassingMessage(const std::string& text, int seconds);
    void withdrawPassingMessage();
    void restoreDefaultText();
    // Shows the text while some work lasts, over the message and without ending its time;
    // endNote shows the message again, or the default text once its time has run out. A new
    // message ends the note.
    void showNote(const std::string& text);
    void endNote();

    // The box that shows the message; its owner creates it. Nothing is shown while it is null.
    Xom_Box* message = nullptr;
    std::string defaultText = "Ready";
    Xom_Timer timer;

private:
    void showText(const std::string& text);

    // The message under a note.
    std::string messageText_;
    bool noted_ = false;
    bool passing_ = false;
};

// A menu bar with its own flat drawing and an optional context menu on a right click.
class Xom_MenuBar : public Fl_Menu_Bar {
public:
    Xom_MenuBar(int x, int y, int w, int h, const char* label = nullptr);

    void draw() override;
    int handle(int event) override;

    const Fl_Menu_Item* contextMenu = nullptr;
    Fl_Callback* contextCallback = nullptr;
    void* contextData = nullptr;
    bool contextEnabled = true;
    Fl_Color barColor = 0xccd1df00;
    Fl_Color popupColor = 0xeaf0ff00;
    Fl_Color popupTextColor = 0x01010100;
    Fl_Boxtype barBox = FL_FLAT_BOX;

private:
    int popUpContextMenu();
};

// How a pop-up menu looks.
struct PopupLook {
    Fl_Color color;
    Fl_Color selectionColor;
    Fl_Color textColor;
    int labelSize;
    int textSize;
    Fl_Font textFont;
};

// Pops the menu up at the mouse, flat and without a focus frame, and runs the picked item's
// callback (or `callback`, when given, with `data`). Returns when the menu has closed.
void popUpMenu(const Fl_Menu_Item* menu, const PopupLook& look, Fl_Callback* callback = nullptr,
               void* data = nullptr);

// The items of the bars' context menu that all main windows share; an owner may hide some.
Fl_Menu_Item* barContextMenuItems();

// The application window: a central area with a menu bar and a tool bar above it, a side bar
// on each side and a status bar below. All bars start hidden; every change of a bar's
// visibility is followed by setSize(w(), h()), which lays the bars out again. The shortcuts
// of the menus and buttons in the bars work whether the bars are shown or hidden.
class Xom_MainWindow : public Xom_DoubleWindow {
public:
    Xom_MainWindow(int w, int h);
    ~Xom_MainWindow() override;

    void resize(int x, int y, int w, int h) override;
    void refresh() override;
    // Ctrl+Shift+M shows or hides the menu bar.
    int onKeyDown(int key) override;
    // A shortcut no shown widget took goes to the hidden bars.
    int dispatchEvent(int event) override;
    virtual void beginCentral();
    virtual void endCentral();
    virtual void beginWindow();
    virtual void endWindow();

    // Puts area in place of the central area, at its position and size, under the bars.
    void setCentral(Fl_Group* area);
    void layoutBars();

    // The bars' context menu: shows the picked bar when hidden, else hides it.
    static void barMenuCallback(Fl_Widget* widget, void* data);

    Fl_Group* central;
    Xom_MenuBar* menuBar;
    Xom_ToolBar* topBar;
    Xom_ToolBar* leftBar;
    Xom_ToolBar* rightBar;
    Xom_StatusBar* statusBar;
    int marginLeft = 0;
    int marginRight = 0;
    int marginTop = 0;
    int marginBottom = 0;

private:
    void toggleBar(Fl_Widget& bar);
    int offerShortcutToHiddenBars();
    // The five bars, the menu bar and the status bar first.
    std::array<Fl_Widget*, 5> bars() const;
};

} // namespace Pmx
