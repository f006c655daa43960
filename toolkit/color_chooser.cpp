/*
 * Restyles FLTK's colour chooser by finding its child widgets after construction. The three number
 * fields go through valueCallback, which turns typed values into 0..1 components, applies them
 * through rgb or hsv and refreshes the fields. The dialog class builds a Xom_Dialog around one
 * chooser and resets the chooser to the default colour when Default is pressed.
 */
#include "toolkit/color_chooser.h"

#include "toolkit/callback_guard.h"
#include "toolkit/dialogs.h"
#include "toolkit/inputs.h"
#include "toolkit/layouts.h"

#include <FL/Fl.H>

#include <algorithm>
#include <cmath>

namespace Pmx {

namespace {

// Indices of the toolkit chooser's mode choice; valueCallback compares mode() against them.
enum ChooserMode { RgbMode = 0, ByteMode = 1, HexMode = 2, HsvMode = 3 };

// A typed component that is not a finite number counts as 0.
double finiteOrZero(double v) { return std::isfinite(v) ? v : 0.0; }

// Finds the child at index `skip` among the children of type T. Because skip counts down only on a
// match, skip 2 returns the third Flcc_Value_Input even when other widgets lie between them. Null
// when there are fewer matches.
template <class T>
T* childOfType(const Fl_Group& group, int skip = 0)
{
    for (int i = 0; i < group.children(); ++i)
        if (auto* widget = dynamic_cast<T*>(group.child(i)); widget && skip-- == 0)
            return widget;
    return nullptr;
}

} // namespace

Xom_ColorChooser::Xom_ColorChooser() : Fl_Color_Chooser(0, 0, 285, 150)
{
    // These are the children Fl_Color_Chooser creates itself; the styling below dereferences each
    // pointer.
    hueBox = childOfType<Flcc_HueBox>(*this);
    valueBox = childOfType<Flcc_ValueBox>(*this);
    modeMenu = childOfType<Fl_Choice>(*this);
    redInput = childOfType<Flcc_Value_Input>(*this, 0);
    greenInput = childOfType<Flcc_Value_Input>(*this, 1);
    blueInput = childOfType<Flcc_Value_Input>(*this, 2);

    hueBox->box(FL_FLAT_BOX);
    valueBox->box(FL_FLAT_BOX);
    valueBox->selection_color(0x4ec4cb00);

    modeMenu->value(RgbMode);
    modeMenu->color(0x59636800);
    modeMenu->selection_color(0xfdf4bf00);
    modeMenu->box(FL_BORDER_BOX);
    modeMenu->down_box(FL_BORDER_BOX);
    modeMenu->textfont(FL_HELVETICA);
    modeMenu->textsize(14);
    modeMenu->textcolor(0xfafafa00);
    modeMenu->labelsize(14);
    modeMenu->clear_visible_focus();
    modeMenu->tooltip("Color mode, floating point, bytes, hex, or hsv.");

    for (Fl_Value_Input* input : {redInput, greenInput, blueInput}) {
        input->box(FL_BORDER_BOX);
        input->color(0x545e6300);
        input->textcolor(0xfafafa00);
        input->textsize(14);
        input->callback(valueCallback, this);
        // A typed number is taken on Enter or on leaving the field, not key by key; the
        // toolkit hands the input its own `when` on the events that pass through it.
        input->when(FL_WHEN_RELEASE);
        input->input.when(FL_WHEN_RELEASE);
    }
}

int Xom_ColorChooser::rgb(double r, double g, double b)
{
    // A NaN becomes 0 and finite values are clamped: 1.7 gives 1 and -0.2 gives 0.
    const auto unit = [](double v) { return std::clamp(finiteOrZero(v), 0.0, 1.0); };
    return Fl_Color_Chooser::rgb(unit(r), unit(g), unit(b));
}

void Xom_ColorChooser::valueCallback(Fl_Widget* widget, void* data)
{
    guardedCall([widget, data] {
        auto* chooser = static_cast<Xom_ColorChooser*>(data);
        if (!chooser)
            return;
        // A field left empty, or with no number, is no component: it shows the colour's again.
        auto* typedInto = dynamic_cast<Fl_Value_Input*>(widget);
        if (typedInto && !leadingNumber(typedInto->input.value())) {
            // Setting the current mode again rewrites the three fields from the colour, replacing
            // the rejected text.
            if (chooser->mode() >= 0)
                chooser->mode(chooser->mode());
            return;
        }
        double c1 = finiteOrZero(chooser->redInput->value());
        double c2 = finiteOrZero(chooser->greenInput->value());
        double c3 = finiteOrZero(chooser->blueInput->value());
        const int mode = chooser->mode();
        // Byte and hex modes hold components in 0..255, so 128 becomes about 0.502.
        if (mode != HsvMode && mode != RgbMode) {
            c1 /= 255;
            c2 /= 255;
            c3 /= 255;
        }
        // hsv takes the three numbers as hue, saturation and value; the other modes go through the
        // clamping rgb above.
        const int changed = mode == HsvMode ? chooser->hsv(c1, c2, c3) : chooser->rgb(c1, c2, c3);
        // The inputs show what was taken, also when a typed number was wrapped or clamped.
        if (mode >= 0)
            chooser->mode(mode);
        // The chooser's own callback runs only when the colour really changed.
        if (changed)
            chooser->do_callback();
    });
}

// ---------------------------------------------------------------- Xom_ColorChooserDialog

Xom_ColorChooserDialog::Xom_ColorChooserDialog(double r, double g, double b, const char* title)
{
    dialog = new Xom_Dialog(305, 240, title);
    // The minimum and maximum sizes are equal, so the dialog stays 305 by 240.
    dialog->size_range(dialog->w(), 240, dialog->w(), 240);

    content = dialog->content->addHLayout(150, 0);
    content->begin();
    chooser = new Xom_ColorChooser;
    chooser->box(FL_FLAT_BOX);
    chooser->rgb(r, g, b);
    chooser->color(dialogColor);
    chooser->selection_color(dialogColor);
    chooser->labelcolor(0xffffff00);
    chooser->labelsize(14);
    // Opens in byte mode, so the fields show 0..255.
    chooser->mode(ByteMode);
    chooser->when(FL_WHEN_RELEASE);
    content->end();

    Xom_HLayoutLR* row = dialog->buttonArea->addRow(23);
    row->beginRight();
    okButton = makeDialogButton("OK");
    cancelButton = makeDialogButton("Cancel");
    defaultButton = makeDialogButton("Default");
    defaultButton->callback(defaultCallback, this);
    dialog->okButton = okButton;
    dialog->cancelButton = cancelButton;
    dialog->end();

    setDialogMargins(*dialog, {10, 10, 15, 0}, {10, 10, 10, 0});
    dialog->resizable(dialog);
    dialog->hotspot(okButton, 0);
    dialog->set_modal();
    int X, Y, W, H;
    Fl::screen_work_area(X, Y, W, H);
    // 152 and 120 are about half the dialog's width and height, which centres it on the work area
    // of the screen under the pointer.
    dialog->position(X + W / 2 - 152, Y + H / 2 - 120);
}

void Xom_ColorChooserDialog::closeCallback(Fl_Widget* widget, void* window)
{
    // Forwards to the dialog's close handling, which hides the window and queues its deletion.
    Xom_Dialog::closeCallback(widget, window);
}

void Xom_ColorChooserDialog::defaultCallback(Fl_Widget*, void* dialogObject)
{
    guardedCall([dialogObject] {
        auto* self = static_cast<Xom_ColorChooserDialog*>(dialogObject);
        if (!self)
            return;
        // The defaults are white unless the owner changed the three fields.
        self->chooser->rgb(self->defaultRed, self->defaultGreen, self->defaultBlue);
        // Calling the chooser's callback with its own user data lets the owner see the reset the
        // same way it sees a picked colour.
        self->chooser->do_callback(self->chooser, self->chooser->user_data());
    });
}

} // namespace Pmx
