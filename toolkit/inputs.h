#pragma once

#include <FL/Fl_Button.H>
#include <FL/Fl_Float_Input.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Int_Input.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Shared_Image.H>
#include <FL/Fl_Slider.H>
#include <FL/Fl_Spinner.H>
#include <opencv2/core/types.hpp>

#include <optional>
#include <vector>

class Fl_Box;

namespace Pmx {

class Xom_Box;

// A push button that shows either a picture (with an alternate one while pressed or
// toggled) or its label.
class Xom_Button : public Fl_Button {
public:
    // A text button; the layout that holds it places it.
    Xom_Button(int x, int y, int w, int h, const char* label);
    // A 40 x 40 picture button; the pictures belong to the button from now on.
    Xom_Button(int x, int y, int w, int h, Fl_RGB_Image* image, Fl_RGB_Image* alternate,
               const cv::Size& size);
    ~Xom_Button() override;

    // Takes over both pictures, shrinking each to fit size (never enlarging it). True when
    // a primary picture is set.
    bool setImages(Fl_RGB_Image* image, Fl_RGB_Image* alternate, const cv::Size& size);

    void draw() override;
    int handle(int event) override;
    void drawContent(int x, int y, int w, int h);

    Fl_Shared_Image* image = nullptr;
    Fl_Shared_Image* alternate = nullptr;
    bool showPrimary = true;
    // true: each release inside flips the picture; false: the alternate shows while pressed.
    bool toggle = true;
    int marginLeft = 0, marginRight = 0, marginTop = 0, marginBottom = 0;
    int minWidth = 1, minHeight = 1;
    int maxWidth, maxHeight;
    int fixedX = 0, fixedY = 0;
    bool useFixedX = false, useFixedY = false;

private:
    void releaseImages();
};

// A slider whose track background is always flat and whose knob is an up box unless
// another knob box is set.
class Xom_Slider : public Fl_Slider {
public:
    Xom_Slider(int x, int y, int w, int h);
    void draw() override;
    int handle(int event) override;
    void drawSlider(int x, int y, int w, int h);

    // Whether the values lie on the steps counted from the lower bound, as the toolkit counts
    // them from zero: from 1 by 2, a drag, a key or a value set gives odd numbers only. A value
    // off the steps goes to the next step up (down when none is left within the bounds).
    bool stepsFromMinimum = false;

protected:
    // Every new value passes here before it is drawn or reported.
    void value_damage() override;

private:
    double onStep(double v) const;
    // -1, 1 for an arrow key along the slider that lowers or raises the value; 0 for any other.
    int arrowDirection() const;
};

// A slider and a number input side by side that stay in step; every change goes to
// callback(value, userData). The two kinds below differ in their input, their value type and
// how they write and read numbers. Each kind keeps its own re-entry flags, one for
// updateInput and one for inputCallback: while one group of a kind runs that operation
// (its user callback included), the same operation of any group of that kind does nothing.
template <class Kind, class Input, class Value>
class Xom_SliderInputGroup : public Fl_Group {
public:
    using ValueCallback = void (*)(Value value, void* data);

    // Writes the slider's value into the input and reports it.
    void updateInput();
    void setValue(Value v);
    static void sliderCallback(Fl_Widget* widget, void* group);
    // Takes the typed number, on Enter or when the field is left, as takeTypedNumber does,
    // and reports it. Leaving the field takes only what was typed since the last take.
    static void inputCallback(Fl_Widget* widget, void* group);

    Xom_Slider* slider;
    Input* input;
    ValueCallback callback = nullptr;
    void* userData = nullptr;

protected:
    Xom_SliderInputGroup(int w, int h, int inputWidth);
    // Slider value 0 written into the input, then bounds 0..99 and the light colours.
    void finishSetUp();

private:
    static bool updating;
    static bool typing;
};

// The integer kind: the input shows the slider's value truncated toward zero.
class Xom_InputSlider
    : public Xom_SliderInputGroup<Xom_InputSlider, Fl_Int_Input, int> {
public:
    Xom_InputSlider(int x, int y, int w, int h, const char* label, int inputWidth);

    static int valueOf(const Fl_Slider& slider);
    static int fromNumber(double number);
    static void write(int value, const Fl_Slider& slider, char* text, int size);
};

// The floating-point kind, whose input shows as many decimals as the slider's step has.
class Xom_FloatInputSlider
    : public Xom_SliderInputGroup<Xom_FloatInputSlider, Fl_Float_Input, double> {
public:
    Xom_FloatInputSlider(int x, int y, int w, int h, const char* label, int inputWidth);

    static double valueOf(const Fl_Slider& slider);
    static double fromNumber(double number);
    static void write(double value, const Fl_Slider& slider, char* text, int size);
};

// The toolkit spinner in the program's look. What is typed into its input is taken as its
// value only on Enter, on leaving the input or on an arrow, never key by key: a number beyond
// the bounds then becomes the nearer bound and text that holds no number gives back the value
// the input showed before; the input shows the value taken. Each value taken or stepped is
// reported through the spinner's callback.
class Xom_Spinner : public Fl_Spinner {
public:
    Xom_Spinner(int x, int y, int w, int h);
    Fl_Input& input() const;
    Fl_Button& upButton() const;
    Fl_Button& downButton() const;

private:
    void takeTyped();
    // One step up (1) or down (-1); past one bound the value goes round to the other.
    void stepOnce(int direction);
    static void inputCallback(Fl_Widget* input, void* spinner);
    static void arrowCallback(Fl_Widget* arrow, void* spinner);
};

// A flat label box in the panels' blue with black text, left-aligned and wrapped.
Xom_Box* makeLabelBox(int w, int h, const char* text);
// A 1 x 40 flat box that separates groups of buttons.
Fl_Box* makeSeparator(Fl_Color colour);
// A 22-high row of a label and an integer slider with its input; the caller sets the
// returned group's callback and userData.
Xom_InputSlider* makeIntSliderRow(int width, const char* label, int labelWidth, int value,
                                  int minimum, int maximum, int inputWidth, Fl_Color rowColour,
                                  Fl_Color textColour);
// The same with a floating-point slider whose input is 50 wide.
Xom_FloatInputSlider* makeFloatSliderRow(int width, const char* label, int labelWidth, double value,
                                         double step, double minimum, double maximum,
                                         Fl_Color rowColour, Fl_Color textColour);
// The label width for slider rows that shows each of the labels whole at the rows' font, and
// at least `designed`: the face found for the program's font may be wider than the one the
// rows were laid out for. Rows that stand together take one width, so their sliders line up.
int sliderLabelWidth(const std::vector<const char*>& labels, int designed);

// The leading number of the text (after blanks), beyond double's range as an infinity; none
// when the text starts with no number.
std::optional<double> leadingNumber(const char* text);

// A number typed into a field, taken once it is finished (never key by key): the text's
// leading number, kept within the bounds (either may be the larger), or `last` when the text
// holds no number (an emptied field is no value). `asTyped`: the number is used as it stands,
// so the field may keep the text as typed.
struct TypedNumber {
    double value;
    bool asTyped;
};
TypedNumber takeTypedNumber(const char* text, double last, double bound, double otherBound);

// The field with the keyboard focus inside `within`, when it takes its text on being left,
// takes what was typed into it and not taken yet, as if it were left now: for a press or a
// command that uses what the fields show while the focus stays where it is.
void takeTypedText(Fl_Group& within);

} // namespace Pmx
