/*
 * Builds the program's dialogs on Xom_Dialog, a window whose main column stacks a content layout,
 * a one-pixel separator and a button area. The value and warning dialogs fill that frame and hand
 * it to runModalDialog. That function shows the dialog as modal and reads Fl::readqueue until OK,
 * Cancel or the window itself comes out. On OK it stores the answers, and in every case it hides
 * the dialog with deletion deferred. The error message box is a separate window, shown without
 * waiting.
 */
#include "toolkit/dialogs.h"

#include "platform/window_icon.h"
#include "resources/message_icons.h"
#include "toolkit/callback_guard.h"
#include "toolkit/check_box.h"
#include "toolkit/image_box.h"
#include "toolkit/inputs.h"
#include "toolkit/layouts.h"
#include "toolkit/modal_seam.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Help_View.H>
#include <FL/fl_ask.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <algorithm>
#include <cmath>

namespace Pmx {

// Each image is decoded from JPEG bytes built into the program; the first argument is its name.
Fl_JPEG_Image infoIcon("info.jpg", Resources::infoIconJpeg);
Fl_JPEG_Image warningIcon("WarningIcon.jpg", Resources::warningIconJpeg);
Fl_JPEG_Image errorIcon("erroicon.jpg", Resources::errorIconJpeg);

namespace {

// The content gets the dialog's height less this, so a 120-high dialog leaves 62.
constexpr int buttonAreaHeight = 58;
constexpr Fl_Color white = 0xffffff00;
constexpr uchar dialogRed = 74, dialogGreen = 84, dialogBlue = 89;

// Moves the window, keeping its size, so that the given half size is centred on the work
// area of the screen under the mouse pointer.
void centreOnWorkArea(Fl_Window& window, int halfWidth, int halfHeight)
{
    int X, Y, W, H;
    Fl::screen_work_area(X, Y, W, H);
    // On a 1920 by 1040 work area at 0,0 with half sizes 150 and 60, the window goes to 810,460.
    window.position(X + W / 2 - halfWidth, Y + H / 2 - halfHeight);
}

void endDialog(Fl_Window& window)
{
    window.hide();
    // Fl::delete_widget defers the deletion until control is back in the event loop, so a callback
    // still running on this window does not touch freed memory.
    Fl::delete_widget(&window);
}

// Enter or keypad Enter that the focused widget left unused presses the button, as it presses
// the toolkit's return button; the window's group would move the focus on with it.
int pressOnEnter(Fl_Widget* button)
{
    const int key = Fl::event_key();
    // Returning 0 lets the caller pass the key on to the usual handling.
    if ((key != FL_Enter && key != FL_KP_Enter) || !button || !button->active_r())
        return 0;
    button->do_callback();
    return 1;
}

// The accepting and refusing buttons at the right end of a 23-high row of the button area.
void addAnswerButtons(Xom_Dialog& dialog, const char* accept, const char* refuse)
{
    Xom_HLayoutLR* row = dialog.buttonArea->addRow(23);
    row->beginRight();
    dialog.okButton = makeDialogButton(accept);
    dialog.cancelButton = makeDialogButton(refuse);
    dialog.end();
}

// One labelled number row of the value dialogs; returns its spinner.
Xom_Spinner* addNumberRow(Xom_Dialog& dialog, const char* label, double value, double minimum,
                          double maximum, double step, Fl_Boxtype box)
{
    // A 168-wide label plus a 100-wide spinner, or a lone 277-wide spinner, make up one row.
    Xom_HLayout* row = dialog.content->addHLayout(25, 0);
    row->begin();
    if (label) {
        auto* text = new Xom_Box(0, 0, 168, 25);
        text->color(dialogColor);
        text->text = label;
        text->textColor = white;
        text->textAlign = FL_ALIGN_LEFT;
    }
    auto* spinner = new Xom_Spinner(0, 0, label ? 100 : 277, 25);
    spinner->type(FL_FLOAT_INPUT);
    spinner->box(box);
    spinner->color(0x5e686d00);
    spinner->upButton().color(0x5e686d00);
    spinner->downButton().color(0x5e686d00);
    spinner->selection_color(white);
    spinner->textcolor(white);
    spinner->value(value);
    spinner->minimum(minimum);
    spinner->maximum(maximum);
    spinner->step(step);
    // The spinner's callback runs on each change, arrow clicks included.
    spinner->when(FL_WHEN_CHANGED);
    // Enter is left to the dialog, whose "OK" takes the typed number.
    spinner->input().when(FL_WHEN_RELEASE);
    row->end();
    return spinner;
}

} // namespace

// ---------------------------------------------------------------- Xom_Dialog

int titleBarWidth(const char* title)
{
    // A desktop's title font is about this large and bold; the bar's close, maximise and
    // minimise buttons and its margins take the room beside it.
    constexpr int titleFontSize = 14;
    constexpr int buttonsRoom = 120;
    // An empty or null title needs only the buttons' room of 120.
    if (!title || !*title)
        return buttonsRoom;
    // Measuring text needs the display open, and this may run before any window is shown.
    fl_open_display();
    const Fl_Font font = fl_font();
    const Fl_Fontsize size = fl_size();
    fl_font(FL_HELVETICA_BOLD, titleFontSize);
    // A title 80 pixels wide gives 200.
    const int width = static_cast<int>(std::ceil(fl_width(title))) + buttonsRoom;
    // Drawing that follows keeps the font it had.
    if (size > 0)
        fl_font(font, size);
    return width;
}

// The window is at least as wide as its title needs, and titleWidening keeps the extra. For
// example, 300 requested and 360 needed gives 60, which runModalDialog adds back when centring.
Xom_Dialog::Xom_Dialog(int requestedWidth, int h, const char* title)
    : Xom_Window(0, 0, std::max(requestedWidth, titleBarWidth(title)), h, title)
    , titleWidening(w() - requestedWidth)
{
    const int width = w();
    // Closing the window hides it and queues its deletion through closeCallback.
    callback(closeCallback, this);
    color(dialogColor);
    begin();
    mainColumn = new Xom_VLayout(0, 0, width, h);
    mainColumn->color(dialogColor);
    mainColumn->begin();

    content = new Xom_VHLayout(0, 0, width, h - buttonAreaHeight);
    content->setColor(dialogRed, dialogGreen, dialogBlue);
    content->column->top->layout->spacing(10);
    content->column->bottom->layout->spacing(10);
    content->column->setMargins(10, 10, 10, 0);

    mainColumn->end();
    // Ending and beginning mainColumn again makes it the current group, whatever group creating
    // the content left current, so the separator and the button area become its children.
    mainColumn->begin();
    auto* separator = new Xom_Box(0, 0, width, 1);
    separator->box(FL_FLAT_BOX);
    separator->color(0x8e8e8e00);

    buttonArea = new Xom_VHLayout(0, 0, width, buttonAreaHeight);
    buttonArea->setColor(dialogRed, dialogGreen, dialogBlue);
    buttonArea->column->setMargins(10, 20, 10, 0);

    mainColumn->end();
    // A growing window gives its extra height to the content, and the button area stays 58 high.
    mainColumn->resizable(content);
    end();
    // Centred at once; runModalDialog centres the dialog again after showing it, with the title
    // widening added.
    centreOnWorkArea(*this, width / 2, h / 2);
}

int Xom_Dialog::handle(int event)
{
    return guardedCall([this, event] {
        // The key comes here last from the focused widget's groups; as a shortcut it would go
        // to the groups under the mouse first, which move the focus on with Enter.
        if ((event == FL_KEYBOARD || event == FL_SHORTCUT) && enterAccepts && pressOnEnter(okButton))
            return 1;
        // A failure while handling makes guardedCall return 0, as if the event went unused.
        return Xom_Window::handle(event);
    });
}

// Widgets created after this go into the top layout of the content column.
void Xom_Dialog::beginContent()
{
    content->end();
    content->column->top->layout->begin();
}

void Xom_Dialog::endContent()
{
    content->end();
    end();
}

void Xom_Dialog::closeCallback(Fl_Widget*, void* data)
{
    guardedCall([data] {
        if (data)
            endDialog(*static_cast<Xom_Dialog*>(data));
    });
}

void setDialogMargins(Xom_Dialog& dialog, const DialogMargins& content,
                      const DialogMargins& buttons)
{
    dialog.content->column->setMargins(content.left, content.right, content.top, content.bottom);
    dialog.buttonArea->column->setMargins(buttons.left, buttons.right, buttons.top, buttons.bottom);
    // Both layouts take the main column's width again so the new margins are applied.
    const int w = dialog.mainColumn->w();
    dialog.content->resize(dialog.content->x(), dialog.content->y(), w,
                           dialog.mainColumn->h() - buttonAreaHeight);
    dialog.buttonArea->resize(dialog.buttonArea->x(), dialog.buttonArea->y(), w, buttonAreaHeight);
}

Xom_Button* makeDialogButton(const char* label)
{
    auto* button = new Xom_Button(0, 0, 90, 22, label);
    button->color(dialogColor);
    button->selection_color(dialogColor);
    button->labelcolor(white);
    button->labelsize(12);
    return button;
}

int runModalDialog(Xom_Dialog& dialog, int halfWidth, int halfHeight,
                   const std::function<void()>& storeResults, bool beep)
{
    dialog.resizable(nullptr);
    if (dialog.okButton)
        dialog.hotspot(dialog.okButton, 0);
    dialog.set_modal();
    dialog.show();
    // Centred after show, with half the title widening added: a half width of 150 and a widening
    // of 60 give 180, the middle of a 360-wide window.
    centreOnWorkArea(dialog, halfWidth + dialog.titleWidening / 2, halfHeight);
    if (beep)
        fl_beep(FL_BEEP_DEFAULT);

    // A stand-in or a callback may let the toolkit delete the dialog while we wait.
    Fl_Widget_Tracker alive(&dialog);
    // modalStandIn, when set, gets the shown dialog before any event is read.
    if (const ModalStandIn& standIn = modalStandIn())
        standIn(dialog);
    for (;;) {
        // Each queued widget is looked at before waiting again; widgets other than OK, Cancel and
        // the dialog are passed over.
        while (Fl_Widget* widget = Fl::readqueue()) {
            // Checked for each widget, since a callback or modalStandIn may have hidden or deleted
            // the dialog.
            if (!alive.exists() || !dialog.shown())
                return 0;
            if (widget == dialog.okButton) {
                // The fields take their text on Enter or when left: the answer gets the
                // number on screen.
                takeTypedText(dialog);
                if (storeResults)
                    storeResults();
                // storeResults has already read the fields; endDialog hides the dialog and only
                // queues its deletion.
                endDialog(dialog);
                return 1;
            }
            if (widget == dialog.cancelButton || widget == &dialog) {
                endDialog(dialog);
                return 0;
            }
        }
        if (!alive.exists() || !dialog.shown())
            return 0;
        // Blocks until an event arrives, then the queue is read again.
        Fl::wait();
    }
}

// ---------------------------------------------------------------- value dialogs

int inputValueDialog(const char* title, const char* label, double* value, double minimum,
                     double maximum, double step)
{
    auto* dialog = new Xom_Dialog(300, 120, title);
    Xom_Spinner* spinner =
        addNumberRow(*dialog, label, *value, minimum, maximum, step, FL_FLAT_BOX);
    addAnswerButtons(*dialog, "OK", "Cancel");
    setDialogMargins(*dialog, {10, 10, 15, 0}, {10, 10, 10, 0});
    // The half sizes are half of 300 by 120. The lambda's references stay valid because the loop
    // returns before this function does.
    return runModalDialog(*dialog, 150, 60, [&] { *value = spinner->value(); });
}

int inputValuesDialog(const char* title, const std::vector<const char*>& labels,
                      std::vector<double>& values, const std::vector<double>& minimums,
                      const std::vector<double>& maximums, const std::vector<double>& steps,
                      const char* checkText, bool* checkState)
{
    auto* dialog = new Xom_Dialog(300, 200, title);
    std::vector<Xom_Spinner*> spinners;
    // labels sets the row count, and at() throws std::out_of_range when values, minimums, maximums
    // or steps has fewer entries.
    for (std::size_t i = 0; i < labels.size(); ++i)
        spinners.push_back(addNumberRow(*dialog, labels[i], values.at(i), minimums.at(i),
                                        maximums.at(i), steps.at(i), FL_UP_BOX));
    Fl_Check_Button* check = nullptr;
    // The check row appears only with checkText; with a null checkState it starts unchecked and
    // nothing is written back.
    if (checkText) {
        Xom_HLayout* row = dialog->content->addHLayout(30, 0);
        row->begin();
        check = new Fl_Check_Button(0, 0, 300, 30, checkText);
        check->box(FL_FLAT_BOX);
        // engravedCheckBox keeps the square visible on the dialog's colour.
        check->down_box(engravedCheckBox());
        check->color(dialogColor);
        check->selection_color(0x4ec4cb00);
        check->value(checkState && *checkState);
        check->labelsize(12);
        check->labelcolor(white);
        check->clear_visible_focus();
        row->end();
    }
    addAnswerButtons(*dialog, "OK", "Cancel");
    setDialogMargins(*dialog, {10, 10, 15, 0}, {10, 10, 10, 0});
    return runModalDialog(*dialog, 150, 100, [&] {
        // values has at least one entry per spinner, as the at() calls above required.
        for (std::size_t i = 0; i < spinners.size(); ++i)
            values[i] = spinners[i]->value();
        if (check && checkState)
            *checkState = check->value() != 0;
    });
}

// Created in whatever group is current, so callers open a row first.
Fl_Help_View* makeHtmlView(int w, int h, const std::string& html, const TextStyle& style, Fl_Color color,
                           Fl_Color selectionColor)
{
    auto* view = new Fl_Help_View(0, 0, w, h);
    view->box(FL_FLAT_BOX);
    view->color(color);
    view->selection_color(selectionColor);
    view->value(html.c_str());
    view->align(style.align);
    view->textsize(style.size);
    view->textcolor(style.color);
    view->textfont(style.font);
    return view;
}

int warningDialog(const std::string& text, const TextStyle& style, Fl_Color viewColor,
                  Fl_Color viewSelectionColor, int lines)
{
    // Each line after the first makes the text, and the dialog around it, that much taller.
    const int extra = std::max(lines - 1, 0) * (style.size + 5);
    auto* dialog = new Xom_Dialog(400, 110 + extra, "Warning");
    Xom_HLayout* row = dialog->content->addHLayout(36 + extra, 0);
    row->begin();
    makeHtmlView(380, 25 + extra, text, style, viewColor, viewSelectionColor);
    row->end();
    addAnswerButtons(*dialog, "Yes", "No");
    // Enter does not press Yes through pressOnEnter.
    dialog->enterAccepts = false;
    setDialogMargins(*dialog, {10, 10, 10, 0}, {10, 16, 10, 0});
    // There are no results to store; the beep marks the warning, and 1 means Yes.
    return runModalDialog(*dialog, 200, 55 + extra / 2, {}, true);
}

// ---------------------------------------------------------------- message box

Xom_MessageBox::Xom_MessageBox(const char* text)
    : Fl_Double_Window(Fl::x() + Fl::w() / 2 - 229, Fl::y() + Fl::h() / 2 - 66, 458, 132, "Error")
{
    // Placed first at the middle of the main screen, then moved onto the work area at the end of
    // construction.
    setWindowIcon(*this);
    color(0xf0f0f000);
    callback(closeCallback, this);

    auto* strip = new Fl_Box(0, 0, 70, 84);
    strip->box(FL_FLAT_BOX);
    strip->color(white);

    auto* view = new Fl_Help_View(70, 0, 388, 84);
    view->box(FL_FLAT_BOX);
    view->color(white);
    view->textcolor(FL_FOREGROUND_COLOR);
    view->textfont(FL_HELVETICA);
    view->textsize(12);
    // Starts with an empty paragraph, so the text sits lower in the view; a null text shows
    // nothing after it.
    view->value((std::string("<p></p>") + (text ? text : "")).c_str());

    okButton_ = new Fl_Button(360, 96, 88, 24, "OK");
    okButton_->box(FL_THIN_UP_BOX);
    okButton_->color(0xf0f0f000);
    okButton_->selection_color(0xf0f0f000);
    okButton_->labelsize(12);
    // OK closes the box the same way the title bar does.
    okButton_->callback(closeCallback, this);

    auto* picture = new Fl_Box(28, 14, 36, 36);
    picture->color(white);
    picture->image(errorIcon);
    // FL_ALIGN_CLIP keeps the icon drawn within the 36 by 36 box.
    picture->align(FL_ALIGN_CLIP);

    end();
    // Modal, so other windows get no events, yet nothing here waits for it to close.
    set_modal();
    centreOnWorkArea(*this, w() / 2, h() / 2);
}

int Xom_MessageBox::handle(int event)
{
    return guardedCall([this, event] {
        // Only shortcut events are checked here, so Enter reaches OK only when no focused widget
        // used it.
        if (event == FL_SHORTCUT && pressOnEnter(okButton_))
            return 1;
        return Fl_Double_Window::handle(event);
    });
}

void Xom_MessageBox::closeCallback(Fl_Widget*, void* data)
{
    guardedCall([data] {
        if (data)
            endDialog(*static_cast<Xom_MessageBox*>(data));
    });
}

void showErrorMessage(const char* text)
{
    // Beeps, shows the box and returns at once; the box deletes itself when it is closed.
    fl_beep(FL_BEEP_ERROR);
    auto* box = new Xom_MessageBox(text);
    box->show();
    if (const ModalStandIn& standIn = modalStandIn())
        standIn(*box);
}

} // namespace Pmx
