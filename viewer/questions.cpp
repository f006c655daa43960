#include "viewer/questions.h"

#include "toolkit/dialogs.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace Pmx {

bool askYesNo(const std::string& text)
{
    const TextStyle style{13, FL_HELVETICA, FL_WHITE, 240};
    return warningDialog(text, style, 0x4a545900, 0xe6e6ff00) == 1;
}

bool confirmReplace(const std::string& path)
{
    std::error_code error;
    if (!fs::exists(path, error))
        return true;
    return askYesNo("The file already exists. Do you want to replace it?");
}

} // namespace Pmx
