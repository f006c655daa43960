// Edit menu: Reload, Copy, Paste, Delete, Make a Copy.

#include "viewer/commands.h"

#include "platform/file_writes.h"
#include "toolkit/dialogs.h"
#include "toolkit/image_box.h"
#include "toolkit/toolkit_lock.h"
#include "toolkit/util.h"
#include "viewer/file_choice.h"
#include "viewer/file_safety.h"
#include "viewer/questions.h"

#include <FL/Fl.H>
#include <FL/Fl_Copy_Surface.H>
#include <opencv2/core.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace Pmx {

namespace {

// The part of the picture the image box shows, in window coordinates, never larger than the
// screen: what Copy puts on the clipboard, however far the picture is zoomed.
cv::Rect shownPart(const Xom_Image_Viewer& viewer)
{
    const Fl_Widget& picture = *viewer.picture();
    const Fl_Widget& box = *viewer.imageBox;
    cv::Rect part = cv::Rect(picture.x(), picture.y(), picture.w(), picture.h()) &
                    cv::Rect(box.x(), box.y(), box.w(), box.h());
    part.width = std::min(part.width, Fl::w());
    part.height = std::min(part.height, Fl::h());
    return part;
}

// Copies the file byte for byte, replacing what the destination held only once the copy is
// whole.
bool copyFile(const std::string& source, const std::string& destination)
{
    return Platform::replaceFile(destination, [&source](const std::string& freshFile) {
        std::error_code error;
        fs::copy_file(source, freshFile, fs::copy_options::overwrite_existing, error);
        return !error;
    });
}

} // namespace

void cbReload(Fl_Widget*, void* data)
{
    runCommand(data, [](Xom_Image_Viewer& viewer) {
        const std::string path = viewer.picture()->path;
        if (path.empty()) {
            viewer.statusBar->showMessage("Couldn't find any file!", 8);
            return;
        }
        // The same file again: commands given after this one wait for it.
        viewer.loadImage(
            path,
            [&viewer](bool shown) {
                viewer.statusBar->postMessage(shown ? "Reloaded!" : "Couldn't reload!", 8);
                if (shown)
                    viewer.refresh();
            },
            ImageRoad::Waiting::Kept);
    });
}

void cbCopy(Fl_Widget*, void* data)
{
    runCommand(data, [](Xom_Image_Viewer& viewer) {
        // Without a picture the box shows only its prompt, which is no picture to paste.
        if (!viewer.hasImage()) {
            viewer.statusBar->showMessage("Couldn't find any image!", 5);
            return;
        }
        Xom_Box* const picture = viewer.picture();
        const cv::Rect part = shownPart(viewer);
        if (part.empty())
            return;
        {
            // The clipboard gets the drawing when the surface goes.
            Fl_Copy_Surface surface(part.width, part.height);
            surface.set_current();
            surface.draw(picture, picture->x() - part.x, picture->y() - part.y);
        }
        Fl_Display_Device::display_device()->set_current();
        viewer.statusBar->showMessage("Copied!", 5);
    });
}

void cbPaste(Fl_Widget*, void* data)
{
    // The toolkit hands the clipboard's image to the window's paste road, at once when the
    // clipboard is the program's own. That road is a command of its own, so this one asks
    // without holding the command scope, but never while another command runs.
    auto* viewer = static_cast<Xom_Image_Viewer*>(data);
    if (viewer && !CommandScope::busy())
        guardedCall([viewer] { Fl::paste(*viewer, 1, Fl::clipboard_image); });
}

void cbDelete(Fl_Widget*, void* data)
{
    runCommandEndingWork(data, [](Xom_Image_Viewer& viewer) {
        const std::string path = viewer.picture()->path;
        if (path.empty())
            return;
        if (!askYesNo("Are you sure you want to delete?"))
            return;
        std::remove(path.c_str());
        if (std::ifstream(path).is_open()) {
            showErrorMessage("Couldn't delete!");
            return;
        }
        // The picture no longer has a file: Save must not bring the deleted one back.
        {
            const ToolkitLock lock;
            viewer.picture()->path.clear();
        }
        viewer.storedData.forget();
        // Stepped on from the deleted file's own place: after a step that could not be read,
        // the place is on that step's file.
        const auto deleted = std::find(viewer.folderFiles.begin(), viewer.folderFiles.end(), path);
        if (deleted != viewer.folderFiles.end()) {
            viewer.currentIndex = static_cast<int>(deleted - viewer.folderFiles.begin()) - 1;
            viewer.folderFiles.erase(deleted);
        }
        viewer.settleFolderPlace();
        // The title names the deleted file until the next picture is in; a picture that stays
        // on without its file is titled so.
        if (viewer.folderFiles.empty())
            viewer.updateTitle();
        else
            viewer.stepThroughFolder(1, [&viewer](bool shown) {
                if (!shown)
                    viewer.updateTitle();
            });
    });
}

void cbMakeCopy(Fl_Widget*, void* data)
{
    runCommand(data, [](Xom_Image_Viewer& viewer) {
        if (!viewer.hasImage())
            return;
        const std::string source = viewer.picture()->path;
        if (source.empty()) {
            viewer.statusBar->showMessage("Couldn't copy! The photo has no file.", 10);
            return;
        }
        const std::string extension = toLowerCase(fileNameExtension(source));
        std::string name = chooseFile(saveFileMode, "*.{" + extension + "}", "Save Image", source);
        if (name.empty())
            return;
        if (fileNameExtension(name).empty())
            name += "." + extension;
        if (sameFile(source, name)) {
            viewer.statusBar->showMessage("Couldn't copy the photo onto itself!", 10);
            return;
        }
        if (!confirmReplace(name))
            return;
        if (!copyFile(source, name)) {
            viewer.statusBar->showMessage("Couldn't copy the photo!", 10);
            return;
        }
        viewer.addWrittenFile(name);
        viewer.statusBar->showMessage("Copied!", 5);
    }, {"Copying {}", "{} was not copied", true});
}

} // namespace Pmx
