/*
 * Shows the desktop's file dialog and returns the chosen path, owning the chooser that fileDialog
 * hands back.
 */
#include "viewer/file_choice.h"

#include "toolkit/file_dialogs.h"

#include <FL/Fl_Native_File_Chooser.H>

#include <memory>

namespace Pmx {

std::string chooseFile(int mode, const std::string& filter, const std::string& title, const std::string& presetFile)
{
    Fl_Native_File_Chooser* chooser = nullptr;
    const int chosen = fileDialog(chooser, mode, filter.c_str(), title.c_str(), presetFile.c_str());
    const std::unique_ptr<Fl_Native_File_Chooser> owned(chooser);
    // Only a positive result counts as chosen; the name is read before owned deletes the chooser.
    return chosen > 0 ? chosenFileName(chooser) : std::string();
}

} // namespace Pmx
