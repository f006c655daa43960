#pragma once

#include "platform/folders.h"

#include <cstdint>
#include <string>

class Fl_Window;

namespace Pmx {

// Path parts. A path may use '/' or '\'; '/' is looked for first, '\' only in a path that
// holds no '/' at all. Nothing is trimmed, normalised or lower-cased.
std::string getFileName(const std::string& path);       // after the last separator; "" without one
std::string getFileStem(const std::string& path);       // the file name up to its first dot
std::string getParentPath(const std::string& path);     // before the last separator; "" without one
std::string getFileExtension(const std::string& path);  // after the last dot of the whole path

// ASCII letters lowered; every other byte, UTF-8 included, unchanged.
std::string toLowerCase(const std::string& text);

// The text as HTML shows it: '&', '<' and '>' written as entities.
std::string htmlEscaped(const std::string& text);

// Plain decimal text of the value (the precision has no effect on an integer).
std::string numberToText(int value, int precision);

// Decimals of a step value as the default stream writes it: 0.25 gives 2, 1e-05 gives 3.
// The value must be finite: otherwise std::invalid_argument is thrown.
std::int64_t countDecimals(double value);

// Local date and time, "%Y-%m-%d %X": 2021-03-04 14:05:09.
std::string currentDateTimeText();

// UTF-8 to wide text up to the first NUL; empty for text that is not UTF-8.
std::wstring toWideString(const std::string& text);

// The file and verb of the latest shellExecute call, wide.
extern std::wstring shellExecuteFile;
extern std::wstring shellExecuteVerb;

// Runs a shell verb on a file ("properties" opens its properties window and returns at
// once). True when it was carried out; an empty file does nothing and gives false.
bool shellExecute(const std::string& file, const std::string& verb);

// The user's Pictures (CSIDL_MYPICTURES) or Videos (CSIDL_MYVIDEO) folder, made when it is
// missing; "" when it cannot be made or for any other identifier.
std::string getSpecialFolderPath(int csidl);

// Put the window above all others, or back among them.
void setTopMostProc(Fl_Window& window);
void clearTopMostProc(Fl_Window& window);

} // namespace Pmx
