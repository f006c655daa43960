// Edit > Convert To (Grayscale, RGB, RGBA), Normalize, Invert, Batch Invert... and Batch
// Resize....

#include "viewer/commands.h"

#include "processing/image_utils.h"
#include "viewer/command_helpers.h"

#include <opencv2/imgproc.hpp>

namespace Pmx {

namespace {

// What one Convert To item does with an image of one (or two), three and four channels: the
// library's conversion code, or noConversion when the image has that form already.
constexpr int noConversion = -1;
struct Conversion {
    int codes[3];
    const char* done;
    const char* notNeeded;
};
constexpr Conversion toGrey{{noConversion, cv::COLOR_BGR2GRAY, cv::COLOR_BGRA2GRAY}, "Converted to grayscale!",
                            "No grayscale conversion needed!"};
constexpr Conversion toRgb{{cv::COLOR_GRAY2BGR, noConversion, cv::COLOR_BGRA2BGR}, "Converted to RGB!",
                           "No rgb conversion needed!"};
constexpr Conversion toRgba{{cv::COLOR_GRAY2BGRA, cv::COLOR_BGR2BGRA, noConversion}, "Converted to RGBA!",
                            "No rgba conversion needed!"};

const char* const nothingFound = "Couldn't find any file at the specified directory!";

// The library converts 8-bit, 16-bit and floating-point pictures, and takes grey ones with
// one channel only.
bool convertible(const cv::Mat& image)
{
    const int depth = image.depth();
    return image.channels() != 2 && (depth == CV_8U || depth == CV_16U || depth == CV_32F);
}

void convert(void* data, const Conversion& conversion)
{
    runCommand(data, [&conversion](Xom_Image_Viewer& viewer) {
        if (!viewer.hasImage())
            return;
        const cv::Mat image = shownImage(viewer);
        const int channels = image.channels();
        if (channels > 4) {
            viewer.statusBar->showMessage("Not supported!", 10);
            return;
        }
        const int code = conversion.codes[channels <= 2 ? 0 : channels - 2];
        if (code == noConversion) {
            viewer.statusBar->showMessage(conversion.notNeeded, 10);
            return;
        }
        if (!convertible(image)) {
            viewer.statusBar->showMessage("Not supported!", 10);
            return;
        }
        cv::Mat converted;
        cv::cvtColor(image, converted, code);
        viewer.applyEdit(converted, Xom_Image_Viewer::EditShape::Same, conversion.done, 10);
    });
}

} // namespace

void cbConvertToGrayscale(Fl_Widget*, void* data)
{
    convert(data, toGrey);
}

void cbConvertToRgb(Fl_Widget*, void* data)
{
    convert(data, toRgb);
}

void cbConvertToRgba(Fl_Widget*, void* data)
{
    convert(data, toRgba);
}

void cbNormalize(Fl_Widget*, void* data)
{
    runCommand(data, [](Xom_Image_Viewer& viewer) {
        if (viewer.hasImage())
            viewer.applyEdit(stretchedToFullRange(shownImage(viewer)), Xom_Image_Viewer::EditShape::Same, "Normalized!", 5);
    });
}

void cbInvert(Fl_Widget*, void* data)
{
    runCommand(data, [](Xom_Image_Viewer& viewer) {
        if (viewer.hasImage())
            viewer.applyEdit(invertColours(shownImage(viewer)), Xom_Image_Viewer::EditShape::Same, "Inverted!", 10);
    });
}

void cbBatchInvert(Fl_Widget*, void* data)
{
    runCommand(data, [](Xom_Image_Viewer& viewer) {
        const std::string folder = chooseFolder("Select the images directory!");
        if (!folder.empty() && findImageFiles(viewer, folder, nothingFound, 30))
            batchInvert(folder, dicomExtensions, viewer.statusBar);
    });
}

void cbBatchResize(Fl_Widget*, void* data)
{
    runCommand(data, [](Xom_Image_Viewer& viewer) {
        const std::string folder = chooseFolder("Select the images directory!");
        cv::Size size;
        bool keepAspect = true;
        if (folder.empty() || !askNewSize("Specify the new image size! (Batch Resize)", size, keepAspect))
            return;
        // Every image gets this size: when not even a grey one fits, none does.
        if (!keepAspect && !fitsInMemory(size, CV_8UC1)) {
            viewer.statusBar->showMessage("Couldn't resize! The new size is too large.", 10);
            return;
        }
        // The job makes nothing of sizes below 2 pixels.
        if (size.width < 2 || size.height < 2) {
            viewer.statusBar->showMessage(nothingFound, 30);
            return;
        }
        if (findImageFiles(viewer, folder, nothingFound, 30))
            batchResize(folder, size.width, size.height, keepAspect, dicomExtensions, viewer.statusBar);
    });
}

} // namespace Pmx
