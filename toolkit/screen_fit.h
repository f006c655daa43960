#pragma once

#include <opencv2/core/types.hpp>

class Fl_Window;

namespace Pmx {

// Where a window wanted at `wanted` lies wholly inside `area`: no larger than the area but
// never below `minimum`, which wins, then moved in no further than needed.
cv::Rect keptInside(const cv::Rect& wanted, const cv::Rect& area, const cv::Size& minimum);

// Places the window at `wanted`, kept inside the work area of the screen that holds the
// middle of `wanted`, less the frame the desktop draws round the shown window.
void placeOnScreen(Fl_Window& window, const cv::Rect& wanted, const cv::Size& minimum);

} // namespace Pmx
