#pragma once

#include <string>

// Telling the user's files apart: by the extension of their name, and by what they are.
namespace Pmx {

// The extension of the file name itself (after its last '.'), never one of a dotted folder.
std::string fileNameExtension(const std::string& path);

// Whether both paths name one existing file.
bool sameFile(const std::string& a, const std::string& b);

} // namespace Pmx
