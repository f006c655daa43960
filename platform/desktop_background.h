#pragma once

#include <opencv2/core.hpp>

#include <string>

namespace Pmx::Platform {

// Makes the picture (8-bit or floating point, 1, 3 or 4 channels) the desktop background:
// the X root window's background, filled edge to edge and cut to the screen's shape, with
// the pixmap published in _XROOTPMAP_ID and ESETROOT_PMAP_ID for the desktops and
// compositors that draw the root themselves; and, where a GNOME-like desktop runs, its own
// background setting, given the file at `path`. True when the root window took the picture.
bool setDesktopBackground(const cv::Mat& picture, const std::string& path);

// The address of a local file: "file://" and the path with every byte outside the
// unreserved characters and '/' written as %XX.
std::string fileUri(const std::string& path);

} // namespace Pmx::Platform
