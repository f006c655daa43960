#pragma once

#include <opencv2/core.hpp>

#include <string>
#include <utility>
#include <vector>

class Fl_Window;

namespace Pmx::Platform {

// What the properties window lists for a file, as (label, value) rows in display order.
using PropertyRows = std::vector<std::pair<std::string, std::string>>;

// Reads a file's picture as stored (all channels, the stored depth); empty when it cannot.
// The program's safe reader, which lives above this layer.
using PictureReader = cv::Mat (*)(const std::string& path);

// Name, folder, size and modification time of the file, then the pixel size, channels and
// depth of the picture the reader reads from it. A missing file or one that is no readable
// picture says so in its rows.
PropertyRows fileProperties(const std::string& path, PictureReader readPicture);

// Opens a small window listing fileProperties(path, readPicture) and returns at once; the
// window is not modal and deletes itself when closed.
Fl_Window* showPropertiesWindow(const std::string& path, PictureReader readPicture);

} // namespace Pmx::Platform
