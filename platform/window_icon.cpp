/*
 * Builds the window icon once, from pixel rules evaluated at each position, into a static RGBA
 * buffer that the static Fl_RGB_Image points at. Both are statics that live for the rest of the
 * process, so windows can keep the pointer setWindowIcon hands them.
 */
#include "platform/window_icon.h"

#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Window.H>

#include <array>
#include <cmath>
#include <vector>

namespace Pmx {

namespace {

constexpr int iconSize = 32;

using Rgba = std::array<unsigned char, 4>;

// Front to back: frame, near mountain, far mountain, sun, sky.
Rgba iconPixel(int x, int y)
{
    const int last = iconSize - 1;
    // Only the four corner pixels are transparent, which rounds the frame.
    const bool corner = (x == 0 || x == last) && (y == 0 || y == last);
    if (corner)
        return {0, 0, 0, 0};
    if (x < 2 || y < 2 || x > last - 2 || y > last - 2)
        return {44, 54, 59, 255};
    // A wedge peaked at x = 21: there it starts at y = 14, at x = 26 only from y = 19.
    if (y * 10 >= 140 + std::abs(x - 21) * 9)
        return {0, 122, 204, 255};
    if (y * 5 >= 45 + std::abs(x - 11) * 6)
        return {74, 84, 89, 255};
    const double sunDistance = std::hypot(x - 22.5, y - 8.5);
    if (sunDistance < 4.0)
        return {253, 208, 64, 255};
    // The sky lightens downward: y = 2 gives (164, 204, 250).
    const auto sky = static_cast<unsigned char>(200 + y * 2);
    return {static_cast<unsigned char>(sky - 40), sky, 250, 255};
}

std::vector<unsigned char> iconPixels()
{
    std::vector<unsigned char> pixels;
    pixels.reserve(iconSize * iconSize * 4);
    for (int y = 0; y < iconSize; ++y)
        for (int x = 0; x < iconSize; ++x) {
            const Rgba p = iconPixel(x, y);
            pixels.insert(pixels.end(), p.begin(), p.end());
        }
    return pixels;
}

} // namespace

const Fl_RGB_Image& windowIcon()
{
    static const std::vector<unsigned char> pixels = iconPixels();
    static const Fl_RGB_Image icon(pixels.data(), iconSize, iconSize, 4);
    return icon;
}

void setWindowIcon(Fl_Window& window)
{
    window.icon(&windowIcon());
}

} // namespace Pmx
