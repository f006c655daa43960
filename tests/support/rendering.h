#pragma once

#include <opencv2/core.hpp>

class Fl_Widget;

namespace PmxTest {

// Draws a widget into an offscreen image of the given size (the widget's top-left corner at
// the image's origin) and returns it as blue-green-red.
cv::Mat render(Fl_Widget& widget, const cv::Size& size);

} // namespace PmxTest
