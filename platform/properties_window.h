#pragma once

#include <string>
#include <utility>
#include <vector>

class Fl_Window;

namespace Pmx::Platform {

// What the properties window lists for a file, as (label, value) rows in display order.
using PropertyRows = std::vector<std::pair<std::string, std::string>>;

// Name, folder, size and modification time of the file, then its pixel size, channels and
// depth as the image library reads it. A missing file or one that is no readable picture
// says so in its rows.
PropertyRows fileProperties(const std::string& path);

// Opens a small window listing fileProperties(path) and returns at once; the window is not
// modal and deletes itself when closed.
Fl_Window* showPropertiesWindow(const std::string& path);

} // namespace Pmx::Platform
