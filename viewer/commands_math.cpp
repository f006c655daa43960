// Edit > Math Operations: Add, Subtract, Multiply, Divide and Blend Image.

#include "viewer/commands.h"

namespace Pmx {

void cbAddImage(Fl_Widget*, void*) {}
void cbSubtractImage(Fl_Widget*, void*) {}
void cbMultiplyImage(Fl_Widget*, void*) {}
void cbDivideImage(Fl_Widget*, void*) {}
void cbBlendImage(Fl_Widget*, void*) {}

} // namespace Pmx
