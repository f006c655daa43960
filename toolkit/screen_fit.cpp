#include "toolkit/screen_fit.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>

#include <algorithm>

namespace Pmx {

namespace {

// A length kept within low..high; low wins where the two cross.
int within(int value, int low, int high)
{
    return std::max(low, std::min(value, high));
}

} // namespace

cv::Rect keptInside(const cv::Rect& wanted, const cv::Rect& area, const cv::Size& minimum)
{
    const int w = std::max(minimum.width, std::min(wanted.width, area.width));
    const int h = std::max(minimum.height, std::min(wanted.height, area.height));
    return {within(wanted.x, area.x, area.x + area.width - w), within(wanted.y, area.y, area.y + area.height - h), w,
            h};
}

void placeOnScreen(Fl_Window& window, const cv::Rect& wanted, const cv::Size& minimum)
{
    int X, Y, W, H;
    Fl::screen_work_area(X, Y, W, H, wanted.x + wanted.width / 2, wanted.y + wanted.height / 2);
    // The frame's sides share its extra width; the title bar takes the rest of its height.
    const int frameWidth = std::max(0, window.decorated_w() - window.w());
    const int frameHeight = std::max(0, window.decorated_h() - window.h());
    const int side = frameWidth / 2;
    const cv::Rect inside(X + side, Y + frameHeight - side, W - frameWidth, H - frameHeight);
    const cv::Rect place = keptInside(wanted, inside, minimum);
    window.resize(place.x, place.y, place.width, place.height);
}

} // namespace Pmx
