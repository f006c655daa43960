#pragma once

#include <string>

namespace Pmx {

// The local file named first in a text/uri-list, as X11 delivers a drop ("file:///a%20b.png"
// plus a line end), decoded. A line that is already a plain path comes back unchanged; an
// empty list, comments only or a non-file address give "".
std::string filePathFromUriList(const std::string& text);

} // namespace Pmx
