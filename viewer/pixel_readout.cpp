/*
 * Maps window points to picture pixels and keeps the status row's pixel read-out current. pointAt
 * records the mouse and, over the picture, reads that pixel and remembers what was drawn then.
 * follow is registered as a toolkit check for the read-out's lifetime; before each drawing it
 * compares the drawn state with the remembered one and, on a change, reads again at the last mouse
 * place. show redraws the box only when the text differs.
 */
#include "viewer/pixel_readout.h"

#include "toolkit/callback_guard.h"
#include "toolkit/image_box.h"
#include "toolkit/toolkit_lock.h"
#include "viewer/Xom_Image_Viewer.h"

#include <FL/Fl.H>

#include <algorithm>
#include <climits>

namespace Pmx {

bool covers(const Fl_Widget& widget, int x, int y)
{
    // Half-open test: a widget at x 0 and 10 wide covers x 0 to 9, not 10.
    return x >= widget.x() && y >= widget.y() && x < widget.x() + widget.w() && y < widget.y() + widget.h();
}

int truncated(double value)
{
    // Clamped to half the int range so the cast stays defined when a tiny widget width makes the
    // quotient huge.
    return static_cast<int>(std::clamp(value, static_cast<double>(INT_MIN / 2), static_cast<double>(INT_MAX / 2)));
}

std::string positionText(int x, int y, int w, int h)
{
    return " " + std::to_string(x) + ", " + std::to_string(y) + "px | " + std::to_string(w) + "x" + std::to_string(h) +
           "px";
}

bool PixelReadout::Drawn::operator==(const Drawn& other) const
{
    return pixels == other.pixels && size == other.size && region == other.region && place == other.place &&
           standIn == other.standIn;
}

PixelReadout::PixelReadout(Xom_Box& box, Xom_Box& picture, const Fl_Widget& view)
    : box_(box)
    , picture_(picture)
    , view_(view)
{
    // The toolkit runs its checks before it draws anything, so a new read-out is drawn with
    // the picture it describes.
    Fl::add_check(follow, this);
}

PixelReadout::~PixelReadout()
{
    Fl::remove_check(follow, this);
}

void PixelReadout::pointAt(int x, int y)
{
    mouse_ = {x, y};
    std::string text;
    if (!readAt(x, y, text))
        return;
    // Set only after a successful read, so a move off the picture leaves follow comparing against
    // the last picture read.
    readFrom_ = drawn();
    show(text);
}

void PixelReadout::follow(void* data)
{
    guardedCall([readout = static_cast<PixelReadout*>(data)] {
        const Drawn now = readout->drawn();
        if (now == readout->readFrom_)
            return;
        readout->readFrom_ = now;
        std::string text;
        // The result is ignored on purpose: when no pixel shows, text stays empty and the box is
        // cleared.
        readout->readAt(readout->mouse_.x, readout->mouse_.y, text);
        readout->show(text);
    });
}

PixelReadout::Drawn PixelReadout::drawn() const
{
    const ToolkitLock lock;
    return {picture_.image.data, picture_.image.size(), picture_.roi,
            cv::Rect(picture_.x(), picture_.y(), picture_.w(), picture_.h()), picture_.showsStandIn()};
}

bool PixelReadout::readAt(int x, int y, std::string& text) const
{
    const cv::Rect region = picture_.region();
    // A reduced first frame has no pixels to read out.
    if (!covers(picture_, x, y) || !covers(view_, x, y) || region.width <= 0 || picture_.showsStandIn())
        return false;
    // Example: region 400 wide, picture 200 wide at x 10, mouse at x 110 gives 400 * (100 / 200) =
    // 200.
    const int ix = truncated(region.width * (static_cast<double>(x - picture_.x()) / picture_.w()));
    const int iy = truncated(region.height * (static_cast<double>(y - picture_.y()) / picture_.h()));
    text = positionText(ix, iy, region.width, region.height) + "\n " + pixelInfoText(picture_.getRoiImage(), ix, iy);
    return true;
}

void PixelReadout::show(const std::string& text)
{
    // Equal text skips the redraw, so moves within one pixel draw nothing.
    if (box_.text == text)
        return;
    box_.text = text;
    box_.redraw();
}

} // namespace Pmx
