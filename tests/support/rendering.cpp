// FLTK's offscreen header brings in X11's macros: nothing after it may need them unset.
#include "support/rendering.h"

#include <FL/Fl.H>
#include <FL/Fl_Image_Surface.H>
#include <FL/fl_draw.H>
#include <opencv2/imgproc.hpp>

namespace PmxTest {

cv::Mat render(Fl_Widget& widget, const cv::Size& size)
{
    Fl_Image_Surface surface(size.width, size.height);
    surface.set_current();
    fl_color(FL_BLACK);
    fl_rectf(0, 0, size.width, size.height);
    surface.draw(&widget);
    Fl_RGB_Image* const picture = surface.image();
    Fl_Display_Device::display_device()->set_current();
    const cv::Mat rgb(picture->h(), picture->w(), CV_8UC3, const_cast<char*>(picture->data()[0]));
    cv::Mat bgr;
    cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
    delete picture;
    return bgr;
}

} // namespace PmxTest
