#pragma once

#include <FL/Enumerations.H>
#include <opencv2/core.hpp>

class Fl_Widget;

namespace PmxTest {

// The widget drawn alone into an offscreen image of its size, as BGR.
cv::Mat drawnPixels(Fl_Widget& widget);

// A toolkit colour as it is drawn, as BGR.
cv::Vec3b drawnColour(Fl_Color colour);

// The largest difference of one colour component between the colour and any pixel of the
// image, and the smallest.
int farthestFrom(const cv::Mat& bgr, const cv::Vec3b& colour);
int nearestTo(const cv::Mat& bgr, const cv::Vec3b& colour);

} // namespace PmxTest
