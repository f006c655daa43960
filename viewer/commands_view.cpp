// View menu: ROI, Draw, Window, Background and Zoom.

#include "viewer/commands.h"

namespace Pmx {

void cbResetRoi(Fl_Widget*, void*) {}
void cbLockRoi(Fl_Widget*, void*) {}
void cbDrawMode(Fl_Widget*, void*) {}
void cbSetDesktopBackground(Fl_Widget*, void*) {}
void cbCleanView(Fl_Widget*, void*) {}
void cbAlwaysOnTop(Fl_Widget*, void*) {}
void cbFullscreen(Fl_Widget*, void*) {}
void cbResizeToPhoto(Fl_Widget*, void*) {}
void cbThemeColor(Fl_Widget*, void*) {}
void cbTextColor(Fl_Widget*, void*) {}
void cbTransparency(Fl_Widget*, void*) {}
void cbBackgroundLight(Fl_Widget*, void*) {}
void cbBackgroundDark(Fl_Widget*, void*) {}
void cbBackgroundChoose(Fl_Widget*, void*) {}
void cbZoomIn(Fl_Widget*, void*) {}
void cbZoomOut(Fl_Widget*, void*) {}
void cbZoom100(Fl_Widget*, void*) {}

} // namespace Pmx
