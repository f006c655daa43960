#pragma once

#include <string>

class Fl_Native_File_Chooser;

// The desktop's own file and folder dialogs. The caller keeps the chooser: these functions
// create it when the pointer is still null and never delete it. Between calls with the same
// filter text they remember which filter the user picked last.
namespace Pmx {

// Mode 1 picks several files, 2 a file to save, 3 a folder (which has no filter), anything
// else one existing file. presetFile may be null. Returns the number of chosen entries, 0
// when nothing was chosen.
int fileDialog(Fl_Native_File_Chooser*& chooser, int mode, const char* filter, const char* title,
               const char* presetFile);

// One existing file; an empty preset name gives an empty name field.
int openFileDialog(Fl_Native_File_Chooser*& chooser, const std::string& filter, const std::string& title,
                   const std::string& presetFile);

// One folder; folders are never filtered.
int directoryDialog(Fl_Native_File_Chooser*& chooser, const std::string& title);

// The first chosen path; "" when there is no chooser yet or nothing was chosen.
std::string chosenFileName(Fl_Native_File_Chooser*& chooser);

} // namespace Pmx
