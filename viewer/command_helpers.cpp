#include "viewer/command_helpers.h"

#include "processing/image_utils.h"
#include "toolkit/dialogs.h"
#include "toolkit/file_dialogs.h"
#include "toolkit/image_box.h"
#include "toolkit/toolkit_lock.h"

#include <FL/Fl_Native_File_Chooser.H>

#include <algorithm>
#include <cmath>
#include <memory>

namespace Pmx {

namespace {

const char* const openFilter = "All Supported Formats\t*.{jpg,jpeg,jpe,jp2,png,bmp,dib,tif,tiff,pgm,pbm,ppm,ras,sr,webp,dcm,dicom}";

// The first path a chooser returned, the chooser gone afterwards.
std::string chosenPath(Fl_Native_File_Chooser* chooser, int count)
{
    const std::unique_ptr<Fl_Native_File_Chooser> owned(chooser);
    return count > 0 ? chosenFileName(chooser) : std::string();
}

} // namespace

cv::Mat shownImage(const Xom_Image_Viewer& viewer)
{
    const ToolkitLock lock;
    return viewer.picture()->image;
}

std::string chooseFolder(const std::string& title)
{
    Fl_Native_File_Chooser* chooser = nullptr;
    const int count = directoryDialog(chooser, title);
    return chosenPath(chooser, count);
}

std::string chooseImageFile()
{
    Fl_Native_File_Chooser* chooser = nullptr;
    const int count = openFileDialog(chooser, openFilter, "Open File", "");
    return chosenPath(chooser, count);
}

int wholeNumber(double value, int minimum, int maximum)
{
    if (std::isnan(value))
        return minimum;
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
