// Edit > Auto Enhance, Sharpen and Denoise.

#include "viewer/commands.h"

namespace Pmx {

void cbAutoEnhance(Fl_Widget*, void*) {}
void cbSharpen(Fl_Widget*, void*) {}
void cbDenoiseNlm(Fl_Widget*, void*) {}
void cbDenoiseGaussian(Fl_Widget*, void*) {}
void cbDenoiseMedian(Fl_Widget*, void*) {}
void cbDenoiseBilateral(Fl_Widget*, void*) {}

} // namespace Pmx
