// File > Create Video from Photos... and Edit > Adjustments > Batch Process...: whole folders.

#include "viewer/commands.h"

namespace Pmx {

void cbCreateVideo(Fl_Widget*, void*) {}
void cbBatchProcess(Fl_Widget*, void*) {}

} // namespace Pmx
