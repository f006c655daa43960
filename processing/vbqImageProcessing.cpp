#include "processing/vbqImageProcessing.h"

#include "processing/image_utils.h"
#include "processing/pixel_pass.h"
#include "processing/spatial_scale.h"

#include <algorithm>
#include <cmath>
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

// The cell each pixel of a line of `count` pixels falls in, by its centre, when the cells are
// `cellSize` pixels wide (any fraction).
std::vector<int> cellOfPixels(int count, double cellSize)
{
    std::vector<int> cells(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        cells[static_cast<size_t>(i)] = static_cast<int>((i + 0.5) / cellSize);
    return cells;
}

// The dots of `dotted` on the picture scaled by `scale`: the cells and discs stay where they
// are on the picture it was scaled from, so their sizes may be fractions of a pixel here. Each
// pixel is its cell's mean colour times the share of the pixel its cell's disc covers, as the
// full result's discs look when they are scaled down.
cv::Mat dottedAtScale(cv::Mat image, int cellSize, double scale)
{
    if (image.channels() == 4)
        cv::cvtColor(image, image, cv::COLOR_BGRA2BGR);
    else if (image.channels() == 1)
        cv::cvtColor(image, image, cv::COLOR_GRAY2BGR);

    const double cell = cellSize * scale;
    const std::vector<int> columnCells = cellOfPixels(image.cols, cell);
    const std::vector<int> rowCells = cellOfPixels(image.rows, cell);
    const int cellsAcross = columnCells.back() + 1;
    const int cellsDown = rowCells.back() + 1;
    // The mean colour of each cell from the sums of the pixels it holds.
    cv::Mat sums;
    cv::integral(image, sums, CV_64F);
    std::vector<int> firstColumn(static_cast<size_t>(cellsAcross) + 1, image.cols);
    std::vector<int> firstRow(static_cast<size_t>(cellsDown) + 1, image.rows);
    for (int x = image.cols - 1; x >= 0; --x)
        firstColumn[static_cast<size_t>(columnCells[static_cast<size_t>(x)])] = x;
    for (int y = image.rows - 1; y >= 0; --y)
        firstRow[static_cast<size_t>(rowCells[static_cast<size_t>(y)])] = y;
    cv::Mat means(cellsDown, cellsAcross, CV_32FC3, cv::Scalar::all(0));
    for (int row = 0; row < cellsDown; ++row) {
        const int top = firstRow[static_cast<size_t>(row)];
        const int bottom = std::max(top, firstRow[static_cast<size_t>(row) + 1]);
        for (int column = 0; column < cellsAcross; ++column) {
            const int left = firstColumn[static_cast<size_t>(column)];
            const int right = std::max(left, firstColumn[static_cast<size_t>(column) + 1]);
            const double area = static_cast<double>(bottom - top) * (right - left);
            if (area <= 0)
                continue;
            const cv::Vec3d sum = sums.at<cv::Vec3d>(bottom, right) - sums.at<cv::Vec3d>(top, right) -
                                  sums.at<cv::Vec3d>(bottom, left) + sums.at<cv::Vec3d>(top, left);
            means.at<cv::Vec3f>(row, column) = cv::Vec3f(sum / area);
        }
    }
    // A full-size disc of centre (x + c / 2, y + c / 2) and radius c / 2 - 1, in pixel centres;
    // drawn smooth, it covers half of the pixels half a pixel further out.
    const double radius = (cellSize / 2 - 0.5) * scale;
    const auto centre = [&](int index) { return (index * cellSize + cellSize / 2 + 0.5) * scale - 0.5; };
    cv::Mat result(image.size(), CV_8UC3);
    cv::parallel_for_(cv::Range(0, image.rows), [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
            const int row = rowCells[static_cast<size_t>(y)];
            const double dy = y - centre(row);
            const cv::Vec3f* colours = means.ptr<cv::Vec3f>(row);
            cv::Vec3b* out = result.ptr<cv::Vec3b>(y);
            for (int x = 0; x < image.cols; ++x) {
                const int column = columnCells[static_cast<size_t>(x)];
                const double dx = x - centre(column);
                const float cover =
                    static_cast<float>(std::clamp(radius + 0.5 - std::sqrt(dx * dx + dy * dy), 0.0, 1.0));
                for (int k = 0; k < 3; ++k)
                    out[x][k] = cv::saturate_cast<uchar>(colours[column][k] * cover);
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

// White where the blurred grey value is above 255 - threshold, black elsewhere; the blur is
// 5 pixels wide on the picture scaled by `scale`. The blur writes a new matrix: a grey image's
// own pixels may be the caller's.
cv::Mat sketched(const cv::Mat& image, int threshold, double scale)
{
    const int size = scaledKernelSize(5, scale);
    cv::Mat result;
    cv::GaussianBlur(grey(image), result, cv::Size(size, size), 0, 0, cv::BORDER_REFLECT_101);
    cv::threshold(result, result, 255 - threshold, 255, cv::THRESH_BINARY);
    return result;
}

} // namespace

void vbqImageProcessing::process(cv::Mat& image)
{
    processAtScale(image, 1.0);
}

void vbqImageProcessing::processAtScale(cv::Mat& image, double scale)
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
        smooth(image, smoothingSize, smoothingType, scale);
    if (smoothnessSigma > 0) {
        if (image.channels() == 1 || image.channels() == 4)
            smooth(image, smoothnessSigma, 0, scale);
        else
            applyPhotoEffect(image, smoothnessSigma, 0.1f, 1, scale);
    }
    // Its tiles divide the picture, whatever its size.
    if (claheClipLimit > 0.0)
        equalizeClahe(image, claheClipLimit, cv::Size(8, 8));
    if (sharpenSigma > 0)
        sharpen(image, sharpenSigma, 1.5, -0.5, scale);
    if (detailSigma > 0)
        applyPhotoEffect(image, detailSigma, 0.02f, 0, scale);
    // The pencil's strokes darken, not narrow, with a smaller sigma: it keeps its look unscaled.
    if (pencilSigma > 0)
        applyPhotoEffect(image, pencilSigma, 0.1f, 2);
    if (stylizationSigma > 0)
        applyPhotoEffect(image, stylizationSigma, 0.45f, 3, scale);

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
        image = scale == 1.0 ? dotted(image, dotSize) : dottedAtScale(image, dotSize, scale);
    if (colorConversionCode >= 0) {
        cv::Mat converted;
        cv::cvtColor(image, converted, colorConversionCode);
        image = converted;
    }
    if (grayscale)
        image = grey(image);
    if (sketchThreshold > 0 && image.depth() == CV_8U)
        image = sketched(image, sketchThreshold, scale);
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

int vbqImageProcessing::reach() const
{
    const bool geometry = (scalePercent > 0 && scalePercent != 100) || (flipMode >= 1 && flipMode <= 3) ||
                          rotationAngle != 0.0 || faceDetection;
    if (geometry || colorConversionCode >= 0 || claheClipLimit > 0.0 || dotSize > 5)
        return wholePicture;
    // The steps run one after another, so their reaches add up. The photo effects' filters
    // fade with distance: three spatial sigmas leave less than a level of their weight.
    double pixels = 0.0;
    if (smoothingSize > 2 && smoothingSize % 2 == 1)
        pixels += smoothingSize / 2 + (smoothingType == 4 ? 10 : 0);
    for (const int sigma : {smoothnessSigma, detailSigma, pencilSigma, stylizationSigma})
        if (sigma > 0)
            pixels += 3.0 * sigma;
    // The library's Gaussian reaches at most four sigmas.
    if (sharpenSigma > 0)
        pixels += 4.0 * sharpenSigma + 1.0;
    if (emboss)
        pixels += 1.0;
    if (sketchThreshold > 0)
        pixels += 2.0;
    return static_cast<int>(std::ceil(pixels));
}

void vbqImageProcessing::copyParametersTo(vbqImageProcessing& copy)
{
    const std::lock_guard<std::mutex> lock(mutex);
    forEachParameter([this, &copy](auto member) { copy.*member = this->*member; });
}

} // namespace Pmx
