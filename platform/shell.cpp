#include "platform/shell.h"

#include "platform/strings.h"

namespace Pmx::Platform {

bool runShellVerb(const std::wstring& file, const std::wstring& verb, PictureReader readPicture)
{
    const std::string path = wideToUtf8(file);
    if (path.empty() || verb != L"properties")
        return false;
    showPropertiesWindow(path, readPicture);
    return true;
}

} // namespace Pmx::Platform
