// The side panels: adjustments on the right (Edit > Adjustments > Settings...) and voids
// detection on the left, which no command shows.

#include "viewer/commands.h"

namespace Pmx {

void Xom_Image_Viewer::createVoidsPanel() {}

void Xom_Image_Viewer::createAdjustmentsPanel() {}

void cbToggleAdjustments(Fl_Widget*, void*) {}

} // namespace Pmx
