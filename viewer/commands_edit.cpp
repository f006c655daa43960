// Edit menu: Reload, Copy, Paste, Delete, Make a Copy.

#include "viewer/commands.h"

namespace Pmx {

void cbReload(Fl_Widget*, void*) {}
void cbCopy(Fl_Widget*, void*) {}
void cbPaste(Fl_Widget*, void*) {}
void cbDelete(Fl_Widget*, void*) {}
void cbMakeCopy(Fl_Widget*, void*) {}

} // namespace Pmx
