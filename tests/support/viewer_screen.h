#pragma once

#include "support/private_display.h"

#include <opencv2/core.hpp>

#include <X11/Xlib.h>

#include <chrono>
#include <optional>
#include <string>

namespace PmxTest {

// A private X screen on which the benchmarks run the real program, seen and driven from
// outside as a person would: pixels read off the screen, keys and clicks sent through the
// XTest extension.
class ViewerScreen {
public:
    ViewerScreen(int width = 1920, int height = 1080);
    ~ViewerScreen();
    ViewerScreen(const ViewerScreen&) = delete;
    ViewerScreen& operator=(const ViewerScreen&) = delete;

    // ":N", for DISPLAY of the program.
    const std::string& name() const { return display_.name(); }

    // The program's window on the screen, once it is up: its top left corner and size.
    bool findWindow(cv::Rect& area);
    // The middle of the picture area in screen coordinates, with a side bar of the given
    // width shown at the right; false while the window is not up.
    bool pictureCentre(int& x, int& y, int rightBarWidth = 0);

    cv::Vec3b pixel(int x, int y);
    // The screen's pixels in the area, in screen coordinates, blue-green-red.
    cv::Mat grab(const cv::Rect& area);

    // A key (an X key symbol) with Control held or not, to the program's window.
    void pressKey(unsigned long keySymbol, bool control = false);
    // The text typed key by key: digits and '-'.
    void type(const std::string& text);
    // A left click at a point of the window, in window coordinates.
    void click(int x, int y);
    // The pointer moved to a point of the window, in window coordinates.
    void moveTo(int x, int y);

    // Waits until the middle of the picture shows the colour (each component within 12), also
    // while the window is not up yet; false after 60 s.
    bool waitForColour(const cv::Vec3b& colour, int rightBarWidth = 0);
    // The same for any program's window, looking at its middle.
    bool waitForColourInMiddle(const cv::Vec3b& colour);
    // Waits until the window's title holds the text; false after 60 s.
    bool waitForTitleHolding(const std::string& text);
    // Waits until the middle of the picture shows any other colour than `from`; false after 60 s.
    bool waitForChange(const cv::Vec3b& from, int rightBarWidth = 0);
    // The colour in the middle of the picture now.
    cv::Vec3b pictureColour(int rightBarWidth = 0);
    // Waits until the area (screen coordinates) shows other pixels than `from`, their mean
    // difference above `threshold`; false after `seconds`.
    bool waitForAreaChange(const cv::Rect& area, const cv::Mat& from, double threshold = 0.5, double seconds = 600);
    // Waits until the area (screen coordinates) shows other pixels than `from`, then until it
    // has not changed for `quietSeconds`: the moment of its last change, when what it shows
    // settled; nullopt when nothing changed within `seconds`.
    std::optional<std::chrono::steady_clock::time_point> waitForAreaToSettle(const cv::Rect& area, const cv::Mat& from,
                                                                             double quietSeconds,
                                                                             double seconds = 600);

private:
    PrivateDisplay display_;
    Display* connection_;
    Window window_ = 0;
};

// Milliseconds from `start` until now, for the benchmarks' timings.
double millisecondsSince(std::chrono::steady_clock::time_point start);

} // namespace PmxTest
