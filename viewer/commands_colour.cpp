// Edit > Convert To, Normalize, Invert, Batch Invert..., Batch Resize....

#include "viewer/commands.h"

namespace Pmx {

void cbConvertToGrayscale(Fl_Widget*, void*) {}
void cbConvertToRgb(Fl_Widget*, void*) {}
void cbConvertToRgba(Fl_Widget*, void*) {}
void cbNormalize(Fl_Widget*, void*) {}
void cbInvert(Fl_Widget*, void*) {}
void cbBatchInvert(Fl_Widget*, void*) {}
void cbBatchResize(Fl_Widget*, void*) {}

} // namespace Pmx
