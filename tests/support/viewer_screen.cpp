// Before the X11 headers, whose macros clash with its names.
#include "support/fixtures.h"

#include "support/viewer_screen.h"

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <thread>

namespace PmxTest {

namespace {

using Clock = std::chrono::steady_clock;

// Polls the condition every half millisecond for up to a minute, or the time given.
bool pollFor(const std::function<bool()>& condition, double seconds = 60)
{
    // The seconds are converted to the clock's own ticks, so a fractional time such as 0.25 s
    // keeps its precision.
    const Clock::time_point deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                          std::chrono::duration<double>(seconds));
    // The condition is checked before each sleep, so one that already holds returns at once; a
    // time of zero returns false without any check.
    while (Clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return false;
}

// Each component within 12: what the screen shows of a flat patch, however it was scaled.
bool near(const cv::Vec3b& shown, const cv::Vec3b& colour)
{
    // The components are promoted to int before the subtraction, so 250 against 5 gives 245 and
    // not a wrapped byte; (100, 110, 120) is near (110, 100, 130) but not near (113, 110, 120).
    return std::abs(shown[0] - colour[0]) <= 12 && std::abs(shown[1] - colour[1]) <= 12 &&
           std::abs(shown[2] - colour[2]) <= 12;
}

} // namespace

ViewerScreen::ViewerScreen(int width, int height)
    : display_(width, height)
    , connection_(XOpenDisplay(display_.name().c_str()))
{
    if (!connection_)
        throw std::runtime_error("cannot open the private display");
}

ViewerScreen::~ViewerScreen()
{
    XCloseDisplay(connection_);
}

bool ViewerScreen::findWindow(cv::Rect& area)
{
    Window rootReturn, parent;
    Window* children = nullptr;
    unsigned count = 0;
    // Only direct children of the root are looked at, in stacking order from the bottom.
    XQueryTree(connection_, DefaultRootWindow(connection_), &rootReturn, &parent, &children, &count);
    bool found = false;
    for (unsigned i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(connection_, children[i], &attributes) && attributes.map_state == IsViewable &&
            attributes.width > 300) {
            area = cv::Rect(attributes.x, attributes.y, attributes.width, attributes.height);
            window_ = children[i];
            found = true;
        }
    }
    if (children)
        XFree(children);
    return found;
}

bool ViewerScreen::pictureCentre(int& x, int& y, int rightBarWidth)
{
    cv::Rect area;
    if (!findWindow(area))
        return false;
    // Menu bar 25 and a margin of 1 above the picture area, status row 45 and 1 below.
    x = area.x + (area.width - rightBarWidth) / 2;
    y = area.y + 26 + (area.height - 26 - 46) / 2;
    return true;
}

cv::Vec3b ViewerScreen::pixel(int x, int y)
{
    XImage* image = XGetImage(connection_, DefaultRootWindow(connection_), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image)
        return {};
    const unsigned long value = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    // The low byte goes to component 0, the next to 1 and the third to 2; on a visual with blue in
    // the low byte, this is OpenCV's blue-green-red order.
    return cv::Vec3b(value & 0xff, (value >> 8) & 0xff, (value >> 16) & 0xff);
}

cv::Mat ViewerScreen::grab(const cv::Rect& area)
{
    cv::Mat pixels(area.size(), CV_8UC3, cv::Scalar::all(0));
    XImage* image = XGetImage(connection_, DefaultRootWindow(connection_), area.x, area.y,
                              static_cast<unsigned>(area.width), static_cast<unsigned>(area.height), AllPlanes, ZPixmap);
    if (!image)
        return pixels;
    for (int y = 0; y < area.height; ++y)
        for (int x = 0; x < area.width; ++x) {
            const unsigned long value = XGetPixel(image, x, y);
            pixels.at<cv::Vec3b>(y, x) = cv::Vec3b(value & 0xff, (value >> 8) & 0xff, (value >> 16) & 0xff);
        }
    XDestroyImage(image);
    return pixels;
}

void ViewerScreen::pressKey(unsigned long keySymbol, bool control)
{
    // Focus is set first so that the fake key events reach the window that findWindow last found.
    XSetInputFocus(connection_, window_, RevertToParent, CurrentTime);
    const KeyCode controlKey = XKeysymToKeycode(connection_, XK_Control_L);
    const KeyCode key = XKeysymToKeycode(connection_, keySymbol);
    if (control)
        XTestFakeKeyEvent(connection_, controlKey, True, CurrentTime);
    XTestFakeKeyEvent(connection_, key, True, CurrentTime);
    XTestFakeKeyEvent(connection_, key, False, CurrentTime);
    if (control)
        XTestFakeKeyEvent(connection_, controlKey, False, CurrentTime);
    XFlush(connection_);
}

void ViewerScreen::type(const std::string& text)
{
    for (const char c : text)
        pressKey(c == '-' ? XK_minus : XK_0 + static_cast<unsigned long>(c - '0'));
}

void ViewerScreen::click(int x, int y)
{
    cv::Rect area;
    if (!findWindow(area))
        return;
    // The window's position turns window coordinates into screen ones; a screen number of -1 means
    // the current screen.
    XTestFakeMotionEvent(connection_, -1, area.x + x, area.y + y, CurrentTime);
    XTestFakeButtonEvent(connection_, 1, True, CurrentTime);
    XTestFakeButtonEvent(connection_, 1, False, CurrentTime);
    XFlush(connection_);
}

void ViewerScreen::moveTo(int x, int y)
{
    cv::Rect area;
    if (!findWindow(area))
        return;
    XTestFakeMotionEvent(connection_, -1, area.x + x, area.y + y, CurrentTime);
    XFlush(connection_);
}

cv::Vec3b ViewerScreen::pictureColour(int rightBarWidth)
{
    int x = 0, y = 0;
    return pictureCentre(x, y, rightBarWidth) ? pixel(x, y) : cv::Vec3b();
}

bool ViewerScreen::waitForColour(const cv::Vec3b& colour, int rightBarWidth)
{
    return pollFor([&] {
        int x = 0, y = 0;
        // The window is looked up on every poll, so this also waits for the window to appear.
        if (!pictureCentre(x, y, rightBarWidth))
            return false;
        return near(pixel(x, y), colour);
    });
}

bool ViewerScreen::waitForColourInMiddle(const cv::Vec3b& colour)
{
    return pollFor([&] {
        cv::Rect area;
        return findWindow(area) && near(pixel(area.x + area.width / 2, area.y + area.height / 2), colour);
    });
}

bool ViewerScreen::waitForTitleHolding(const std::string& text)
{
    return pollFor([&] {
        cv::Rect area;
        char* name = nullptr;
        // When the window has no name the poll goes on; the name Xlib hands back is freed once it
        // has been read.
        if (!findWindow(area) || !XFetchName(connection_, window_, &name) || !name)
            return false;
        const bool holds = std::string(name).find(text) != std::string::npos;
        XFree(name);
        return holds;
    });
}

bool ViewerScreen::waitForChange(const cv::Vec3b& from, int rightBarWidth)
{
    // The window is looked up once: the colour is read every half millisecond.
    int x = 0, y = 0;
    // Unlike waitForColour, this returns false at once when the window is not up at the start.
    return pictureCentre(x, y, rightBarWidth) && pollFor([&] { return pixel(x, y) != from; });
}

bool ViewerScreen::waitForAreaChange(const cv::Rect& area, const cv::Mat& from, double threshold, double seconds)
{
    return pollFor(
        [&] { return meanDifference(grab(area), from) > threshold; },
        seconds);
}

std::optional<Clock::time_point> ViewerScreen::waitForAreaToSettle(const cv::Rect& area, const cv::Mat& from,
                                                                   double quietSeconds, double seconds)
{
    // With a threshold of zero, any mean difference above zero counts as the first change.
    if (!waitForAreaChange(area, from, 0.0, seconds))
        return std::nullopt;
    Clock::time_point changed = Clock::now();
    cv::Mat shown = grab(area);
    const auto quiet = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(quietSeconds));
    // Each new difference restarts the quiet period; with quietSeconds 0.2 and changes 0.1 s and
    // 0.25 s after the first, it returns the moment at 0.25 s, once 0.45 s have passed.
    while (Clock::now() - changed < quiet) {
        std::this_thread::sleep_for(std::chrono::microseconds(500));
        cv::Mat now = grab(area);
        if (meanDifference(now, shown) > 0.0) {
            changed = Clock::now();
            shown = now;
        }
    }
    // The time of the last change, not of the return, so the quiet wait does not count in the
    // timings.
    return changed;
}

double millisecondsSince(Clock::time_point start)
{
    // Fractional milliseconds, so 1500 microseconds gives 1.5.
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

} // namespace PmxTest
