// Edit > Math Operations: Add Image..., Subtract Image..., Multiply Image..., Divide Image...
// and Blend Image....

#include "viewer/commands.h"

#include "processing/image_utils.h"
#include "toolkit/dialogs.h"
#include "viewer/command_helpers.h"
#include "toolkit/image_file.h"
#include "viewer/settings_store.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

namespace Pmx {

namespace {

// One arithmetic command: the library's operation on (working image, opened image), the
// message when it is done and the start of the messages when it refuses.
struct Arithmetic {
    std::function<void(const cv::Mat& working, const cv::Mat& opened, cv::Mat& result)> operation;
    const char* done;
    const char* refused;
};

void combineWithFile(void* data, const Arithmetic& arithmetic)
{
    runCommand(data, [&arithmetic](Xom_Image_Viewer& viewer) {
        if (!viewer.hasImage())
            return;
        const std::string path = chooseImageFile();
        if (path.empty())
            return;
        const cv::Mat working = viewer.workingImage;
        const cv::Mat opened = readPicture(path, viewer);
        const std::string refused = arithmetic.refused;
        if (opened.empty() || opened.size() != working.size()) {
            viewer.statusBar->showMessage(refused + " Opened image must have the same size.", 10);
            return;
        }
        if (opened.type() != working.type()) {
            viewer.statusBar->showMessage(refused + " Opened image must have the same channels and depth.", 10);
            return;
        }
        cv::Mat result;
        arithmetic.operation(working, opened, result);
        viewer.applyEdit(stretchedToFullRange(result), Xom_Image_Viewer::EditShape::Same, arithmetic.done, 10);
    });
}

const Arithmetic addition{[](const cv::Mat& a, const cv::Mat& b, cv::Mat& r) { cv::add(a, b, r, cv::noArray(), -1); },
                          "Opened image has been added!", "Couldn't add!"};
const Arithmetic subtraction{
    [](const cv::Mat& a, const cv::Mat& b, cv::Mat& r) { cv::subtract(a, b, r, cv::noArray(), -1); }, "Subtracted!",
    "Couldn't subtract!"};
const Arithmetic multiplication{[](const cv::Mat& a, const cv::Mat& b, cv::Mat& r) { cv::multiply(a, b, r, 1.0, -1); },
                                "Multiplied!", "Couldn't multiplied!"};
// Integer division by 0 gives 0; floating-point division is made to give the same.
const Arithmetic division{[](const cv::Mat& a, const cv::Mat& b, cv::Mat& r) {
                              cv::divide(a, b, r, 1.0, -1);
                              if (r.depth() == CV_32F || r.depth() == CV_64F)
                                  r.setTo(0, b == 0);
                          },
                          "Divided!", "Couldn't divide!"};

// A stored blend value within the range its dialog row shows; the default when it is
// absent or not a number.
double storedBlendValue(const char* key, double defaultValue, double maximum)
{
    const double value = settingsStore.readDouble(key, defaultValue);
    return std::isfinite(value) ? std::clamp(value, 0.0, maximum) : defaultValue;
}

// Why base and overlay cannot be blended at this position; null when they can.
const char* blendRefusal(const cv::Mat& base, const cv::Mat& overlay, int position)
{
    const auto blendable = [](const cv::Mat& image) { return image.channels() != 2 && image.channels() <= 4; };
    if (!blendable(base) || !blendable(overlay))
        return "Couldn't blend! Both images must have 1, 3 or 4 channels.";
    if (base.depth() != overlay.depth())
        return "Couldn't blend! Opened image must have the same depth.";
    const cv::Rect region = overlayRegion(base.size(), overlay.size(), position);
    if ((region & cv::Rect(cv::Point(), base.size())) != region)
        return "Couldn't blend! The smaller image doesn't fit at this position.";
    return nullptr;
}

} // namespace

void cbAddImage(Fl_Widget*, void* data)
{
    combineWithFile(data, addition);
}

void cbSubtractImage(Fl_Widget*, void* data)
{
    combineWithFile(data, subtraction);
}

void cbMultiplyImage(Fl_Widget*, void* data)
{
    combineWithFile(data, multiplication);
}

void cbDivideImage(Fl_Widget*, void* data)
{
    combineWithFile(data, division);
}

void cbBlendImage(Fl_Widget*, void* data)
{
    runCommand(data, [](Xom_Image_Viewer& viewer) {
        if (!viewer.hasImage())
            return;
        const std::string path = chooseImageFile();
        if (path.empty())
            return;
        if (!isImageFile(path)) {
            viewer.statusBar->showMessage("This format is not supported yet!", 10);
            return;
        }
        const cv::Mat opened = readPicture(path, viewer);
        if (opened.empty()) {
            viewer.statusBar->showMessage("Couldn't read the selected file!", 10);
            return;
        }
        // The larger picture is the base; a tie makes the opened one the base.
        const cv::Mat working = viewer.workingImage;
        const bool openedIsBase = opened.total() >= working.total();
        const cv::Mat& base = openedIsBase ? opened : working;
        const cv::Mat& overlay = openedIsBase ? working : opened;

        std::vector<double> values = {storedBlendValue("BlendImageAlpha", 0.5, 1.0),
                                      storedBlendValue("BlendImagePosition", 4.0, 4.0)};
        if (!inputValuesDialog("Specify blending Alpha and overlapped position!", {"Alpha: ", "Position: "}, values,
                               {0.0, 0.0}, {1.0, 4.0}, {0.1, 1.0}, nullptr, nullptr))
            return;
        const double alpha = std::clamp(values[0], 0.0, 1.0);
        const double position = std::clamp(values[1], 0.0, 4.0);
        Fl_Preferences& store = settingsStore.preferences();
        store.set("BlendImageAlpha", alpha);
        store.set("BlendImagePosition", position);

        const int place = static_cast<int>(position);
        if (const char* refusal = blendRefusal(base, overlay, place)) {
            viewer.statusBar->showMessage(refusal, 10);
            return;
        }
        // The working image stays as it was: adjustments and the next blend start from it.
        viewer.showResult(blendImage(base, overlay, alpha, place));
        viewer.reportEdit("Blended!", 5);
    });
}

} // namespace Pmx
