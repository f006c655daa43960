#include "platform/memory.h"
#include "platform/on_demand.h"
#include "platform/work_area.h"
#include "toolkit/image_box.h"
#include "toolkit/image_file.h"
#include "toolkit/outer_loop.h"
#include "viewer/Xom_Image_Viewer.h"
#include "viewer/program_end.h"
#include "viewer/startup.h"

#include <FL/Fl.H>
#include <FL/x.H>

#include <optional>
#include <string>
#include <thread>

int main(int argc, char** argv)
{
    // The codecs are set up once the first frame is drawn (below).
    Pmx::startImageReader(true);
    Pmx::keepLargeBlocksInHeap();
    // The toolkit's fatal errors end the program as its other ends do.
    Fl::fatal = Pmx::endOnFatalError;
    // No thread starts before the display is known to open: without one, the toolkit says why
    // and ends the program while it still has a single thread.
    const std::optional<Pmx::Platform::WorkArea> area = Pmx::Platform::workAreaBeforeTheToolkit();
    if (!area)
        fl_open_display();
    // The start-up file decodes while the toolkit and the window are set up, and a JPEG also at
    // a reduced size for a first frame, sized from the stored settings and the work area.
    const std::string startupFile = Pmx::startupPath(argc, argv);
    if (area && Pmx::opensAtStartup(startupFile)) {
        const Pmx::WindowSize first = Pmx::initialWindowSize(area->width, area->height);
        Pmx::readAhead(startupFile, Pmx::Xom_Image_Viewer::drawnSizeAtStart(first.width, first.height,
                                                                            {area->width, area->height}));
    }
    std::thread warmUp(Pmx::warmUpDrawing);
    Pmx::applyGlobalLook();
    int X, Y, W, H;
    Fl::screen_work_area(X, Y, W, H);
    const Pmx::WindowSize size = Pmx::initialWindowSize(W, H);
    int result = 0;
    {
        Pmx::Xom_Image_Viewer viewer(X, Y, size.width, size.height, startupFile);
        // However the program ends from here on, the window's settings are stored first.
        const Pmx::BeforeEnd storeSettings([&viewer] { viewer.saveSettings(); });
        Pmx::endOnTerminationSignals();
        warmUp.join();
        // Then the codecs and the rest load in the background, in the process that makes the
        // reading children and here, so that later reads, saving, videos and the update check
        // find them ready; not before, as they would take the processor from the first frame
        // and keep the process that makes the children from making the read-ahead's.
        viewer.afterFirstFrame = [] {
            Pmx::prepareImageReader();
            Pmx::Platform::loadOnDemandModuleInBackground();
        };
        viewer.show();
        // The program turns its loop itself: what falls due inside any loop runs from here. It
        // ends with its window, though a file's properties may still be shown.
        result = Pmx::OuterLoop::run([&viewer] { return viewer.closed(); });
    }
    Pmx::endProgram(result);
}
