// File menu: Open, Save, Save As, Print, Properties, Recent Files, Exit.

#include "viewer/commands.h"

#include "platform/shell.h"
#include "platform/window_look.h"
#include "toolkit/image_box.h"
#include "toolkit/util.h"
#include "viewer/command_helpers.h"
#include "viewer/file_choice.h"
#include "viewer/file_safety.h"
#include "viewer/questions.h"

#include <FL/Fl_Image.H>
#include <FL/Fl_Printer.H>
#include <FL/fl_draw.H>
#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <cmath>
#include <ctime>

namespace Pmx {

namespace {

constexpr char saveAsFilter[] =
    "All Supported Formats\t*.{jpg,jpeg,jpe,jp2,png,bmp,dib,tif,tiff,pgm,pbm,ppm,ras,sr,webp}";

// A file that cannot be read is named by the road; no file at all (no recent one) says so
// here.
void openFile(Xom_Image_Viewer& viewer, const std::string& path, int openedSeconds)
{
    if (path.empty()) {
        viewer.statusBar->postMessage("Couldn't open!", 10);
        return;
    }
    viewer.openFile(path, [&viewer, openedSeconds](bool shown) {
        if (shown)
            viewer.statusBar->postMessage("Opened!", openedSeconds);
    });
}

// Asks for a name and writes the shown image under it; the current file stays what it was.
void saveUnderChosenName(Xom_Image_Viewer& viewer)
{
    std::string name = chooseFile(saveFileMode, saveAsFilter, "Save Image", viewer.picture()->path);
    if (name.empty()) {
        viewer.statusBar->showMessage("Couldn't open the file!", 10);
        return;
    }
    if (fileNameExtension(name).empty())
        name += ".png";
    // Onto the picture's own file it saves as Save does; another file gets the file's own data
    // as well, where its format holds it.
    if (!confirmReplace(name) || !mayWritePicture(viewer, name))
        return;
    const bool written = writePicture(viewer, name);
    if (written)
        viewer.addWrittenFile(name);
    viewer.statusBar->showMessage(written ? "Image has been saved successfully!" : "Couldn't save the photo!", 10);
}

enum class PrintOutcome { Printed, Cancelled, Failed };

// FLTK 1.3's PostScript driver leaves unset whether the printer smooths images, which then
// depends on what its memory held: the page follows the toolkit's choice for scaling images.
void smoothAsTheToolkitScales(Fl_Printer& printer)
{
    if (auto* const postScript = dynamic_cast<Fl_PostScript_Graphics_Driver*>(printer.driver()))
        postScript->interpolate(Fl_Image::RGB_scaling() == FL_RGB_SCALING_BILINEAR);
}

// Where a picture of w x h printer units goes on a printable area of width x height whose
// top `header` units hold the date line: at its own size when it fits below the header,
// else scaled down to fit there, keeping its shape; in the middle of the area, moved down
// below the header where it would reach it. The origin is in the scaled units, the picture
// drawn at minus half its size from it.
struct PrintPlace {
    double scale;
    cv::Point origin;
};

PrintPlace printPlace(int w, int h, int width, int height, int header)
{
    const int room = height - header;
    const bool fits = w <= width && h <= room;
    // Two units to spare, so that rounding the origin keeps the picture inside.
    const double scale = fits ? 1.0 : std::min(width / (w + 2.0), room / (h + 2.0));
    const int originX = static_cast<int>(std::floor(width / scale / 2));
    const int originY = std::max(static_cast<int>(std::floor(height / scale / 2)),
                                 static_cast<int>(std::ceil(header / scale)) + h / 2);
    return {scale, {originX, originY}};
}

// One page: the date and time at the top left, the picture as drawn on screen below it,
// fitted to the page.
PrintOutcome printPicture(Fl_Widget& picture)
{
    Fl_Printer printer;
    // FLTK's own dialogs, the print dialog and its chooser of a file to print into.
    const Platform::ThemedToolkitWindows themed({Fl_Printer::dialog_title, Fl_PostScript_File_Device::file_chooser_title});
    // FLTK answers 1 when the person cancelled its dialogs, anything else non-zero on failure.
    const int started = printer.start_job(1);
    if (started != 0)
        return started == 1 ? PrintOutcome::Cancelled : PrintOutcome::Failed;
    if (printer.start_page() != 0) {
        printer.end_job();
        return PrintOutcome::Failed;
    }
    smoothAsTheToolkitScales(printer);
    int width = 0;
    int height = 0;
    printer.printable_rect(&width, &height);
    fl_color(FL_BLACK);
    fl_font(FL_TIMES, 12);
    const std::time_t now = std::time(nullptr);
    fl_draw(std::ctime(&now), 0, fl_height());
    const PrintPlace place = printPlace(picture.w(), picture.h(), width, height, fl_height() + fl_descent());
    if (place.scale < 1.0)
        printer.scale(static_cast<float>(place.scale));
    printer.origin(place.origin.x, place.origin.y);
    printer.print_widget(&picture, -(picture.w() / 2), -(picture.h() / 2));
    printer.end_page();
    printer.end_job();
    return PrintOutcome::Printed;
}

const char* printOutcomeText(PrintOutcome outcome)
{
    switch (outcome) {
    case PrintOutcome::Printed: return "Printing done!";
    case PrintOutcome::Cancelled: return "Printing cancelled!";
    default: return "Couldn't print!";
    }
}

} // namespace

void cbOpen(Fl_Widget*, void* data)
{
    runCommandAtOnce(data, [](Xom_Image_Viewer& viewer) {
        const std::string path = chooseImageFile();
        if (!path.empty())
            goToPicture(viewer, [path](Xom_Image_Viewer& viewer) { openFile(viewer, path, 10); });
    });
}

void cbSave(Fl_Widget*, void* data)
{
    runCommand(data, [](Xom_Image_Viewer& viewer) {
        if (!viewer.hasImage())
            return;
        // A picture without a file (a paste that could not be stored, a deleted file) is
        // never written over some other file: it gets a name first.
        const std::string path = viewer.picture()->path;
        if (path.empty()) {
            saveUnderChosenName(viewer);
            return;
        }
        if (fileNameExtension(path) == "dcm") {
            viewer.statusBar->showMessage("Couldn't save! DCM format is not yet supported.", 10);
            return;
        }
        if (!mayWriteOverOwnFile(viewer))
            return;
        viewer.statusBar->showMessage(writeOverOwnFile(viewer) ? "Photo has been saved!" : "Couldn't save the photo!", 10);
    }, {"Saving {}", "{} was not saved", true});
}

void cbSaveAs(Fl_Widget*, void* data)
{
    runCommand(data, [](Xom_Image_Viewer& viewer) {
        if (!viewer.hasImage()) {
            viewer.statusBar->showMessage("Couldn't find any image!", 10);
            return;
        }
        saveUnderChosenName(viewer);
    }, {"Saving {} under a new name", "{} was not saved under a new name", true});
}

void cbPrint(Fl_Widget*, void* data)
{
    runCommand(data, [](Xom_Image_Viewer& viewer) {
        viewer.statusBar->showMessage("Printing...", 10);
        viewer.statusBar->showMessage(printOutcomeText(printPicture(*viewer.picture())), 10);
    }, {"Printing {}", "{} was not printed"});
}

void cbProperties(Fl_Widget*, void* data)
{
    runCommand(data, [](Xom_Image_Viewer& viewer) {
        const std::string& path = viewer.picture()->path;
        if (!path.empty() && !shellExecute(path, "properties"))
            viewer.statusBar->showMessage(Platform::noProgramText("the file's properties"), 10);
    });
}

void cbOpenRecent(Fl_Widget*, void* data)
{
    runLeavingCommand(data, [](Xom_Image_Viewer& viewer) { openFile(viewer, viewer.recentPath, 5); });
}

// As the close box does, also during another command, which stops with the window: the
// window closes once the writes given before it are done, and the program ends as its loop
// finds the window closed.
void cbExit(Fl_Widget*, void* data)
{
    if (auto* const viewer = static_cast<Xom_Image_Viewer*>(data))
        guardedCall([viewer] { viewer->close(); });
}

} // namespace Pmx
