#pragma once

#include <string>

// The viewer's Yes/No questions, all in the look of its warnings.
namespace Pmx {

// Asks the question (an HTML text); true only for "Yes".
bool askYesNo(const std::string& text);

// Asks before a file is written over: true when nothing is at path yet, or the person
// agreed to replace what is there.
bool confirmReplace(const std::string& path);

} // namespace Pmx
