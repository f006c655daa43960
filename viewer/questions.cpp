#include "viewer/questions.h"

#include "toolkit/dialogs.h"
#include "toolkit/util.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace Pmx {

bool askYesNo(const std::string& text, int lines)
{
    const TextStyle style{13, FL_HELVETICA, FL_WHITE, 240};
    return warningDialog(text, style, 0x4a545900, 0xe6e6ff00, lines) == 1;
}

bool confirmReplace(const std::string& path)
{
    std::error_code error;
    if (!fs::exists(path, error))
        return true;
    return askYesNo("The file already exists. Do you want to replace it?");
}

bool confirmDepthLoss(const std::string& path, int fileBits, int bits)
{
    const std::string fileDepth = std::to_string(fileBits);
    return askYesNo(htmlEscaped(getFileName(path)) + " holds " + fileDepth + " bits per channel, the picture only " +
                        std::to_string(bits) + ": writing it over the file loses the file's " + fileDepth +
                        "-bit data. Write it anyway?",
                    3);
}

} // namespace Pmx
