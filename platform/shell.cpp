#include "platform/shell.h"

#include "platform/properties_window.h"
#include "platform/strings.h"

namespace Pmx::Platform {

bool runShellVerb(const std::wstring& file, const std::wstring& verb)
{
    const std::string path = wideToUtf8(file);
    if (path.empty() || verb != L"properties")
        return false;
    showPropertiesWindow(path);
    return true;
}

} // namespace Pmx::Platform
