#pragma once

class Fl_RGB_Image;
class Fl_Window;

namespace Pmx {

// The program's own window icon: a small framed landscape with a sun, 32 x 32 RGBA.
const Fl_RGB_Image& windowIcon();

// Gives the window the program's icon; X11 reads it when the window is mapped.
void setWindowIcon(Fl_Window& window);

} // namespace Pmx
