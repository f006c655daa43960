/*
 * Builds the viewer's Yes/No questions as HTML texts and shows them in the warning dialog. Both
 * depth questions share one sentence, which askDepthLoss fills with the file name escaped for HTML
 * and the bit counts written as numbers.
 */
#include "viewer/questions.h"

#include "toolkit/dialogs.h"
#include "toolkit/util.h"
#include "viewer/file_safety.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace Pmx {

namespace {

// "<file> holds <fileBits> bits per channel, <fewer>: writing <what> loses the file's data."
bool askDepthLoss(const std::string& path, int fileBits, const std::string& fewer, const std::string& what)
{
    // The file's depth appears twice, as "16 bits per channel" and as "16-bit data", so it is
    // turned into text once.
    const std::string fileDepth = std::to_string(fileBits);
    return askYesNo(htmlEscaped(getFileName(path)) + " holds " + fileDepth + " bits per channel, " + fewer +
                        ": writing " + what + " loses the file's " + fileDepth + "-bit data. Write it anyway?",
                    3);
}

} // namespace

bool askYesNo(const std::string& text, int lines)
{
    const TextStyle style{13, FL_HELVETICA, FL_WHITE, 240};
    // Only a dialog result of 1 counts as Yes; any other result gives false.
    return warningDialog(text, style, 0x4a545900, 0xe6e6ff00, lines) == 1;
}

bool confirmReplace(const std::string& path)
{
    std::error_code error;
    // An error from exists makes it return false, so a path that cannot be examined is written
    // without asking.
    if (!fs::exists(path, error))
        return true;
    return askYesNo("The file already exists. Do you want to replace it?");
}

bool confirmDepthLoss(const std::string& path, int fileBits, int bits)
{
    return askDepthLoss(path, fileBits, "the picture only " + std::to_string(bits), "it over the file");
}

bool confirmDepthLossIn(const std::string& target, const std::string& source, int fileBits, int bits,
                        DepthLimit limit)
{
    // With Format the target's extension is lower-cased, so "PHOTO.JPG" reads "more than a .jpg
    // file can"; with Edit the edited picture's own bit count is named.
    const std::string fewer = limit == DepthLimit::Format
                                  ? "more than a ." + htmlEscaped(toLowerCase(fileNameExtension(target))) + " file can"
                                  : "the edited picture only " + std::to_string(bits);
    return askDepthLoss(source, fileBits, fewer, htmlEscaped(getFileName(target)));
}

} // namespace Pmx
