#pragma once

#include <string>

// The viewer's Yes/No questions, all in the look of its warnings.
namespace Pmx {

// Asks the question (an HTML text of `lines` lines); true only for "Yes".
bool askYesNo(const std::string& text, int lines = 1);

// Asks before a file is written over: true when nothing is at path yet, or the person
// agreed to replace what is there.
bool confirmReplace(const std::string& path);

// Asks before data of `bits` bits per channel is written over the file at path, which holds
// `fileBits`: true when the person agreed to lose the rest.
bool confirmDepthLoss(const std::string& path, int fileBits, int bits);

} // namespace Pmx
