#pragma once

#include <FL/Enumerations.H>

namespace Pmx {

// The box of a check button: an engraved square, its dark and light edges shaded from the
// square's own colour. The toolkit's engraved box takes its edges from the grey ramp, which
// the theme paints in its own colour, so on a dialog of that colour the square would vanish.
Fl_Boxtype engravedCheckBox();

} // namespace Pmx
