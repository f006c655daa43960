#pragma once

class Fl_RGB_Image;

// The pictures of the status row's tool buttons, 30 x 30 with transparency. Each is made on
// its first use and kept until the program ends.
namespace Pmx {

Fl_RGB_Image* zoomInIcon();
Fl_RGB_Image* zoom100Icon();
Fl_RGB_Image* zoomOutIcon();
Fl_RGB_Image* previousIcon();
Fl_RGB_Image* rotateCwIcon();
Fl_RGB_Image* playIcon();
Fl_RGB_Image* rotateCcwIcon();
Fl_RGB_Image* nextIcon();

} // namespace Pmx
