#include "processing/vbqImageProcessing.h"

#include "processing/image_utils.h"
#include "processing/pixel_pass.h"

#include <algorithm>
#include <functional>
#include <vector>

#include <opencv2/imgproc.hpp>

namespace Pmx {

namespace {

// Scales by percent, the sides computed in single precision and then brought back to the
// image's aspect ratio.
cv::Mat scaled(const cv::Mat& image, int percent)
{
    const float factor = percent / 100.0f;
    int rows = static_cast<int>(image.rows * factor);
    int cols = static_cast<int>(image.cols * factor);
    const double rowsPerColumn = static_cast<double>(image.rows) / image.cols;
    if (rows >= rowsPerColumn * cols)
        rows = static_cast<int>(rowsPerColumn * cols);
    else
        cols = static_cast<int>(static_cast<double>(image.cols) / image.rows * rows);
    cv::Mat result;
    cv::resize(image, result, cv::Size(cols, rows), 0, 0, cv::INTER_CUBIC);
    return result;
}

// The tone and colour steps each change every pixel on its own, so they run band by band
// over rows that stay in the cache: one pass over memory for all of them instead of one
// per step, with the same result.
void runPixelSteps(cv::Mat& image, const std::vector<PixelStep>& steps)
{
    if (image.empty() || steps.empty())
        return;
    constexpr size_t bandBytes = 256 * 1024;
    const int bandRows = std::max(1, static_cast<int>(bandBytes / (image.cols * image.elemSize())));
    const int bands = (image.rows + bandRows - 1) / bandRows;
    cv::Mat result = resultFor(image);
    cv::parallel_for_(cv::Range(0, bands), [&](const cv::Range& range) {
        for (int b = range.start; b < range.end; ++b) {
            const cv::Range rows(b * bandRows, std::min(image.rows, (b + 1) * bandRows));
            cv::Mat out = result.rowRange(rows);
            steps.front()(image.rowRange(rows), out);
            for (auto step = steps.begin() + 1; step != steps.end(); ++step)
                (*step)(out, out);
        }
    });
    image = result;
}

// The tone and colour steps of the record for 8-bit images of the given channel count, in
// their order, each run of adjacent tone steps folded into one table.
std::vector<PixelStep> pixelSteps(const vbqImageProcessing& record, int channels)
{
    std::vector<PixelStep> steps;
    cv::Mat tones;
    const auto addTone = [&](const cv::Mat& table) { tones = composeTables(tones, table, channels); };
    const auto addColour = [&](PixelStep step) {
        if (!step)
            return;
        if (!tones.empty())
            steps.push_back(tableStep(tones));
        tones.release();
        steps.push_back(std::move(step));
    };
    addTone(brightnessTable(record.brightness));
    addTone(contrastGainTable(record.contrastGain));
    addTone(contrastTable(record.contrast, channels));
    addColour(saturationStep(record.saturation, channels));
    addColour(vibranceStep(record.vibrance, channels));
    addColour(hueStep(record.hue, channels));
    addTone(exposureTable(record.exposure, channels));
    addTone(gammaTable(record.gamma));
    if (record.sepia > 0)
        addColour(sepiaStep(record.sepia, channels));
    if (record.clipLevel > 0)
        addTone(clipTable(record.clipLevel, channels));
    if (!tones.empty())
        steps.push_back(tableStep(tones));
    return steps;
}

cv::Mat flipped(const cv::Mat& image, int code)
{
    cv::Mat result;
    cv::flip(image, result, code);
    return result;
}

cv::Mat embossed(const cv::Mat& image)
{
    const cv::Mat kernel = (cv::Mat_<schar>(3, 3) << -1, -1, 0, -1, 0, 1, 0, 1, 1);
    cv::Mat result;
    cv::filter2D(image, result, image.depth(), kernel, cv::Point(-1, -1), 128.0, cv::BORDER_DEFAULT);
    return result;
}

// One disc per cell of cellSize pixels, in the cell's mean colour, on black. Each pixel is
// its cell's mean times the normalised disc mask, rounded, as a float colour image times the
// mask would give, without building that image.
cv::Mat dotted(cv::Mat image, int cellSize)
{
    if (image.channels() == 4)
        cv::cvtColor(image, image, cv::COLOR_BGRA2BGR);
    else if (image.channels() == 1)
        cv::cvtColor(image, image, cv::COLOR_GRAY2BGR);

    const int cellsAcross = (image.cols + cellSize - 1) / cellSize;
    const int cellsDown = (image.rows + cellSize - 1) / cellSize;
    cv::Mat means(cellsDown, cellsAcross, CV_8UC3);
    cv::Mat mask = cv::Mat::zeros(image.size(), CV_8UC1);
    const int radius = cellSize / 2 - 1;
    for (int row = 0; row < cellsDown; ++row) {
        for (int column = 0; column < cellsAcross; ++column) {
            const int x = column * cellSize;
            const int y = row * cellSize;
            const cv::Rect cell(x, y, std::min(image.cols, x + cellSize) - x, std::min(image.rows, y + cellSize) - y);
            const cv::Scalar mean = cv::mean(image(cell));
            means.at<cv::Vec3b>(row, column) = cv::Vec3b(cv::saturate_cast<uchar>(mean[0]),
                                                         cv::saturate_cast<uchar>(mean[1]),
                                                         cv::saturate_cast<uchar>(mean[2]));
            cv::circle(mask, cv::Point(x + cellSize / 2, y + cellSize / 2), radius, cv::Scalar(255), cv::FILLED,
                       cv::LINE_AA);
        }
    }

    cv::Mat weights;
    mask.convertTo(weights, CV_32F);
    cv::normalize(weights, weights, 0, 1, cv::NORM_MINMAX);
    cv::Mat result(image.size(), CV_8UC3);
    cv::parallel_for_(cv::Range(0, image.rows), [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
            const cv::Vec3b* cellColours = means.ptr<cv::Vec3b>(y / cellSize);
            const float* weight = weights.ptr<float>(y);
            cv::Vec3b* out = result.ptr<cv::Vec3b>(y);
            for (int x = 0; x < image.cols; ++x) {
                const cv::Vec3b& colour = cellColours[x / cellSize];
                for (int k = 0; k < 3; ++k)
                    out[x][k] = cv::saturate_cast<uchar>(static_cast<float>(colour[k]) * weight[x]);
            }
        }
    });
    return result;
}

// One grey channel from three or four; other channel counts come back as they are, sharing
// their pixels.
cv::Mat grey(const cv::Mat& image)
{
    cv::Mat result;
    if (image.channels() == 3)
        cv::cvtColor(image, result, cv::COLOR_BGR2GRAY);
    else if (image.channels() == 4)
        cv::cvtColor(image, result, cv::COLOR_BGRA2GRAY);
    else
        result = image;
    return result;
}

// White where the blurred grey value is above 255 - threshold, black elsewhere. The blur
// writes a new matrix: a grey image's own pixels may be the caller's.
cv::Mat sketched(const cv::Mat& image, int threshold)
{
    cv::Mat result;
    cv::GaussianBlur(grey(image), result, cv::Size(5, 5), 0, 0, cv::BORDER_REFLECT_101);
    cv::threshold(result, result, 255 - threshold, 255, cv::THRESH_BINARY);
    return result;
}

} // namespace

void vbqImageProcessing::process(cv::Mat& image)
{
    const std::lock_guard<std::mutex> lock(mutex);

    if (scalePercent > 0 && scalePercent != 100)
        image = scaled(image, scalePercent);
    if (flipMode == 1)
        image = flipped(image, 0);
    else if (flipMode == 2)
        image = flipped(image, 1);
    else if (flipMode == 3)
        image = flipped(image, -1);
    if (rotationAngle != 0.0)
        image = rotateImage(image, rotationAngle, cv::INTER_LINEAR);
    if (faceDetection)
        faceDetector.detect(image, 5);

    if (smoothingSize > 2)
        smooth(image, smoothingSize, smoothingType);
    if (smoothnessSigma > 0) {
        if (image.channels() == 1 || image.channels() == 4)
            smooth(image, smoothnessSigma, 0);
        else
            applyPhotoEffect(image, smoothnessSigma, 0.1f, 1);
    }
    if (claheClipLimit > 0.0)
        equalizeClahe(image, claheClipLimit, cv::Size(8, 8));
    if (sharpenSigma > 0)
        sharpen(image, sharpenSigma, 1.5, -0.5);
    if (detailSigma > 0)
        applyPhotoEffect(image, detailSigma, 0.02f, 0);
    if (pencilSigma > 0)
        applyPhotoEffect(image, pencilSigma, 0.1f, 2);
    if (stylizationSigma > 0)
        applyPhotoEffect(image, stylizationSigma, 0.45f, 3);

    if (image.depth() == CV_8U) {
        runPixelSteps(image, pixelSteps(*this, image.channels()));
    } else {
        // The other tone and colour steps are defined on 8-bit images only.
        adjustBrightness(image, brightness);
        adjustContrastGain(image, contrastGain);
    }

    if (invert)
        image = invertColours(image);
    if (emboss)
        image = embossed(image);
    // Dots and sketch work in 8-bit values (cell colours, a threshold out of 255).
    if (dotSize > 5 && image.depth() == CV_8U)
        image = dotted(image, dotSize);
    if (colorConversionCode >= 0) {
        cv::Mat converted;
        cv::cvtColor(image, converted, colorConversionCode);
        image = converted;
    }
    if (grayscale)
        image = grey(image);
    if (sketchThreshold > 0 && image.depth() == CV_8U)
        image = sketched(image, sketchThreshold);
    if (faceDetection) {
        const vbqFaceTracker& tracker = faceDetector.tracker;
        const cv::Rect face(static_cast<int>(tracker.trackedFace.x / tracker.scale),
                            static_cast<int>(tracker.trackedFace.y / tracker.scale),
                            static_cast<int>(tracker.trackedFace.width / tracker.scale),
                            static_cast<int>(tracker.trackedFace.height / tracker.scale));
        // Drawn into pixels of the image's own: the caller may still show the ones it shares.
        if (sharesPixels(image))
            image = image.clone();
        cv::rectangle(image, face, cv::Scalar(166, 154, 75), 1, cv::LINE_8, 0);
    }
}

} // namespace Pmx
