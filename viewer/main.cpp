#include "platform/memory.h"
#include "toolkit/main_window.h"
#include "viewer/startup.h"

#include <FL/Fl.H>

#include <string>

int main(int argc, char** argv)
{
    Pmx::keepLargeBlocksInHeap();
    Pmx::applyGlobalLook();
    [[maybe_unused]] const std::string startupFile = Pmx::startupPath(argc, argv);
    int X, Y, W, H;
    Fl::screen_work_area(X, Y, W, H);
    const Pmx::WindowSize size = Pmx::initialWindowSize(W, H);
    Pmx::Xom_DoubleWindow window(X, Y, size.width, size.height);
    window.show();
    return Fl::run();
}
