#pragma once

#include <functional>
#include <string>

// Where the file and folder choosers open, so that the person starts where they are, as the
// desktop's own dialogs do elsewhere: in the folder in view (the program names it), else in
// the folder a chooser last ended in during this run, else in the home folder. A chooser given
// a file to start with (a save dialog's name) opens in that file's folder.
namespace Pmx {

// The program names the folder in view through this; it is asked each time a chooser opens,
// and "" or a folder that is gone means none. Empty: none.
void setFolderInView(std::function<std::string()> folderInView);

// The folder a chooser given this start file ("" none) opens in; "" when there is none at all.
std::string chooserStartFolder(const std::string& presetFile);

// A chooser ended with this choice: the chosen folder, or the chosen file's folder, is where
// the next chooser opens when no folder is in view.
void chooserEndedWith(const std::string& chosen, bool folderChosen);

} // namespace Pmx
