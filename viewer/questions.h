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

// Why the picture of a deeper file goes to another file with fewer bits per channel: a file of
// the other's format holds no more, or the picture was edited with fewer.
enum class DepthLimit { Format, Edit };

// Asks before the picture of the file at `source`, which holds `fileBits` bits per channel, is
// written to the file at `target` with only `bits`: true when the person agreed to lose the
// rest.
bool confirmDepthLossIn(const std::string& target, const std::string& source, int fileBits, int bits,
                        DepthLimit limit);

} // namespace Pmx
