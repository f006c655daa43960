#pragma once

#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>

class Fl_Widget;

// The callbacks of the two side panels: the adjustments panel in the right bar
// (adjustments_panel.cpp) and the voids-detection panel in the left bar (voids_panel.cpp).
// Slider callbacks take the new value and the viewer; buttons take the widget and the viewer.
namespace Pmx {

// Adjustments panel: each slider stores one parameter of the viewer's engine and previews.
void cbAdjustBrightness(int value, void* viewer);
void cbAdjustContrast(int value, void* viewer);
void cbAdjustExposure(int value, void* viewer);
void cbAdjustOffset(int value, void* viewer);
void cbAdjustGamma(int value, void* viewer);
void cbAdjustBlur(int value, void* viewer);
void cbAdjustSmoothness(int value, void* viewer);
void cbAdjustSharpness(int value, void* viewer);
void cbAdjustDetails(int value, void* viewer);
void cbAdjustSaturation(int value, void* viewer);
void cbAdjustVibrance(int value, void* viewer);
void cbAdjustHue(int value, void* viewer);
void cbAdjustSepia(int value, void* viewer);
void cbAdjustPosterize(int value, void* viewer);
void cbAdjustThreshold(int value, void* viewer);
void cbAdjustDots(int value, void* viewer);
void cbAdjustEqualize(int value, void* viewer);
void cbAdjustCancel(Fl_Widget* widget, void* viewer);
void cbAdjustReset(Fl_Widget* widget, void* viewer);
// Makes the shown picture the working image; also the voids panel's "Apply".
void cbAdjustApply(Fl_Widget* widget, void* viewer);
void cbAdjustUpdate(Fl_Widget* widget, void* viewer);

// Voids-detection panel: each slider stores one blob-detector parameter and detects again.
void cbToggleVoidsPanel(Fl_Widget* widget, void* viewer);
void cbVoidsMinRepeatability(int value, void* viewer);
void cbVoidsThresholdStep(int value, void* viewer);
void cbVoidsMinThreshold(int value, void* viewer);
void cbVoidsMaxThreshold(int value, void* viewer);
void cbVoidsMinArea(double value, void* viewer);
void cbVoidsMaxArea(double value, void* viewer);
void cbVoidsMinCircularity(double value, void* viewer);
void cbVoidsMinConvexity(double value, void* viewer);
void cbVoidsMinInertia(double value, void* viewer);
void cbVoidsUpdate(Fl_Widget* widget, void* viewer);
void cbVoidsCancel(Fl_Widget* widget, void* viewer);
void cbVoidsReset(Fl_Widget* widget, void* viewer);

// Finds the bright blobs of an 8-bit grey image after a median filter and an unsharp mask,
// and draws them into the image, which comes back with three channels: their outlines in
// yellow and their numbers at their centres. Prints every outline's area before and after
// simplifying it on standard output.
void detectVoids(cv::Mat& image, const cv::SimpleBlobDetector::Params& params);

} // namespace Pmx
