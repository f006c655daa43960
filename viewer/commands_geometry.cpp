// Edit > Rotate, Flip, Crop and Resize.

#include "viewer/commands.h"

namespace Pmx {

void Xom_Image_Viewer::rotateBy(double) {}

void cbRotate180(Fl_Widget*, void*) {}
void cbRotateClockwise(Fl_Widget*, void*) {}
void cbRotateCounterClockwise(Fl_Widget*, void*) {}
void cbRotateArbitrary(Fl_Widget*, void*) {}
void cbFlip(Fl_Widget*, void*) {}
void cbCrop(Fl_Widget*, void*) {}
void cbResize(Fl_Widget*, void*) {}

} // namespace Pmx
