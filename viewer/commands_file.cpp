// File menu: Open, Save, Save As, Print, Properties, Recent Files, Exit.

#include "viewer/commands.h"

#include <cstdlib>

namespace Pmx {

void cbOpen(Fl_Widget*, void*) {}
void cbSave(Fl_Widget*, void*) {}
void cbSaveAs(Fl_Widget*, void*) {}
void cbPrint(Fl_Widget*, void*) {}
void cbProperties(Fl_Widget*, void*) {}
void cbOpenRecent(Fl_Widget*, void*) {}

void cbExit(Fl_Widget*, void* data)
{
    runCommand(data, [](Xom_Image_Viewer& viewer) {
        viewer.close();
        // The settings store writes its file as the program's static objects go.
        std::exit(0);
    });
}

} // namespace Pmx
