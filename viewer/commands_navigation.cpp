// View > Next..., Previous..., Slideshow...: stepping through the shown file's folder.

#include "viewer/commands.h"

#include "toolkit/dialogs.h"

namespace Pmx {

// Next and Previous move one file forward or back in the shown file's folder. Slideshow toggles
// the viewer's timer: a running timer is stopped; otherwise it asks for the delay, keeps it in
// slideshowDelay for the next time, and restarts the timer with that interval.
void cbNext(Fl_Widget*, void* data)
{
    runLeavingCommand(data, [](Xom_Image_Viewer& viewer) { viewer.stepThroughFolder(1); });
}

void cbPrevious(Fl_Widget*, void* data)
{
    runLeavingCommand(data, [](Xom_Image_Viewer& viewer) { viewer.stepThroughFolder(-1); });
}

void cbSlideshow(Fl_Widget*, void* data)
{
    runCommandAtOnce(data, [](Xom_Image_Viewer& viewer) {
        // With no folder files there is nothing to play, so no dialog opens.
        if (viewer.folderFiles.empty())
            return;
        if (viewer.timer.isActive()) {
            viewer.timer.stop();
            viewer.statusBar->showMessage("Stopped!", 5);
            return;
        }
        double delay = viewer.slideshowDelay;
        if (!inputValueDialog("Specify the Time Delay", "Delay (sec): ", &delay, 0.0, 3600.0, 0.1))
            return;
        viewer.slideshowDelay = delay;
        viewer.timer.stop();
        viewer.timer.interval = delay;
        viewer.timer.start();
        viewer.statusBar->showMessage("Playing...", 3600);
    });
}

} // namespace Pmx
