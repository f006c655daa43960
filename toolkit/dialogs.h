#pragma once

#include "toolkit/main_window.h"

#include <FL/Fl_Double_Window.H>
#include <FL/Fl_JPEG_Image.H>

#include <functional>
#include <string>
#include <vector>

class Fl_Button;
class Fl_Help_View;

namespace Pmx {

class Xom_Button;
class Xom_VHLayout;
class Xom_VLayout;

// The dark colour of every dialog (74, 84, 89).
constexpr Fl_Color dialogColor = 0x4a545900;

// The width a window needs for the desktop's title bar to show this title whole: the text in
// a title bar's bold font and room for the bar's buttons.
int titleBarWidth(const char* title);

// The frame of all dialogs: a content area on top, a thin separator and a button area at the
// bottom, centred on the work area under the mouse. Closing its window goes to closeCallback;
// builders fill it and end their dialog through Fl::delete_widget. Enter presses okButton,
// as in the toolkit's own input dialogs. A title longer than w holds makes the dialog wider.
class Xom_Dialog : public Xom_Window {
public:
    Xom_Dialog(int w, int h, const char* title);

    int handle(int event) override;

    // Makes the packing layout of the content's top part current, so that widgets created
    // next are stacked from the top of the content area.
    virtual void beginContent();
    // Closes the content area and the window's group.
    virtual void endContent();

    // Hides the dialog and hands it to the toolkit's deferred deletion.
    static void closeCallback(Fl_Widget* widget, void* dialog);

    Xom_VLayout* mainColumn;
    Xom_VHLayout* content;
    Xom_VHLayout* buttonArea;
    Xom_Button* okButton = nullptr;
    Xom_Button* cancelButton = nullptr;
    // Off for a question whose answer cannot be taken back, which only a click answers.
    bool enterAccepts = true;
    // How much wider than asked the title made the dialog.
    const int titleWidening;
};

// Space between an area's edges and its column, for setDialogMargins.
struct DialogMargins {
    int left, right, top, bottom;
};

// Replaces the margins of the content and button areas and sizes both to the main column
// (the button area 58 high at the bottom); builders call it once their widgets stand.
void setDialogMargins(Xom_Dialog& dialog, const DialogMargins& content,
                      const DialogMargins& buttons);

// A 90 x 22 dialog button in the dialog colour with a white label, created in the current
// group.
Xom_Button* makeDialogButton(const char* label);

// Shows the dialog modal, centred on the work area under the mouse by the given half size,
// hands it to the modal stand-in when one is set, and runs the toolkit's loop until it is
// accepted (okButton, returns 1 after the focused input has taken what was typed into it
// and storeResults has run), refused (cancelButton or the window in the callback queue) or
// closed (both 0). The dialog is handed to Fl::delete_widget in every case. Widgets already in the callback queue are looked at
// before the first wait, so a stand-in may answer with okButton->do_callback().
int runModalDialog(Xom_Dialog& dialog, int halfWidth, int halfHeight,
                   const std::function<void()>& storeResults = {}, bool beep = false);

// Asks for one number between minimum and maximum. 1 after "OK" with the number in *value;
// 0 otherwise, *value unchanged. label may be null.
int inputValueDialog(const char* title, const char* label, double* value, double minimum,
                     double maximum, double step);

// Asks for one number per label and optionally a check box (checkText null: none). The
// other vectors hold at least one entry per label. 1 after "OK" with values (and
// *checkState) stored; 0 otherwise, nothing stored.
int inputValuesDialog(const char* title, const std::vector<const char*>& labels,
                      std::vector<double>& values, const std::vector<double>& minimums,
                      const std::vector<double>& maximums, const std::vector<double>& steps,
                      const char* checkText, bool* checkState);

// Look of the warning text: toolkit font size, font, colour and alignment.
struct TextStyle {
    int size;
    Fl_Font font;
    Fl_Color color;
    Fl_Align align;
};

// An HTML view of w x h in the current group: a flat box in the colours, the text in the
// style.
Fl_Help_View* makeHtmlView(int w, int h, const std::string& html, const TextStyle& style, Fl_Color color,
                           Fl_Color selectionColor);

// A Yes/No question with an HTML text of `lines` lines; 1 for "Yes", 0 for "No" or a closed
// window.
int warningDialog(const std::string& text, const TextStyle& style, Fl_Color viewColor,
                  Fl_Color viewSelectionColor, int lines = 1);

// A fixed error box with the error picture, an HTML text and "OK", which Enter presses too;
// it deletes itself when closed.
class Xom_MessageBox : public Fl_Double_Window {
public:
    explicit Xom_MessageBox(const char* text);

    int handle(int event) override;

    static void closeCallback(Fl_Widget* widget, void* box);

private:
    Fl_Button* okButton_;
};

// Beeps and pops up a modal error box; returns without waiting for the user. The modal
// stand-in, when one is set, is handed the box once it is shown.
void showErrorMessage(const char* text);

// The message-box pictures, decoded at start-up.
extern Fl_JPEG_Image infoIcon;
extern Fl_JPEG_Image warningIcon;
extern Fl_JPEG_Image errorIcon;

} // namespace Pmx
