#pragma once

#include <FL/Fl_Choice.H>
#include <FL/Fl_Color_Chooser.H>

namespace Pmx {

class Xom_Button;
class Xom_Dialog;
class Xom_HLayout;

// The toolkit's colour chooser in the program's dark look, at 285 x 150. It keeps the
// toolkit's hue box, value box and mode choice (which drive the chooser through its public
// rgb/hsv operations); the three number inputs take a typed number on Enter or on leaving
// the field and go through valueCallback, so that typed components stay within their ranges.
class Xom_ColorChooser : public Fl_Color_Chooser {
public:
    Xom_ColorChooser();

    // Sets the colour from components in 0..1 (values outside are clamped); 0 when the
    // colour does not change, else 1.
    int rgb(double r, double g, double b);
    using Fl_Color_Chooser::hsv;

    double red() const { return r(); }
    double green() const { return g(); }
    double blue() const { return b(); }

    static void valueCallback(Fl_Widget* widget, void* chooser);

    Fl_Widget* hueBox = nullptr;
    Fl_Widget* valueBox = nullptr;
    Fl_Choice* modeMenu = nullptr;
    Fl_Value_Input* redInput = nullptr;
    Fl_Value_Input* greenInput = nullptr;
    Fl_Value_Input* blueInput = nullptr;
};

// A fixed-size modal dialog around the chooser with "OK", "Cancel" and "Default". The owner
// shows `dialog`, runs its own modal loop and reads the chooser's colour.
class Xom_ColorChooserDialog {
public:
    Xom_ColorChooserDialog(double r, double g, double b, const char* title);
    virtual ~Xom_ColorChooserDialog() = default;
    Xom_ColorChooserDialog(const Xom_ColorChooserDialog&) = delete;
    Xom_ColorChooserDialog& operator=(const Xom_ColorChooserDialog&) = delete;

    static void closeCallback(Fl_Widget* widget, void* window);
    static void defaultCallback(Fl_Widget* widget, void* dialogObject);

    Xom_HLayout* content = nullptr;
    Xom_Button* okButton = nullptr;
    Xom_Button* defaultButton = nullptr;
    Xom_Button* cancelButton = nullptr;
    double defaultRed = 1.0, defaultGreen = 1.0, defaultBlue = 1.0;
    Xom_ColorChooser* chooser = nullptr;
    Xom_Dialog* dialog = nullptr;
};

} // namespace Pmx
