// Edit > Auto Enhance, Sharpen and Denoise (Non-local Means..., Gaussian..., Median...,
// Bilateral...).

#include "viewer/commands.h"

#include "processing/image_utils.h"
#include "processing/vbqImageProcessing.h"
#include "toolkit/await_work.h"
#include "toolkit/dialogs.h"
#include "viewer/command_helpers.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include <functional>
#include <optional>

namespace Pmx {

namespace {

// Every filter ends with the processed text, which stays until another replaces it.
constexpr int untilReplaced = 100000;

// The value dialog a denoising filter asks with; the value grows in steps of 2 from start.
struct FilterDialog {
    const char* title;
    const char* label;
    double start;
    double maximum;
};

// What a denoising filter does with the value v of its dialog: why it refuses an image (null
// when it takes it) and the filtered image. k is v truncated to a whole number.
struct Denoiser {
    FilterDialog dialog;
    std::function<const char*(const cv::Mat& image, int k)> refusal;
    std::function<cv::Mat(const cv::Mat& image, int k, double v)> filter;
};

// The filter runs on a thread of its own, so the window goes on drawing while it works. A
// window closed meanwhile gets nothing: the filter's thread ends with the process.
void applyFilter(Xom_Image_Viewer& viewer, std::function<cv::Mat()> filter)
{
    if (const std::optional<cv::Mat> result = resultWhileOpen(viewer, std::move(filter)))
        viewer.applyEdit(*result, Xom_Image_Viewer::EditShape::Same, processedText, untilReplaced);
}

void denoise(void* data, const Denoiser& denoiser)
{
    runCommand(data, [&denoiser](Xom_Image_Viewer& viewer) {
        if (!viewer.hasImage())
            return;
        const FilterDialog& dialog = denoiser.dialog;
        double v = dialog.start;
        if (!inputValueDialog(dialog.title, dialog.label, &v, 1.0, dialog.maximum, 2.0))
            return;
        const int k = wholeNumber(v, 1, static_cast<int>(dialog.maximum));
        const cv::Mat image = shownImage(viewer);
        if (const char* refusal = denoiser.refusal(image, k)) {
            viewer.statusBar->showMessage(refusal, 10);
            return;
        }
        viewer.statusBar->showMessage("Denoising! please wait...", untilReplaced);
        applyFilter(viewer, [&denoiser, image, k, v] { return denoiser.filter(image, k, v); });
    });
}

// The library's kernels have odd sizes: an even size typed into the dialog takes the next
// odd one.
int oddSize(int k)
{
    return k | 1;
}

const Denoiser nonLocalMeans{
    {"Specify the Denoising Level!", "Level: ", 7, 49},
    [](const cv::Mat& image, int) {
        return image.depth() == CV_8U ? nullptr : "Non-local means denoising works on 8-bit images only!";
    },
    [](const cv::Mat& image, int k, double) {
        cv::Mat result;
        if (image.channels() == 3)
            cv::fastNlMeansDenoisingColored(image, result, 4.0f, 4.0f, k, 21);
        else
            cv::fastNlMeansDenoising(image, result, 4.0f, k, 21);
        return result;
    }};

const Denoiser gaussian{
    {"Specify the gaussian kernel value!", "Value: ", 5, 99},
    [](const cv::Mat&, int) -> const char* { return nullptr; },
    [](const cv::Mat& image, int k, double) {
        cv::Mat result;
        cv::GaussianBlur(image, result, cv::Size(oddSize(k), oddSize(k)), 0, 0, cv::BORDER_DEFAULT);
        return result;
    }};

const Denoiser median{
    {"Specify the median kernel value!", "Value: ", 5, 99},
    [](const cv::Mat& image, int k) -> const char* {
        const int channels = image.channels();
        const int depth = image.depth();
        if (channels == 2 || channels > 4 || (depth != CV_8U && depth != CV_16U && depth != CV_32F))
            return "The median filter doesn't support this image!";
        if (depth != CV_8U && oddSize(k) > 5)
            return "Median kernels above 5 work on 8-bit images only!";
        return nullptr;
    },
    [](const cv::Mat& image, int k, double) {
        cv::Mat result;
        cv::medianBlur(image, result, oddSize(k));
        return result;
    }};

// Colours filtered, alpha kept: colour sigma twice the value, space sigma half of it.
const Denoiser bilateral{
    {"Specify the median kernel value!", "Value: ", 5, 99},
    [](const cv::Mat& image, int) -> const char* {
        const int channels = image.channels();
        if ((image.depth() != CV_8U && image.depth() != CV_32F) || channels == 2 || channels > 4)
            return "The bilateral filter doesn't support this image!";
        return nullptr;
    },
    [](const cv::Mat& image, int k, double v) {
        cv::Mat colours = image;
        if (image.channels() == 4)
            cv::cvtColor(image, colours, cv::COLOR_BGRA2BGR);
        cv::Mat filtered;
        cv::bilateralFilter(colours, filtered, k, 2.0 * v, v / 2.0, cv::BORDER_DEFAULT);
        if (image.channels() != 4)
            return filtered;
        cv::Mat result;
        cv::cvtColor(filtered, result, cv::COLOR_BGR2BGRA);
        const int alpha[] = {3, 3};
        cv::mixChannels(&image, 1, &result, 1, alpha, 1);
        return result;
    }};

} // namespace

void cbDenoiseNlm(Fl_Widget*, void* data)
{
    denoise(data, nonLocalMeans);
}

void cbDenoiseGaussian(Fl_Widget*, void* data)
{
    denoise(data, gaussian);
}

void cbDenoiseMedian(Fl_Widget*, void* data)
{
    denoise(data, median);
}

void cbDenoiseBilateral(Fl_Widget*, void* data)
{
    denoise(data, bilateral);
}

void cbAutoEnhance(Fl_Widget*, void* data)
{
    runCommand(data, [](Xom_Image_Viewer& viewer) {
        const cv::Mat image = shownImage(viewer);
        if (!viewer.hasImage() || image.empty())
            return;
        viewer.statusBar->showMessage("Auto enhancement in progress...", 30);
        applyFilter(viewer, [image] {
            cv::Mat enhanced;
            autoBrightnessContrast(image, enhanced, 0.0f);
            // An engine of its own: the adjustment sliders' settings stay as they are.
            vbqImageProcessing engine;
            engine.sharpenSigma = 3;
            engine.saturation = 3;
            engine.vibrance = 5;
            engine.process(enhanced);
            return enhanced;
        });
    });
}

void cbSharpen(Fl_Widget*, void* data)
{
    runCommand(data, [](Xom_Image_Viewer& viewer) {
        const cv::Mat image = shownImage(viewer);
        if (!viewer.hasImage() || image.empty())
            return;
        applyFilter(viewer, [image] {
            const cv::Mat kernel = (cv::Mat_<schar>(3, 3) << 0, -1, 0, -1, 5, -1, 0, -1, 0);
            cv::Mat result;
            cv::filter2D(image, result, -1, kernel, cv::Point(-1, -1), 0, cv::BORDER_DEFAULT);
            return result;
        });
    });
}

} // namespace Pmx
