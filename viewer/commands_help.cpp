// Help menu: Website, Downloads, Check for Update, About.

#include "viewer/commands.h"

namespace Pmx {

void cbWebsite(Fl_Widget*, void*) {}
void cbDownloads(Fl_Widget*, void*) {}
void cbCheckForUpdate(Fl_Widget*, void*) {}
void cbAbout(Fl_Widget*, void*) {}

} // namespace Pmx
