/*
 * Helpers behind the viewer's commands: they label a queued command with the picture it was given
 * for, run a move to another picture now or queue it behind pending writes, and read the shown
 * image under the toolkit lock. They also gate and perform writes. mayWritePicture decides whether
 * a write needs the person's consent for lost bit depth, and writePicture then writes the stored
 * data's output. Both read the picture's path and the viewer's storedData, so that data's idea of
 * the file stays in step with what was last written over it.
 */
#include "viewer/command_helpers.h"

#include "platform/file_writes.h"
#include "processing/image_utils.h"
#include "toolkit/dialogs.h"
#include "toolkit/image_box.h"
#include "toolkit/image_file.h"
#include "toolkit/toolkit_lock.h"
#include "viewer/commands.h"
#include "viewer/file_choice.h"
#include "viewer/file_safety.h"
#include "viewer/questions.h"

#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <cmath>

namespace Pmx {

namespace {

const char* const openFilter = "All Supported Formats\t*.{jpg,jpeg,jpe,jp2,png,bmp,dib,tif,tiff,pgm,pbm,ppm,ras,sr,webp,dcm,dicom}";

// Whether path names the file the shown picture was read from.
bool isOwnFile(const Xom_Image_Viewer& viewer, const std::string& path)
{
    // A plain string match settles it first; sameFile is consulted only when the two strings
    // differ.
    const std::string& source = viewer.picture()->path;
    return path == source || sameFile(path, source);
}

} // namespace

ImageRoad::Command withPurpose(ImageRoad::Command command, const Xom_Image_Viewer& viewer, const Purpose& purpose)
{
    // The name is read once, and only the first "{}" of each text is replaced: "Saving {}" for
    // a.png gives "Saving a.png".
    const std::string name = viewer.road.givenFor();
    const auto named = [&name](std::string text) {
        if (const size_t at = text.find("{}"); at != std::string::npos)
            text.replace(at, 2, name);
        return text;
    };
    command.doing = named(purpose.doing);
    command.undone = named(purpose.undone);
    command.writes = purpose.writes;
    return command;
}

void goToPicture(Xom_Image_Viewer& viewer, std::function<void(Xom_Image_Viewer&)> go)
{
    // With no write waiting on the road, the move happens inside the running command at once.
    if (!viewer.road.holdsWrites()) {
        go(viewer);
        return;
    }
    // Given from the command still running, which asked where: it runs in a scope of its own,
    // once its turn comes.
    viewer.road.give(leavingCommand(&viewer, std::move(go)));
}

cv::Mat shownImage(const Xom_Image_Viewer& viewer)
{
    // The lock covers only copying the matrix header; the returned Mat shares the picture's
    // pixels.
    const ToolkitLock lock;
    return viewer.picture()->image;
}

bool mayWritePicture(Xom_Image_Viewer& viewer, const std::string& path)
{
    const std::string source = viewer.picture()->path;
    const cv::Mat shown = shownImage(viewer);
    const int fileBits = viewer.storedData.fileBits();
    const int bits = sampleBits(viewer.storedData.toWrite(shown, path));
    // No question when the picture has no source file, the target is DICOM, or nothing is lost: a
    // 16-bit file written as 8 bits asks, 8 as 8 does not.
    if (source.empty() || fileNameExtension(path) == "dcm" || bits >= fileBits)
        return true;
    if (isOwnFile(viewer, path))
        return confirmDepthLoss(path, fileBits, bits);
    // For another file, the limit named is Format when the stored data stands behind the shown
    // image, else Edit.
    return confirmDepthLossIn(path, source, fileBits, bits,
                              viewer.storedData.standsBehind(shown) ? DepthLimit::Format : DepthLimit::Edit);
}

bool mayWriteOverOwnFile(Xom_Image_Viewer& viewer)
{
    return mayWritePicture(viewer, viewer.picture()->path);
}

bool writePicture(Xom_Image_Viewer& viewer, const std::string& path)
{
    const bool ownFile = isOwnFile(viewer, path);
    const cv::Mat data = viewer.storedData.toWrite(shownImage(viewer), path);
    const bool written = Platform::replaceFile(path, [&data](const std::string& freshFile) {
        return saveImageFile(freshFile, data, {cv::IMWRITE_PNG_COMPRESSION, 5});
    });
    // Only a successful write over the picture's own file updates what the stored data holds as
    // written.
    if (written && ownFile)
        viewer.storedData.wrote(data);
    return written;
}

bool writeOverOwnFile(Xom_Image_Viewer& viewer)
{
    return writePicture(viewer, viewer.picture()->path);
}

std::string chooseFolder(const std::string& title)
{
    return chooseFile(folderMode, "", title, "");
}

std::string chooseImageFile()
{
    return chooseFile(openFileMode, openFilter, "Open File", "");
}

int wholeNumber(double value, int minimum, int maximum)
{
    // NaN fails every comparison inside clamp, so it is caught first rather than cast to int.
    if (std::isnan(value))
        return minimum;
    // Truncation then clamping: 3.9 gives 3, and -2.5 with minimum 1 gives -2, then 1.
    return static_cast<int>(std::clamp(std::trunc(value), static_cast<double>(minimum), static_cast<double>(maximum)));
}

bool askNewSize(const char* title, cv::Size& size, bool& keepAspect)
{
    constexpr double largest = 999999;
    std::vector<double> values = {640, 480};
    keepAspect = true;
    if (!inputValuesDialog(title, {"Width: ", "Height: "}, values, {1, 1}, {largest, largest}, {1, 1},
                           "Keep Aspect Ratio", &keepAspect))
        return false;
    // The dialog may return fractions, so 640.7 becomes 640.
    size = cv::Size(wholeNumber(values[0], 1, largest), wholeNumber(values[1], 1, largest));
    return true;
}

bool findImageFiles(Xom_Image_Viewer& viewer, const std::string& folder, const char* noneText, int seconds)
{
    if (!listImageFiles(folder, dicomExtensions).empty())
        return true;
    viewer.statusBar->showMessage(noneText, seconds);
    return false;
}

} // namespace Pmx
