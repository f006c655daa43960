#include "platform/memory.h"
#include "platform/on_demand.h"
#include "toolkit/image_file.h"
#include "toolkit/image_box.h"
#include "viewer/Xom_Image_Viewer.h"
#include "viewer/startup.h"

#include <FL/Fl.H>

#include <string>
#include <thread>

int main(int argc, char** argv)
{
    // The codecs are set up once the start-up file's children are on their way.
    Pmx::startImageReader(true);
    Pmx::keepLargeBlocksInHeap();
    // The start-up file decodes while the toolkit and the window are set up; the viewer then
    // asks for a reduced first frame, which it can size.
    const std::string startupFile = Pmx::startupPath(argc, argv);
    if (Pmx::opensAtStartup(startupFile))
        Pmx::readAhead(startupFile);
    std::thread warmUp(Pmx::warmUpDrawing);
    Pmx::applyGlobalLook();
    int X, Y, W, H;
    Fl::screen_work_area(X, Y, W, H);
    const Pmx::WindowSize size = Pmx::initialWindowSize(W, H);
    int result = 0;
    {
        Pmx::Xom_Image_Viewer viewer(X, Y, size.width, size.height, startupFile);
        Pmx::prepareImageReader();
        warmUp.join();
        // Saving, videos and the update check find their module loaded, or loading, by then.
        viewer.afterFirstFrame = Pmx::Platform::loadOnDemandModuleInBackground;
        viewer.show();
        result = Fl::run();
    }
    Pmx::Platform::finishLoadingInBackground();
    return result;
}
