/*
 * Draws widgets offscreen and measures how close their pixels come to a colour, all in OpenCV's
 * BGR order so results compare with the images the tests load. componentDistance gives each
 * pixel's largest difference in one channel; farthestFrom takes the maximum of that and nearestTo
 * the minimum.
 */
#include "support/widget_pixels.h"

#include <FL/Fl.H>
#include <FL/Fl_Image_Surface.H>
#include <FL/Fl_RGB_Image.H>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <memory>

namespace PmxTest {

namespace {

// Per pixel, the largest difference of one component from the colour.
cv::Mat componentDistance(const cv::Mat& bgr, const cv::Vec3b& colour)
{
    cv::Mat difference;
    cv::absdiff(bgr, cv::Scalar(colour[0], colour[1], colour[2]), difference);
    cv::Mat largest;
    // One channel with a row per pixel lets REDUCE_MAX pick each pixel's largest channel
    // difference: a pixel (10, 200, 30) against (0, 0, 0) gives 200.
    cv::reduce(difference.reshape(1, static_cast<int>(difference.total())), largest, 1, cv::REDUCE_MAX);
    return largest;
}

} // namespace

cv::Mat drawnPixels(Fl_Widget& widget)
{
    Fl_Image_Surface surface(widget.w(), widget.h());
    surface.set_current();
    surface.draw(&widget);
    const std::unique_ptr<Fl_RGB_Image> picture(surface.image());
    // Sends drawing back to the screen, undoing the surface's set_current.
    Fl_Display_Device::display_device()->set_current();
    // The header wraps the surface's RGB bytes without copying them; cvtColor makes the copy that
    // is returned, so the bytes may go with the picture.
    const cv::Mat rgb(picture->h(), picture->w(), CV_8UC3, const_cast<char*>(picture->data()[0]));
    cv::Mat bgr;
    cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
    return bgr;
}

cv::Vec3b drawnColour(Fl_Color colour)
{
    uchar r = 0, g = 0, b = 0;
    Fl::get_color(colour, r, g, b);
    // Swapped into BGR to match drawnPixels.
    return {b, g, r};
}

int farthestFrom(const cv::Mat& bgr, const cv::Vec3b& colour)
{
    double highest = 0;
    cv::minMaxLoc(componentDistance(bgr, colour), nullptr, &highest);
    return static_cast<int>(highest);
}

int nearestTo(const cv::Mat& bgr, const cv::Vec3b& colour)
{
    double lowest = 0;
    cv::minMaxLoc(componentDistance(bgr, colour), &lowest);
    return static_cast<int>(lowest);
}

} // namespace PmxTest
