/*
 * Turns FLTK's raw events into the window bases' virtual hooks, and builds the main window from a
 * central area with five bars laid out around it. Xom_DoubleWindow::handle runs dispatchEvent
 * under guardedCall, and any hook that returns zero lets the event go on to the children through
 * passOn. Xom_MainWindow adds a last step that offers unconsumed shortcuts to hidden bars. Drops
 * are taken by the window itself, helped by a global event handler installed on the first window's
 * construction. The status bar keeps a message, an optional note over it and a single-shot timer
 * that brings the default text back; failures caught in callbacks go there while a main window
 * exists.
 */
#include "toolkit/main_window.h"

#include "platform/window_icon.h"
#include "toolkit/callback_guard.h"
#include "toolkit/image_box.h"
#include "toolkit/inputs.h"
#include "toolkit/shortcuts.h"

#include <FL/Fl.H>
#include <FL/Fl_Menu_Button.H>
#include <FL/fl_draw.H>

#include <array>
#include <memory>

namespace Pmx {

const char* const applicationTitle = "Pelmox Photo Viewer (1.5.2)";

namespace {

// Inside, text over image, clipped and wrapped.
constexpr Fl_Align windowLabelAlign = 240;
constexpr Fl_Color windowFace = 0xeef3fa00;
constexpr Fl_Color menuSelection = 0xfdf4bf00;
// How long a failure caught in a callback stays on the status bar.
constexpr int failureSeconds = 10;

// Shared by all main windows; picking a toggle flips its check mark here.
Fl_Menu_Item barContextMenu[] = {
    {"\tMenuBar\t", FL_CTRL | FL_SHIFT | 'm', nullptr, reinterpret_cast<void*>(1),
     FL_MENU_TOGGLE | FL_MENU_VALUE | FL_MENU_DIVIDER, 0, 0, 0, 0},
    {"\tTopBar\t", 0, nullptr, reinterpret_cast<void*>(2), FL_MENU_TOGGLE | FL_MENU_VALUE | FL_MENU_DIVIDER, 0, 0, 0, 0},
    {"\tLeftBar\t", 0, nullptr, reinterpret_cast<void*>(3), FL_MENU_TOGGLE | FL_MENU_VALUE, 0, 0, 0, 0},
    {"\tRightBar\t", 0, nullptr, reinterpret_cast<void*>(4), FL_MENU_TOGGLE | FL_MENU_VALUE | FL_MENU_DIVIDER, 0, 0, 0, 0},
    {"\tStatusBar\t", 0, nullptr, reinterpret_cast<void*>(5), FL_MENU_TOGGLE | FL_MENU_VALUE, 0, 0, 0, 0},
    {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0},
};

// Gives a bar and every part inside it the colour of a colour-map entry, read now.
void paintBar(Xom_VHLayout& bar, Fl_Color entry)
{
    uchar r, g, b;
    Fl::get_color(entry, r, g, b);
    bar.setColor(r, g, b);
}

// A hidden bar takes no room, so layoutBars can subtract these sizes whether or not the bar is
// shown.
int shownHeight(const Fl_Widget& bar)
{
    return bar.visible() ? bar.h() : 0;
}

int shownWidth(const Fl_Widget& bar)
{
    return bar.visible() ? bar.w() : 0;
}

// FLTK hands a drop's release to the widget below the mouse, which is seldom the window that
// took the drag: as the drag source lets its pointer grab go, X tells the window that the
// pointer has come back, and FLTK answers that with an FL_MOVE, which makes the child under
// the pointer the widget below the mouse. That child refuses the release, and FLTK refuses
// the drop. A release that no widget took comes here: the window base around the widget
// below the mouse takes it when it takes drops, and becomes the widget below the mouse, into
// which FLTK then pastes the dropped data.
int takeDropForItsWindow(int event)
{
    // Only a release needs this; returning 0 for other events leaves them to FLTK's usual
    // handling.
    if (event != FL_DND_RELEASE)
        return 0;
    // Walks out from the widget below the mouse to the nearest window base; if that window refuses
    // drops, the search ends there instead of trying an outer window.
    for (Fl_Widget* widget = Fl::belowmouse(); widget; widget = widget->parent()) {
        auto* window = dynamic_cast<Xom_DoubleWindow*>(widget);
        if (!window)
            continue;
        if (!window->takesDrops())
            return 0;
        // Returning 1 tells FLTK the release was taken, and the paste then goes to this window.
        Fl::belowmouse(window);
        return 1;
    }
    return 0;
}

void takeDropsNoWidgetTook()
{
    // The static initialiser runs only on the first call, so constructing many windows installs
    // the handler once.
    static const bool added = [] {
        Fl::add_handler(takeDropForItsWindow);
        return true;
    }();
    static_cast<void>(added);
}

template <class Window>
void applyWindowLook(Window& window)
{
    setWindowIcon(window);
    // The window constructor leaves the window as the current group; ending it here stops later
    // widgets from landing in it by accident. Xom_MainWindow reopens it with begin().
    window.end();
    window.align(windowLabelAlign);
    window.color(windowFace);
    window.box(FL_FLAT_BOX);
    window.resizable(&window);
}

} // namespace

// Both hooks capture this, which is why the destructor stops and clears them. maxWidth and
// maxHeight start far beyond the screen size, so they set no practical limit; the zero maxima
// given to size_range set none either.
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
    takeDropsNoWidgetTook();
}

Xom_DoubleWindow::~Xom_DoubleWindow()
{
    // The timer and idle functions capture this, so they are stopped and dropped before the
    // window's members go.
    idle.stop();
    idle.function = nullptr;
    timer.stop();
    timer.function = nullptr;
}

void Xom_DoubleWindow::draw()
{
    guardedCall([this] {
        // A hidden window draws nothing. Otherwise the box and children are drawn first, so onDraw
        // paints over them.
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

void Xom_DoubleWindow::setSize(int w, int h)
{
    // Keeps the position; on a main window the virtual resize also lays the bars out again.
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
        // Centres within the work area, with its origin added. Example: work area (0, 0, 1920,
        // 1040) and an 800x600 window give x = 960 - 400 = 560 and y = 520 - 300 = 220.
        resize(W / 2 - w() / 2 + X, H / 2 - h() / 2 + Y, w(), h());
    }
    show();
}

void Xom_DoubleWindow::close()
{
    // Set before hide, so code that runs while the window hides already sees closed() as true.
    closed_ = true;
    timer.stop();
    idle.stop();
    hide();
}

void Xom_DoubleWindow::show()
{
    // A window shown again is no longer closed, so work started for it can run.
    closed_ = false;
    Fl_Double_Window::show();
}

bool windowClosed(const Fl_Widget& widget)
{
    // A dialog that is a plain Xom_Window, or a widget that is in no window, counts as not closed.
    const auto* const window = dynamic_cast<const Xom_DoubleWindow*>(widget.top_window());
    return window && window->closed();
}

void Xom_DoubleWindow::closeCallback(Fl_Widget*, void* data)
{
    // Goes through the virtual close, so a derived window's close also runs when the user closes
    // it.
    if (auto* window = static_cast<Xom_DoubleWindow*>(data))
        guardedCall([window] { window->close(); });
}

int Xom_DoubleWindow::passOn(int event)
{
    // The toolkit's own handling, which passes the event on to the children.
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
        // Taking focus events lets the window itself hold the keyboard focus, so keys reach
        // onKeyDown.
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
        // The event text may be null; copying exactly event_length bytes keeps the pasted data
        // whole.
        const std::string pasted = text ? std::string(text, static_cast<size_t>(Fl::event_length())) : std::string();
        return onPaste(pasted) ? 1 : passOn(event);
    }
    case FL_MOUSEWHEEL:
        return dispatchWheel();
    case FL_SHORTCUT:
        // A command's key ends typing in a field as a press elsewhere does: the command works
        // with the number the field shows.
        takeTypedText(*this);
        return passOn(event);
    case FL_DND_ENTER:
        // A window that does not accept drops passes the enter on, so a child can take it.
        if (!acceptDrop)
            return passOn(event);
        [[fallthrough]];
    case FL_DND_DRAG:
        if (!takesDrops())
            return 0;
        // X11 offers the drop only to a window that took the enter, and pastes the dropped
        // data into the widget below the mouse: that must be the window itself.
        Fl::belowmouse(this);
        return 1;
    case FL_DND_LEAVE:
        // The leave is consumed only while drops are accepted; it does not depend on menus or
        // modal windows.
        return acceptDrop ? 1 : 0;
    case FL_DND_RELEASE:
        return takesDrops() ? 1 : 0;
    default:
        return passOn(event);
    }
}

bool Xom_DoubleWindow::takesDrops() const
{
    // Fl::grab() is set while a menu is open; a modal window other than this one also blocks the
    // drop.
    return acceptDrop && !Fl::grab() && (!Fl::modal() || Fl::modal() == this);
}

int Xom_DoubleWindow::dispatchPush()
{
    // A press elsewhere ends typing in a field, also where it does not move the focus (a
    // button that never shows a focus frame, the picture): the field takes its number before
    // anything the press starts.
    if (Fl_Widget* focus = Fl::focus(); focus && !Fl::event_inside(focus))
        takeTypedText(*this);
    // Taken after the field has given up its text, so the window gets the keys that follow the
    // press.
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
    // A press no hook used goes to the children, as for a window without hooks.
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
    // Buttons are tested left first, so a drag with the left and right buttons held goes to the
    // left hook only.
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
    // Only single steps call the hooks, with positive dy meaning down; a larger step such as 3
    // goes straight to the children.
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
    // The window is its own user data, so a callback can find it from the data pointer.
    user_data(this);
}

void Xom_Window::setSize(int w, int h)
{
    Fl_Window::resize(x(), y(), w, h);
}

Xom_ToolBar::Xom_ToolBar(int x, int y, int w, int h)
    : Xom_VHLayout(x, y, w, h)
{
    end();
    setColor(214, 219, 233);
    // The margins are only stored here; placing the parts inside them is left to the layout.
    marginLeft = marginRight = marginTop = marginBottom = 4;
}

Xom_StatusBar::Xom_StatusBar(int x, int y, int w, int h)
    : Xom_VHLayout(x, y, w, h)
{
    setColor(0, 122, 204);
    end();
    // A single-shot timer: each message brings the default text back once its time runs out.
    timer.function = [this] { restoreDefaultText(); };
    timer.singleShot = true;
}

Xom_StatusBar::~Xom_StatusBar()
{
    timer.stop();
    timer.function = nullptr;
}

void Xom_StatusBar::showMessage(const std::string& text, int seconds)
{
    if (!message)
        return;
    postMessage(text, seconds);
    // A very short wait lets the toolkit draw the new text before the caller goes on working.
    Fl::wait(0.001);
}

void Xom_StatusBar::postMessage(const std::string& text, int seconds)
{
    if (!message)
        return;
    // A new message ends any note and any passing message, as the header promises.
    noted_ = false;
    passing_ = false;
    messageText_ = text;
    showText(text);
    // Restarting the timer gives each new message its full time, even if an earlier one was still
    // showing.
    timer.interval = static_cast<double>(seconds);
    timer.start();
}

void Xom_StatusBar::postPassingMessage(const std::string& text, int seconds)
{
    postMessage(text, seconds);
    // Set only when a box exists; otherwise postMessage returned early and nothing is passing.
    passing_ = message != nullptr;
}

void Xom_StatusBar::withdrawPassingMessage()
{
    // Another message cleared the flag, so the message that replaced the passing one stays up.
    if (!passing_)
        return;
    timer.stop();
    restoreDefaultText();
}

void Xom_StatusBar::restoreDefaultText()
{
    if (!message)
        return;
    passing_ = false;
    messageText_ = defaultText;
    // During a note only the saved text changes, so endNote later shows the default text instead
    // of the expired message.
    if (!noted_)
        showText(defaultText);
}

void Xom_StatusBar::showNote(const std::string& text)
{
    if (!message)
        return;
    // Only the first note saves what the box shows. Example: message A, then note B, then note C;
    // endNote shows A, not B.
    if (!noted_)
        messageText_ = message->text;
    noted_ = true;
    showText(text);
}

void Xom_StatusBar::endNote()
{
    if (!message || !noted_)
        return;
    noted_ = false;
    showText(messageText_);
}

void Xom_StatusBar::showText(const std::string& text)
{
    message->text = text;
    message->redraw();
    // The bar is redrawn as well as the box, so the area around the text is painted again.
    redraw();
}

Xom_MenuBar::Xom_MenuBar(int x, int y, int w, int h, const char* label)
    : Fl_Menu_Bar(x, y, w, h, label)
{
    color(0xe0e6f500);
    selection_color(menuSelection);
    box(FL_FLAT_BOX);
    down_box(FL_FLAT_BOX);
    textfont(FL_HELVETICA);
    textsize(12);
    align(FL_ALIGN_TEXT_OVER_IMAGE | FL_ALIGN_CLIP | FL_ALIGN_WRAP);
}

void Xom_MenuBar::draw()
{
    guardedCall([this] {
        // Paints the whole bar first, then draws the items from 6 pixels in. next() steps over
        // each item's submenu, so only the top-level items are drawn.
        fl_draw_box(barBox, x(), y(), w(), h(), barColor);
        if (!menu() || !menu()->text)
            return;
        const int top = y() + Fl::box_dy(box());
        const int bottom = y() + h() - Fl::box_dh(box()) - 1;
        int X = x() + 6;
        for (const Fl_Menu_Item* item = menu()->first(); item && item->text; item = item->next()) {
            // Example: a label 40 pixels wide gives an item 56 wide; an item starting at 6 ends at
            // 62, and its divider's lines fall at 56 and 57, inside the item's padding.
            const int width = item->measure(nullptr, this) + 16;
            item->draw(X, y(), width, h(), this);
            X += width;
            if (item->flags & FL_MENU_DIVIDER) {
                fl_color(FL_DARK3);
                fl_yxline(X - 6, top, bottom);
                fl_color(FL_LIGHT3);
                fl_yxline(X - 5, top, bottom);
            }
        }
    });
}

int Xom_MenuBar::handle(int event)
{
    return guardedCall([this, event] {
        if (event == FL_PUSH && Fl::event_button() == FL_RIGHT_MOUSE)
            return popUpContextMenu();
        // The matching right release is swallowed, so Fl_Menu_Bar never sees a lone right-button
        // release.
        if (event == FL_RELEASE && Fl::event_button() == FL_RIGHT_MOUSE)
            return 1;
        return Fl_Menu_Bar::handle(event);
    });
}

int Xom_MenuBar::popUpContextMenu()
{
    // A right click is consumed even with no context menu, so it never opens the bar's own menus.
    if (!contextMenu || !contextEnabled)
        return 1;
    popUpMenu(contextMenu, {popupColor, menuSelection, popupTextColor, 12, 12, FL_HELVETICA},
              contextCallback && contextData ? contextCallback : nullptr, contextData);
    return 1;
}

void popUpMenu(const Fl_Menu_Item* menu, const PopupLook& look, Fl_Callback* callback, void* data)
{
    Fl_Group* const current = Fl_Group::current();
    // Clearing the current group keeps the temporary button out of any group being built; it is
    // restored at once.
    Fl_Group::current(nullptr);
    auto popup = std::make_unique<Fl_Menu_Button>(Fl::event_x(), Fl::event_y(), 0, 0);
    Fl_Group::current(current);
    popup->box(FL_FLAT_BOX);
    popup->down_box(FL_FLAT_BOX);
    popup->color(look.color);
    popup->selection_color(look.selectionColor);
    popup->textcolor(look.textColor);
    popup->labelsize(look.labelSize);
    popup->textsize(look.textSize);
    popup->textfont(look.textFont);
    popup->clear_visible_focus();
    popup->menu(menu);
    if (callback)
        popup->callback(callback, data);
    // popup() returns once the menu closes, and the unique_ptr then deletes the button.
    popup->popup();
}

Fl_Menu_Item* barContextMenuItems()
{
    return barContextMenu;
}

Xom_MainWindow::Xom_MainWindow(int w, int h)
    : Xom_DoubleWindow(0, 0, w, h)
{
    // Reopens the window group that applyWindowLook closed, so the central area and bars become
    // its children.
    begin();
    // These starting geometries are only a first guess; layoutBars places everything again on each
    // resize.
    central = new Fl_Group(30, 55, w - 60, h - 82, applicationTitle);
    central->end();

    topBar = new Xom_ToolBar(-2, 25, w + 2, 25);
    topBar->box(FL_BORDER_BOX);
    paintBar(*topBar, FL_LIGHT2);
    topBar->end();

    leftBar = new Xom_ToolBar(0, 50, 25, h - 72);
    leftBar->column->top->layout->spacing(10);
    paintBar(*leftBar, FL_DARK2);
    leftBar->end();

    rightBar = new Xom_ToolBar(w - 25, 50, 25, h - 72);
    rightBar->column->top->layout->spacing(10);
    paintBar(*rightBar, FL_DARK2);
    rightBar->end();

    statusBar = new Xom_StatusBar(0, h - 22, w, 22);
    paintBar(*statusBar, FL_LIGHT2);
    statusBar->marginLeft = 5;
    statusBar->marginRight = 5;
    statusBar->marginTop = 0;
    statusBar->marginBottom = 0;
    statusBar->end();

    // The bar takes the window's label, which is applicationTitle.
    menuBar = new Xom_MenuBar(-2, 0, w + 2, menuBarHeight, label());
    menuBar->barBox = FL_FLAT_BOX;
    menuBar->barColor = Fl::get_color(FL_LIGHT2);
    menuBar->color(Fl::get_color(FL_LIGHT1));
    menuBar->textsize(12);
    menuBar->textcolor(Fl::get_color(FL_FOREGROUND_COLOR));
    menuBar->popupColor = Fl::get_color(FL_LIGHT1);
    menuBar->popupTextColor = Fl::get_color(FL_FOREGROUND_COLOR);
    menuBar->contextMenu = barContextMenu;
    menuBar->contextCallback = barMenuCallback;
    menuBar->contextData = this;
    // Right clicks on the bar do nothing until an owner turns this on.
    menuBar->contextEnabled = false;

    // All bars start hidden. The order from bars() is also the order in which hidden bars are
    // offered shortcuts.
    for (Fl_Widget* bar : bars())
        bar->hide();

    end();
    central->color(FL_BLACK);
    color(FL_BLACK);
    // The central area absorbs size changes; layoutBars still sets every bar's place after each
    // resize.
    resizable(central);

    // Failures caught in callbacks are posted here; without waiting, as the failure may
    // come from inside drawing.
    setCallbackFailureReporter([this](const std::string& text) { statusBar->postMessage(text, failureSeconds); });
}

Xom_MainWindow::~Xom_MainWindow()
{
    // The reporter captures this, so it is cleared before the window goes.
    setCallbackFailureReporter({});
}

void Xom_MainWindow::resize(int x, int y, int w, int h)
{
    // The base resize scales the children first; layoutBars then overrides their places.
    Fl_Double_Window::resize(x, y, w, h);
    layoutBars();
}

void Xom_MainWindow::refresh()
{
    central->redraw();
    redraw();
}

int Xom_MainWindow::onKeyDown(int key)
{
    const int both = FL_SHIFT | FL_CTRL;
    // Shift and Ctrl must both be held; other modifiers held with them do not matter.
    if (key != 'm' || (Fl::event_state() & both) != both)
        return 0;
    toggleBar(*menuBar);
    return 1;
}

int Xom_MainWindow::dispatchEvent(int event)
{
    if (Xom_DoubleWindow::dispatchEvent(event))
        return 1;
    // Only a shortcut that no shown widget and no hook consumed reaches the hidden bars.
    return event == FL_SHORTCUT ? offerShortcutToHiddenBars() : 0;
}

// The toolkit offers shortcuts to shown widgets only, but a bar's keys must work also while
// the bar is hidden (full screen, clean view, Ctrl+Shift+M). The menu bar is asked first and
// the status bar next, as the toolkit asks them when they are shown.
int Xom_MainWindow::offerShortcutToHiddenBars()
{
    for (Fl_Widget* bar : bars())
        if (!bar->visible() && bar->active() && offerShortcut(*bar))
            return 1;
    return 0;
}

std::array<Fl_Widget*, 5> Xom_MainWindow::bars() const
{
    return {menuBar, statusBar, topBar, leftBar, rightBar};
}

void Xom_MainWindow::beginCentral()
{
    central->begin();
}

void Xom_MainWindow::endCentral()
{
    central->end();
    end();
}

void Xom_MainWindow::beginWindow()
{
    begin();
}

void Xom_MainWindow::endWindow()
{
    end();
}

void Xom_MainWindow::setCentral(Fl_Group* area)
{
    // The old area's geometry is saved first, since it is deleted right after.
    const int X = central->x(), Y = central->y(), W = central->w(), H = central->h();
    remove(central);
    // delete_widget defers the deletion to the event loop, so a callback still running in the old
    // area does not lose its widget.
    Fl::delete_widget(central);
    central = area;
    // Resized before it is positioned, so position() moves it and its children together.
    area->resize(area->x(), area->y(), W, H);
    area->position(X, Y);
    // Index 0 keeps the central area drawn first, under the bars.
    insert(*area, 0);
    resizable(area);
}

// Example: an 800x600 window with all bars shown and no margins gives central (25, 50, 750, 503),
// the top bar at (-2, 25), the status bar at (0, 578), and side bars at x 0 and 775, each 503
// high.
void Xom_MainWindow::layoutBars()
{
    const int mh = shownHeight(*menuBar);
    const int th = shownHeight(*topBar);
    const int sh = shownHeight(*statusBar);
    const int lw = shownWidth(*leftBar);
    const int rw = shownWidth(*rightBar);
    central->resize(marginLeft + lw, marginTop + mh + th, w() - marginLeft - marginRight - lw - rw,
                    h() - marginTop - marginBottom - mh - th - sh);
    // Placed 2 pixels left, as in the constructor, so the bar's left border falls outside the
    // window.
    topBar->position(-2, mh);
    // A hidden status bar stays where it is, since sh = 0 would put it at the window's bottom
    // edge.
    if (statusBar->visible())
        statusBar->position(0, h() - sh);
    leftBar->resize(0, central->y(), leftBar->w(), central->h());
    rightBar->resize(central->x() + central->w() + marginRight, central->y(), rightBar->w(), central->h());
}

void Xom_MainWindow::barMenuCallback(Fl_Widget* widget, void* data)
{
    auto* menu = dynamic_cast<Fl_Menu_*>(widget);
    auto* window = static_cast<Xom_MainWindow*>(data);
    // The item is picked by label, so it is skipped when nothing is picked or the item has no
    // label.
    if (!menu || !window || !menu->mvalue() || !menu->mvalue()->label())
        return;
    guardedCall([menu, window] {
        const std::string picked = menu->mvalue()->label();
        const std::pair<const char*, Fl_Widget*> bars[] = {
            {"\tMenuBar\t", window->menuBar},   {"\tTopBar\t", window->topBar},
            {"\tLeftBar\t", window->leftBar},   {"\tRightBar\t", window->rightBar},
            {"\tStatusBar\t", window->statusBar},
        };
        for (const auto& [label, bar] : bars)
            if (picked == label) {
                window->toggleBar(*bar);
                return;
            }
    });
}

void Xom_MainWindow::toggleBar(Fl_Widget& bar)
{
    if (bar.visible())
        bar.hide();
    else
        bar.show();
    // setSize goes through resize, which calls layoutBars, so the other bars and the central area
    // take up or give back the room.
    setSize(w(), h());
    refresh();
}

} // namespace Pmx
