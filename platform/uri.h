#pragma once

#include <string>

namespace Pmx {

// The local file a text/uri-list names, as X11 delivers a drop ("file:///a%20b.png" plus a
// line end), decoded. A line that is already a plain path comes back unchanged; an empty
// list, comments only, a non-file address or several files give "": of several dropped
// files none is picked.
std::string filePathFromUriList(const std::string& text);

} // namespace Pmx
