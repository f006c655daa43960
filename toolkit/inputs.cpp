/*
 * Builds the toolkit's input widgets on FLTK: buttons that draw either a picture shrunk to fit
 * (with an alternate picture for the pressed or toggled state) or a wrapped label; a slider whose
 * values and arrow keys can snap to steps counted from its lower bound; slider-and-text-field
 * groups for ints and doubles; and a spinner that takes typed text only once it is finished. In a
 * group, the slider's callback writes its value into the field and calls the user callback. The
 * field's callback parses and bounds the text, moves the slider, and calls back the same way.
 * Static flags shared by every group of one kind stop callbacks from cycling, and each draw and
 * callback runs inside guardedCall.
 */
#include "toolkit/inputs.h"

#include "toolkit/callback_guard.h"
#include "toolkit/clip_scope.h"
#include "toolkit/dialogs.h"
#include "toolkit/image_box.h"
#include "toolkit/layouts.h"
#include "toolkit/util.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include <opencv2/imgproc.hpp>

namespace Pmx {

namespace {

constexpr Fl_Align textButtonAlign = FL_ALIGN_WRAP | FL_ALIGN_CLIP | FL_ALIGN_TEXT_OVER_IMAGE;
// Picture buttons add bottom alignment to the text-button alignment; setImages switches to it only
// once a primary picture is in place.
constexpr Fl_Align pictureButtonAlign = textButtonAlign | FL_ALIGN_BOTTOM;
// Colours are in FLTK's 0xRRGGBB00 form; colourSliderPair gives both parts of a slider group the
// same pair.
constexpr Fl_Color inputSliderColor = 0xf0f0f000;
constexpr Fl_Color inputSliderSelection = 0x90c8f600;
constexpr Fl_Font labelFont = FL_HELVETICA;
constexpr int labelSize = 12;

// Sets a flag for the lifetime of the object; the slider groups use one per operation so
// that a callback which moves another slider of the same class does not start a cycle.
class ReentryGuard {
public:
    // entered_ is true only for the guard that found the flag clear. A nested guard on the same
    // flag sees it set, reports entered() false and leaves the flag alone, so only the outer guard
    // clears it.
    explicit ReentryGuard(bool& flag) : flag_(flag), entered_(!flag) { flag_ = true; }
    ~ReentryGuard()
    {
        if (entered_)
            flag_ = false;
    }
    ReentryGuard(const ReentryGuard&) = delete;
    ReentryGuard& operator=(const ReentryGuard&) = delete;
    bool entered() const { return entered_; }

private:
    bool& flag_;
    bool entered_;
};

// Truncation toward zero that stays defined for values beyond int.
int truncateToInt(double v)
{
    // The range checks must come before the cast, because converting a double outside int's range
    // is undefined. For example, 3e9 gives INT_MAX, -2.7 gives -2 and NaN gives 0.
    if (std::isnan(v))
        return 0;
    if (v >= double(INT_MAX))
        return INT_MAX;
    if (v <= double(INT_MIN))
        return INT_MIN;
    return int(v);
}

// printf format for a value whose step has the given number of decimals.
const char* formatForDecimals(long long decimals)
{
    // For example, a step with two decimals gives "%.2f". Five or more decimals are capped at
    // four, and a negative count prints none.
    switch (decimals) {
    case 0: return "%.0f";
    case 1: return "%.1f";
    case 2: return "%.2f";
    case 3: return "%.3f";
    default: return decimals < 0 ? "%.0f" : "%.4f";
    }
}

void colourSliderPair(Xom_Slider& slider, Fl_Input& input)
{
    slider.color(inputSliderColor);
    input.color(inputSliderColor);
    slider.selection_color(inputSliderSelection);
    input.selection_color(inputSliderSelection);
}

// The picture shrunk, keeping its proportions, to fit into size; a picture that already
// fits keeps its own size (pictures are never enlarged).
std::unique_ptr<Fl_RGB_Image> shrunkToFit(std::unique_ptr<Fl_RGB_Image> picture,
                                          const cv::Size& size)
{
    // Leaves the picture as it is when the target or the picture is empty, when its depth is
    // outside the 1 to 4 bytes that CV_8UC and Fl_RGB_Image handle here, when it has no data, or
    // when it already has the exact size.
    const int w = picture->w(), h = picture->h(), d = picture->d();
    if (size.width <= 0 || size.height <= 0 || w <= 0 || h <= 0 || d < 1 || d > 4 ||
        !picture->data() || (w == size.width && h == size.height))
        return picture;
    // factor is the larger shrink ratio and never below 1. For example, 200x100 into 50x50 gives
    // max(4, 2, 1) = 4, so the result is 50x25, while 30x30 into 50x50 gives 1 and is returned
    // unchanged.
    const double factor =
        std::max({double(w) / size.width, double(h) / size.height, 1.0});
    if (factor == 1.0)
        return picture;
    // Each side is rounded to the nearest pixel and kept at least 1. For example, 1000x3 into
    // 100x100 has factor 10, so its height rounds 0.3 + 0.5 down to 0 and is raised to 1.
    const cv::Size shrunk(std::max(1, int(w / factor + 0.5)), std::max(1, int(h / factor + 0.5)));
    // An ld of 0 means rows are packed at w*d bytes. The Mat wraps the picture's first data buffer
    // in place.
    const int stride = picture->ld() ? picture->ld() : w * d;
    const cv::Mat source(h, w, CV_8UC(d), const_cast<char*>(picture->data()[0]), size_t(stride));
    cv::Mat result;
    // INTER_AREA averages the source pixels that fall into each destination pixel, which suits
    // shrinking.
    cv::resize(source, result, shrunk, 0, 0, cv::INTER_AREA);
    // The resized Mat is continuous, so datastart to dataend is exactly the pixel bytes. They are
    // copied into a new[] buffer because alloc_array = 1 makes the FLTK image free its array with
    // delete[]. The buffer is released from its unique_ptr only after the image owns it, so a
    // throw from make_unique still frees it.
    std::unique_ptr<uchar[]> pixels(new uchar[result.total() * result.elemSize()]);
    std::copy(result.datastart, result.dataend, pixels.get());
    auto scaled = std::make_unique<Fl_RGB_Image>(pixels.get(), shrunk.width, shrunk.height, d);
    scaled->alloc_array = 1;
    pixels.release();
    return scaled;
}

constexpr int sliderRowHeight = 22;

// The row, its label and the slider group in the row's look; setValues gives the group its
// step, value and bounds before the slider is set to report only when released.
template <class SliderGroup, class SetValues>
SliderGroup* makeSliderRow(int width, const char* label, int labelWidth, int inputWidth,
                           Fl_Color rowColour, Fl_Color textColour, SetValues setValues)
{
    auto* row = new Xom_HLayout(0, 0, width, sliderRowHeight);
    row->spacing(8);
    row->fitToChildren = false;
    row->box(FL_NO_BOX);
    row->color(rowColour);
    // Between begin() and end(), the label box and then the slider group become the row's
    // children, in that order; the group takes the width left after the label.
    row->begin();
    Xom_Box* text = makeLabelBox(labelWidth, sliderRowHeight, label);
    text->color(rowColour);
    text->textColor = textColour;
    auto* group = new SliderGroup(0, 0, width - labelWidth, sliderRowHeight, nullptr, inputWidth);
    group->labelsize(12);
    // setValues runs before the look, tooltip and release-only reporting are applied.
    setValues(*group);
    for (Fl_Widget* part : {static_cast<Fl_Widget*>(group->slider), static_cast<Fl_Widget*>(group->input)}) {
        part->box(FL_GLEAM_UP_BOX);
        part->color(rowColour);
        part->selection_color(0x42c0fb00);
    }
    group->input->textcolor(textColour);
    group->input->textsize(11);
    group->input->tooltip("Specify the desired value and press enter.");
    // The slider then reports once, on release, instead of on every drag step, so the field text
    // and the user callback follow only finished moves.
    group->slider->when(FL_WHEN_RELEASE);
    row->end();
    return group;
}

} // namespace

Xom_Box* makeLabelBox(int w, int h, const char* text)
{
    // A fixed-size, flat, left-aligned label with wrapped and clipped text and no margins; a null
    // text becomes an empty string.
    auto* box = new Xom_Box(0, 0, w, h);
    box->box(FL_FLAT_BOX);
    box->color(0x007acc00);
    box->textColor = FL_BLACK;
    box->text = text ? text : "";
    box->textFont = labelFont;
    box->textSize = labelSize;
    box->textAlign = FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_TEXT_OVER_IMAGE | FL_ALIGN_CLIP |
                     FL_ALIGN_WRAP;
    box->autoSize = false;
    box->marginLeft = box->marginRight = box->marginTop = box->marginBottom = 0;
    return box;
}

Fl_Box* makeSeparator(Fl_Color colour)
{
    // A 1x40 flat box drawn as a vertical line; clear_visible_focus keeps it from showing a
    // keyboard focus box.
    auto* box = new Fl_Box(0, 0, 1, 40);
    box->box(FL_FLAT_BOX);
    box->clear_visible_focus();
    box->color(colour);
    return box;
}

Xom_InputSlider* makeIntSliderRow(int width, const char* label, int labelWidth, int value,
                                  int minimum, int maximum, int inputWidth, Fl_Color rowColour,
                                  Fl_Color textColour)
{
    return makeSliderRow<Xom_InputSlider>(width, label, labelWidth, inputWidth, rowColour,
                                          textColour, [&](Xom_InputSlider& group) {
                                              // The value is set before the bounds, so it is
                                              // applied while the bounds are still the 0 to 99 set
                                              // by finishSetUp.
                                              group.setValue(value);
                                              group.slider->bounds(minimum, maximum);
                                          });
}

Xom_FloatInputSlider* makeFloatSliderRow(int width, const char* label, int labelWidth, double value,
                                         double step, double minimum, double maximum,
                                         Fl_Color rowColour, Fl_Color textColour)
{
    // The field is 50 pixels wide. The step is set before the value, so the first text already has
    // the step's decimals; for example, a step of 0.05 writes 0.40 rather than 0.
    return makeSliderRow<Xom_FloatInputSlider>(width, label, labelWidth, 50, rowColour, textColour,
                                               [&](Xom_FloatInputSlider& group) {
                                                   group.slider->step(step);
                                                   group.setValue(value);
                                                   group.slider->bounds(minimum, maximum);
                                               });
}

int sliderLabelWidth(const std::vector<const char*>& labels, int designed)
{
    int widest = designed;
    // fl_font sets the current font that fl_measure uses. With no labels, or with labels all
    // narrower than designed, designed is returned.
    fl_font(labelFont, labelSize);
    for (const char* label : labels) {
        int w = 0, h = 0;
        fl_measure(label, w, h, 1);
        widest = std::max(widest, w);
    }
    return widest;
}

std::optional<double> leadingNumber(const char* text)
{
    if (!text)
        return std::nullopt;
    char* end = nullptr;
    // strtod reads only a leading number and ignores the rest. For example, "12.5px" gives 12.5,
    // while "abc", an empty text or null give nothing; NaN is refused, but infinities pass through
    // to be clamped.
    const double v = std::strtod(text, &end);
    if (end == text || std::isnan(v))
        return std::nullopt;
    return v;
}

TypedNumber takeTypedNumber(const char* text, double last, double bound, double otherBound)
{
    const std::optional<double> number = leadingNumber(text);
    // The bounds may come in either order. Text with no number falls back to last. asTyped holds
    // only when a number was read and clamping left it unchanged. For example, with bounds 0 and
    // 10, "7" gives 7 as typed, "15" gives 10 not as typed, and "x" with last 3 gives 3 not as
    // typed.
    const double bounded =
        std::clamp(number.value_or(last), std::min(bound, otherBound), std::max(bound, otherBound));
    return {bounded, number && bounded == *number};
}

void takeTypedText(Fl_Group& within)
{
    // The focus may be any widget, hence the dynamic_cast. Only a changed field inside within that
    // reports on release is made to report, so typed text is not lost when the group acts before
    // the field loses focus.
    auto* input = dynamic_cast<Fl_Input_*>(Fl::focus());
    if (input && input->changed() && (input->when() & FL_WHEN_RELEASE) && within.contains(input))
        input->do_callback();
}

// ---------------------------------------------------------------- Xom_Button

Xom_Button::Xom_Button(int, int, int w, int h, const char* label)
    : Fl_Button(0, 0, w, h, label), maxWidth(Fl::w() + 10000000), maxHeight(Fl::h() + 10000000)
{
    // The position arguments are ignored. The maximum sizes lie far beyond the screen, so draw's
    // clamp limits nothing until they are set.
    box(FL_GLEAM_UP_BOX);
    align(textButtonAlign);
}

Xom_Button::Xom_Button(int, int, int, int, Fl_RGB_Image* picture, Fl_RGB_Image* alternatePicture,
                       const cv::Size& size)
    : Fl_Button(0, 0, 40, 40), maxWidth(Fl::w() + 10000000), maxHeight(Fl::h() + 10000000)
{
    // Picture buttons start at 40x40 with a flat box; setImages takes ownership of both pictures.
    box(FL_FLAT_BOX);
    align(textButtonAlign);
    setImages(picture, alternatePicture, size);
}

Xom_Button::~Xom_Button() { releaseImages(); }

void Xom_Button::releaseImages()
{
    // release() drops this button's reference to each shared image.
    if (image)
        image->release();
    if (alternate)
        alternate->release();
    image = nullptr;
    alternate = nullptr;
}

bool Xom_Button::setImages(Fl_RGB_Image* picture, Fl_RGB_Image* alternatePicture,
                           const cv::Size& size)
{
    // Ownership is taken at once, so the pictures are freed if anything below throws before a
    // shared image owns them. Each shared image is created with ownership of its shrunk picture.
    // An alternate without a primary is kept but never drawn, and the call returns false.
    std::unique_ptr<Fl_RGB_Image> ownedPicture(picture);
    std::unique_ptr<Fl_RGB_Image> ownedAlternate(alternatePicture);
    try {
        releaseImages();
        if (ownedPicture)
            image = Fl_Shared_Image::get(shrunkToFit(std::move(ownedPicture), size).release(), 1);
        if (ownedAlternate)
            alternate =
                Fl_Shared_Image::get(shrunkToFit(std::move(ownedAlternate), size).release(), 1);
    } catch (const std::exception& e) {
        // The old images are already released at this point, so after an error the button has no
        // picture and keeps its text alignment.
        showErrorMessage("Something went wrong on loading PNG button images/icons.!");
        std::printf("Exception reading image from disk: %s\n", e.what());
        return false;
    }
    if (!image)
        return false;
    align(pictureButtonAlign);
    return true;
}

int Xom_Button::handle(int event)
{
    // A press clears the focus box, and a plain button shows its alternate while held. A release
    // inside flips a toggle button between its pictures and sets a plain one back to its primary.
    if (event == FL_PUSH) {
        clear_visible_focus();
        if (!toggle)
            showPrimary = false;
    } else if (event == FL_RELEASE && Fl::event_inside(this)) {
        showPrimary = toggle ? !showPrimary : true;
    }
    return Fl_Button::handle(event);
}

void Xom_Button::draw()
{
    guardedCall([this] {
        if (type() == FL_HIDDEN_BUTTON)
            return;
        // Each draw imposes the fixed position and the minimum and maximum sizes on the widget
        // itself before painting. For example, a width of 10 with minWidth 30 becomes 30.
        const int nx = useFixedX ? fixedX : x();
        const int ny = useFixedY ? fixedY : y();
        const int nw = std::min(std::max(w(), minWidth), maxWidth);
        const int nh = std::min(std::max(h(), minHeight), maxHeight);
        Fl_Widget::resize(nx, ny, nw, nh);

        const int bx = x() + marginLeft;
        const int by = y() + marginTop;
        const int bw = w() - marginLeft - marginRight;
        const int bh = h() - marginTop - marginBottom;
        if (value()) {
            // A pressed button uses its down box, or else the down form of its box, in the
            // selection colour.
            const Fl_Boxtype pressed = down_box() ? down_box() : fl_down(box());
            draw_box(pressed, bx, by, bw, bh, selection_color());
        } else {
            draw_box(box(), bx, by, bw, bh, color());
        }
        draw_backdrop();
        drawContent(bx, by, bw, bh);
    });
}

void Xom_Button::drawContent(int cx, int cy, int cw, int ch)
{
    const Fl_Boxtype b = box();
    // The picture is centred on the content area by the primary picture's size, even when the
    // alternate is shown, and is clipped to the area inside the box frame.
    const int ix = cx + Fl::box_dx(b);
    const int iy = cy + Fl::box_dy(b);
    const int iw = cw - Fl::box_dw(b);
    const int ih = ch - Fl::box_dh(b);
    if (image) {
        Fl_Shared_Image* shown = (alternate && !showPrimary) ? alternate : image;
        shown->draw(ix + (cw - image->w()) / 2, iy + (ch - image->h()) / 2, iw, ih, 0, 0);
        return;
    }
    if (!label())
        return;
    fl_font(labelfont(), labelsize());
    // A pressed normal label is drawn in a colour that contrasts with the selection colour.
    const bool pressed = labeltype() == FL_NORMAL_LABEL && value();
    fl_color(pressed ? fl_contrast(labelcolor(), selection_color()) : labelcolor());
    fl_draw(label(), ix, iy, iw, ih, align(), nullptr, 1);
}

// ---------------------------------------------------------------- Xom_Slider

Xom_Slider::Xom_Slider(int, int, int w, int h) : Fl_Slider(0, 0, w, h) {}

int Xom_Slider::handle(int event)
{
    // The toolkit's arrow keys step from zero; these step from the lower bound.
    const int direction = event == FL_KEYBOARD && stepsFromMinimum && step() != 0 ? arrowDirection() : 0;
    if (!direction)
        return Fl_Slider::handle(event);
    // As the toolkit's keys do: a press, a move and a release, each of which may report.
    Fl_Widget_Tracker alive(this);
    handle_push();
    if (alive.exists())
        handle_drag(clamp(value() + direction * std::abs(step())));
    if (alive.exists())
        handle_release();
    return 1;
}

int Xom_Slider::arrowDirection() const
{
    const int key = Fl::event_key();
    int direction = 0;
    if (horizontal())
        direction = key == FL_Left ? -1 : key == FL_Right ? 1 : 0;
    else
        direction = key == FL_Up ? -1 : key == FL_Down ? 1 : 0;
    // With reversed bounds, value grows toward the left or top, so the sign is flipped to keep
    // each key moving the knob its own way.
    return minimum() > maximum() ? -direction : direction;
}

void Xom_Slider::value_damage()
{
    // Setting the value again comes back here with a value on the steps.
    const double on = onStep(value());
    if (on != value())
        value(on);
    else
        Fl_Slider::value_damage();
}

double Xom_Slider::onStep(double v) const
{
    const double size = std::abs(step());
    if (!stepsFromMinimum || size == 0 || !std::isfinite(v))
        return v;
    const double lowest = std::min(minimum(), maximum());
    const double highest = std::max(minimum(), maximum());
    // The tolerance keeps a value that is on a step but for rounding on it.
    const double up = lowest + std::ceil((v - lowest) / size - 1e-9) * size;
    // When rounding up passes the highest bound for a value within it, the value steps back by one
    // step, but not below the lowest bound. For example, with bounds 0 and 1 and step 0.3, 0.95
    // rounds to 1.2 and becomes 0.9.
    return up > highest && v <= highest ? std::max(lowest, up - size) : up;
}

void Xom_Slider::draw()
{
    guardedCall([this] {
        // The outer box is repainted only on full damage; a value change repaints just the track
        // and knob.
        if (damage() & FL_DAMAGE_ALL)
            draw_box();
        drawSlider(x() + Fl::box_dx(box()), y() + Fl::box_dy(box()), w() - Fl::box_dw(box()),
                   h() - Fl::box_dh(box()));
    });
}

void Xom_Slider::drawSlider(int X, int Y, int W, int H)
{
    double fraction = 0.5;
    // fraction is the value's position along the track. Equal bounds put it in the middle, and NaN
    // puts it at the start.
    if (minimum() != maximum()) {
        fraction = (value() - minimum()) / (maximum() - minimum());
        fraction = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
    }
    const bool fill = type() == FL_HOR_FILL_SLIDER || type() == FL_VERT_FILL_SLIDER;
    const bool nice = type() == FL_HOR_NICE_SLIDER || type() == FL_VERT_NICE_SLIDER;
    const int length = horizontal() ? W : H;
    int offset, knob;
    if (fill) {
        // A fill slider's knob covers the track up to the value. For example, with length 100 and
        // fraction 0.3, it spans 0 to 30; with reversed bounds it spans 30 to 100.
        knob = int(fraction * length + 0.5);
        if (minimum() > maximum()) {
            knob = length - knob;
            offset = length - knob;
        } else {
            offset = 0;
        }
    } else {
        // Other sliders have a knob at least half the thickness plus one (four more for nice
        // sliders), moving over the length minus the knob.
        knob = int(slider_size() * length + 0.5);
        int thickness = (horizontal() ? H : W) / 2 + 1;
        if (nice)
            thickness += 4;
        knob = std::max(knob, thickness);
        offset = int(fraction * (length - knob) + 0.5);
    }
    const int xsl = horizontal() ? X + offset : X;
    const int ysl = horizontal() ? Y : Y + offset;
    const int wsl = horizontal() ? knob : W;
    const int hsl = horizontal() ? H : knob;

    {
        // The track background is filled only within the clip, which is lifted when the scope
        // ends.
        const ClipScope track(X, Y, W, H);
        draw_box(FL_FLAT_BOX, color());
    }

    const Fl_Color trough = active_r() ? FL_FOREGROUND_COLOR : FL_INACTIVE_COLOR;
    const Fl_Boxtype knobBox = slider() ? slider() : FL_UP_BOX;
    if (type() == FL_VERT_NICE_SLIDER) {
        draw_box(FL_THIN_DOWN_BOX, X + W / 2 - 2, Y, 4, H, trough);
        draw_box(FL_THIN_DOWN_BOX, xsl, ysl, wsl, hsl, FL_GRAY);
        const int d = (hsl - 4) / 2;
        draw_box(FL_THIN_UP_BOX, xsl + 2, ysl + d, wsl - 4, hsl - 2 * d, selection_color());
    } else if (type() == FL_HOR_NICE_SLIDER) {
        draw_box(FL_THIN_DOWN_BOX, X, Y + H / 2 - 2, W, 4, trough);
        draw_box(FL_THIN_DOWN_BOX, xsl, ysl, wsl, hsl, FL_GRAY);
        const int d = (wsl - 4) / 2;
        draw_box(FL_THIN_UP_BOX, xsl + d, ysl + 2, wsl - 2 * d, hsl - 4, selection_color());
    } else {
        if (wsl > 0 && hsl > 0)
            draw_box(knobBox, xsl, ysl, wsl, hsl, selection_color());
        // Under the gtk+ scheme, a knob long enough gets three grip lines, each a dark and a light
        // diagonal, 6 pixels apart.
        if (!fill && Fl::is_scheme("gtk+")) {
            if (W > H && wsl > hsl + 8) {
                const int hh = hsl - 8;
                const int gx = xsl + (wsl - hsl - 4) / 2;
                const int gy = ysl + 3;
                for (int shade = 0; shade < 2; ++shade) {
                    fl_color(shade ? fl_lighter(selection_color()) : fl_darker(selection_color()));
                    for (int i = 0; i < 3; ++i)
                        fl_line(gx + shade + 6 * i, gy + hh, gx + shade + 6 * i + hh, gy);
                }
            } else if (H > W && hsl > wsl + 8) {
                const int ww = wsl - 8;
                const int gx = xsl + 4;
                const int gy = ysl + (hsl - wsl - 4) / 2;
                for (int shade = 0; shade < 2; ++shade) {
                    fl_color(shade ? fl_lighter(selection_color()) : fl_darker(selection_color()));
                    for (int i = 0; i < 3; ++i)
                        fl_line(gx, gy + shade + 6 * i + ww, gx + ww, gy + shade + 6 * i);
                }
            }
        }
    }
    draw_label(xsl, ysl, wsl, hsl);
    if (Fl::focus() == this) {
        if (fill)
            draw_focus();
        else
            draw_focus(knobBox, xsl, ysl, wsl, hsl);
    }
}

// ---------------------------------------------------------------- slider groups

template <class Kind, class Input, class Value>
bool Xom_SliderInputGroup<Kind, Input, Value>::updating = false;
// The flags are static per instantiation, so every int group shares one pair and every float group
// another. While one group's update or typed input is running, another group of the same kind that
// is moved from its callback skips its own update.
template <class Kind, class Input, class Value>
bool Xom_SliderInputGroup<Kind, Input, Value>::typing = false;

template <class Kind, class Input, class Value>
Xom_SliderInputGroup<Kind, Input, Value>::Xom_SliderInputGroup(int w, int h, int inputWidth)
    : Fl_Group(0, 0, w, h)
{
    slider = new Xom_Slider(0, 0, w - inputWidth, h);
    slider->box(FL_UP_BOX);
    slider->callback(sliderCallback, this);
    input = new Input(w - inputWidth + 1, 0, inputWidth, h);
    input->box(FL_UP_BOX);
    input->callback(inputCallback, this);
    // Enter takes the text also unchanged; leaving the field takes what was typed.
    input->when(FL_WHEN_ENTER_KEY_ALWAYS | FL_WHEN_RELEASE);
    align(FL_ALIGN_LEFT);
    labelsize(13);
    slider->type(FL_HOR_SLIDER);
    input->textsize(13);
}

template <class Kind, class Input, class Value>
void Xom_SliderInputGroup<Kind, Input, Value>::finishSetUp()
{
    // Writes the text for 0 and then sets the default bounds of 0 to 99; rows built by the helpers
    // set their own value and bounds afterwards.
    slider->value(0);
    updateInput();
    slider->bounds(0, 99);
}

template <class Kind, class Input, class Value>
void Xom_SliderInputGroup<Kind, Input, Value>::updateInput()
{
    // While this group's user callback runs, a nested updateInput on any group of the same kind
    // writes no text and calls nobody back.
    const ReentryGuard guard(updating);
    if (!guard.entered())
        return;
    // The text shows the slider's value as Kind reads it, so an int group truncates; snprintf cuts
    // a text longer than the buffer.
    const Value v = Kind::valueOf(*slider);
    char text[80];
    Kind::write(v, *slider, text, sizeof text);
    input->value(text);
    if (callback)
        callback(v, userData);
}

template <class Kind, class Input, class Value>
void Xom_SliderInputGroup<Kind, Input, Value>::setValue(Value v)
{
    // Setting the slider may snap the value to a step before the text is written from it.
    slider->value(v);
    updateInput();
}

template <class Kind, class Input, class Value>
void Xom_SliderInputGroup<Kind, Input, Value>::sliderCallback(Fl_Widget*, void* group)
{
    guardedCall([group] {
        if (group)
            static_cast<Xom_SliderInputGroup*>(group)->updateInput();
    });
}

template <class Kind, class Input, class Value>
void Xom_SliderInputGroup<Kind, Input, Value>::inputCallback(Fl_Widget*, void* group)
{
    guardedCall([group] {
        auto* self = static_cast<Xom_SliderInputGroup*>(group);
        if (!self)
            return;
        // Nothing is taken while the window closes; a field left (or hidden with its panel)
        // takes only what was typed since its last take, Enter in the field all of it again.
        const Fl_Window* window = self->window();
        const int key = Fl::event_key();
        // Enter counts only when the field holds the focus and the last key was Enter or keypad
        // Enter.
        const bool enter = Fl::focus() == self->input && (key == FL_Enter || key == FL_KP_Enter);
        if (!window || !window->visible() || (!self->input->changed() && !enter))
            return;
        const ReentryGuard guard(typing);
        if (!guard.entered())
            return;
        const Fl_Slider& slider = *self->slider;
        const TypedNumber taken =
            takeTypedNumber(self->input->value(), slider.value(), slider.minimum(), slider.maximum());
        // An int group truncates, so "7.9" sets 7. Because 7 differs from 7.9, the field is
        // rewritten to "7"; a float group is rewritten the same way when the slider snaps to a
        // step.
        self->slider->value(Kind::fromNumber(taken.value));
        const Value v = Kind::valueOf(slider);
        // What was typed stays, unless the slider could not take it as it stands.
        if (!taken.asTyped || v != taken.value) {
            char text[80];
            Kind::write(v, slider, text, sizeof text);
            self->input->value(text);
        }
        if (self->callback)
            self->callback(v, self->userData);
    });
}

// The members are defined only in this file, so both kinds used are instantiated here.
template class Xom_SliderInputGroup<Xom_InputSlider, Fl_Int_Input, int>;
template class Xom_SliderInputGroup<Xom_FloatInputSlider, Fl_Float_Input, double>;

Xom_InputSlider::Xom_InputSlider(int, int, int w, int h, const char*, int inputWidth)
    : Xom_SliderInputGroup(w, h, inputWidth)
{
    // The step is set before finishSetUp, so the first text and every later value are whole
    // numbers.
    slider->step(1);
    finishSetUp();
    colourSliderPair(*slider, *input);
    end();
}

int Xom_InputSlider::valueOf(const Fl_Slider& slider) { return truncateToInt(slider.value()); }

int Xom_InputSlider::fromNumber(double number) { return truncateToInt(number); }

void Xom_InputSlider::write(int value, const Fl_Slider&, char* text, int size)
{
    std::snprintf(text, size_t(size), "%d", value);
}

// The step is set last, so the first text is written while the step is still 0: no decimals.
Xom_FloatInputSlider::Xom_FloatInputSlider(int, int, int w, int h, const char*, int inputWidth)
    : Xom_SliderInputGroup(w, h, inputWidth)
{
    finishSetUp();
    slider->step(0.1);
    colourSliderPair(*slider, *input);
    end();
}

double Xom_FloatInputSlider::valueOf(const Fl_Slider& slider) { return slider.value(); }

double Xom_FloatInputSlider::fromNumber(double number) { return number; }

void Xom_FloatInputSlider::write(double value, const Fl_Slider& slider, char* text, int size)
{
    // The number of decimals follows the step: for example, a step of 0.1 is written with "%.1f".
    std::snprintf(text, size_t(size), formatForDecimals(countDecimals(slider.step())), value);
}

// ---------------------------------------------------------------- Xom_Spinner

// The toolkit's own spinner callbacks take the text on every report of the input and bound
// it at once, which rewrites a number half typed; these take it only when it is finished.
Xom_Spinner::Xom_Spinner(int, int, int w, int h) : Fl_Spinner(0, 0, w, h)
{
    // The field reports only on release or on Enter. The arrow buttons get this class's callbacks
    // in place of the toolkit's.
    input().when(FL_WHEN_RELEASE | FL_WHEN_ENTER_KEY);
    input().callback(inputCallback, this);
    for (Fl_Button* arrow : {&upButton(), &downButton()}) {
        arrow->box(FL_UP_BOX);
        arrow->color(54);
        arrow->callback(arrowCallback, this);
    }
}

void Xom_Spinner::takeTyped()
{
    // The text is copied first, because setting the value rewrites the field.
    const std::string typed = input().value();
    const TypedNumber taken = takeTypedNumber(typed.c_str(), value(), minimum(), maximum());
    // Setting the value bounds and formats the field. For a number within the bounds, the copy
    // puts back the text as typed.
    value(taken.value);
    // A number within the bounds stays as typed, which may have more decimals than the step.
    if (taken.asTyped)
        input().value(typed.c_str());
}

void Xom_Spinner::stepOnce(int direction)
{
    // Stepping wraps around. For example, with bounds 0 and 10 and step 3, Up at 9 reaches 12 and
    // goes to 0, and Down below 0 goes to 10.
    const double v = value() + direction * step();
    if (direction > 0)
        value(v > maximum() ? minimum() : v);
    else
        value(v < minimum() ? maximum() : v);
}

void Xom_Spinner::inputCallback(Fl_Widget*, void* data)
{
    guardedCall([data] {
        auto* self = static_cast<Xom_Spinner*>(data);
        self->takeTyped();
        // The spinner is marked changed before its own callback runs, so that callback sees a
        // change.
        self->set_changed();
        self->do_callback();
    });
}

void Xom_Spinner::arrowCallback(Fl_Widget* arrow, void* data)
{
    guardedCall([arrow, data] {
        auto* self = static_cast<Xom_Spinner*>(data);
        // Pending typed text is taken first, so the arrow steps from the typed number.
        if (self->input().changed())
            self->takeTyped();
        self->stepOnce(arrow == &self->upButton() ? 1 : -1);
        self->set_changed();
        self->do_callback();
    });
}

// The toolkit keeps its parts private; they are the spinner's children in this order.
Fl_Input& Xom_Spinner::input() const { return *static_cast<Fl_Input*>(child(0)); }
Fl_Button& Xom_Spinner::upButton() const { return *static_cast<Fl_Button*>(child(1)); }
Fl_Button& Xom_Spinner::downButton() const { return *static_cast<Fl_Button*>(child(2)); }

} // namespace Pmx
