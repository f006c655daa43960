#pragma once

#include "platform/properties_window.h"

#include <string>

namespace Pmx::Platform {

// Runs a shell verb on a file, as the desktop would. "properties" opens the file's
// properties window, which shows the picture readPicture reads, and returns at once; any
// other verb has no effect. True when the verb was carried out.
bool runShellVerb(const std::wstring& file, const std::wstring& verb, PictureReader readPicture);

} // namespace Pmx::Platform
