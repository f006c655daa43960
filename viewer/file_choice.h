#pragma once

#include <string>

namespace Pmx {

// The file dialog's modes used here: pick one existing file, name a file to save, pick a folder.
constexpr int openFileMode = 0;
constexpr int saveFileMode = 2;
constexpr int folderMode = 3;

// The path the user chose in the desktop's file dialog (modes as for fileDialog: 2 saves,
// anything but 1 and 3 opens one file), "" when the dialog was cancelled or chose nothing.
// Each call has a chooser of its own, gone when it returns.
std::string chooseFile(int mode, const std::string& filter, const std::string& title, const std::string& presetFile);

} // namespace Pmx
