#include "processing/adjustment_pipeline.h"

#include "processing/image_utils.h"
#include "processing/pixel_pass.h"
#include "processing/spatial_scale.h"
#include "processing/vbqImageProcessing.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <opencv2/imgproc.hpp>

namespace Pmx {

cv::Mat RowBuffers::take(int slot, int rows, int cols, int type)
{
    cv::Mat& buffer = buffers_.at(static_cast<size_t>(slot));
    const size_t bytes = static_cast<size_t>(rows) * static_cast<size_t>(cols) * CV_ELEM_SIZE(type);
    if (buffer.total() * buffer.elemSize() < bytes) {
        buffer.release();
        buffer.create(rows, cols, type);
    }
    return cv::Mat(rows, cols, type, buffer.data);
}

void visitByRowsIfEightBit(StepVisitor& visitor, const WholeForm& whole, Duration otherDepths,
                           const std::function<RowStep(int type)>& form)
{
    const int type = visitor.type();
    if (CV_MAT_DEPTH(type) == CV_8U)
        visitor.rows(whole, form(type));
    else
        visitor.whole(whole, otherDepths);
}

void takeAsPicture(cv::Mat& image)
{
    if (image.isSubmatrix())
        image = image.clone();
}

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

// Runs the tone and colour steps on `in` into `out`, the first from one to the other, the
// rest in place.
void runEach(const std::vector<PixelStep>& steps, const cv::Mat& in, cv::Mat& out)
{
    steps.front()(in, out);
    for (auto step = steps.begin() + 1; step != steps.end(); ++step)
        (*step)(out, out);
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
            runEach(steps, image.rowRange(rows), out);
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

const cv::Mat& embossKernel()
{
    static const cv::Mat kernel = (cv::Mat_<schar>(3, 3) << -1, -1, 0, -1, 0, 1, 0, 1, 1);
    return kernel;
}

cv::Mat embossed(const cv::Mat& image)
{
    cv::Mat result;
    cv::filter2D(image, result, image.depth(), embossKernel(), cv::Point(-1, -1), 128.0, cv::BORDER_DEFAULT);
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

// The weight of each value of the disc mask once the mask is stretched to 0..1, for a mask
// whose values run from 0 to 255: the library's stretching run on the 256 values.
const cv::Mat& discWeights()
{
    static const cv::Mat weights = [] {
        cv::Mat ramp(1, 256, CV_32F);
        for (int i = 0; i < 256; ++i)
            ramp.at<float>(i) = static_cast<float>(i);
        cv::normalize(ramp, ramp, 0, 1, cv::NORM_MINMAX);
        return ramp;
    }();
    return weights;
}

// The dots over whole rows of cells. A disc's smoothed edge may reach a pixel into the next
// cells, so the discs of the cell rows around are drawn too, in the picture's order; the
// mask then holds what the whole picture's holds, and a picture at least half a cell on each
// side has its mask's least and most, 0 and 255, which fix how it is stretched.
RowStep dotsByRows(int cellSize)
{
    RowStep form;
    form.cell = cellSize;
    form.type = CV_8UC3;
    form.cost = 3.0;
    form.run = [cellSize](const cv::Mat& in, int inTop, cv::Mat& out, int outTop, int pictureRows,
                          RowBuffers& buffers) {
        cv::Mat colour = in;
        if (in.channels() != 3) {
            colour = buffers.take(2, in.rows, in.cols, CV_8UC3);
            cv::cvtColor(in, colour, in.channels() == 4 ? cv::COLOR_BGRA2BGR : cv::COLOR_GRAY2BGR);
        }
        const int firstRow = outTop / cellSize;
        const int endRow = (outTop + out.rows + cellSize - 1) / cellSize;
        const int cellsAcross = (in.cols + cellSize - 1) / cellSize;
        const int cellsDown = (pictureRows + cellSize - 1) / cellSize;
        cv::Mat means(endRow - firstRow, cellsAcross, CV_8UC3);
        for (int row = firstRow; row < endRow; ++row) {
            const int y = row * cellSize;
            for (int column = 0; column < cellsAcross; ++column) {
                const int x = column * cellSize;
                const cv::Rect cell(x, y - inTop, std::min(in.cols, x + cellSize) - x,
                                    std::min(pictureRows, y + cellSize) - y);
                const cv::Scalar mean = cv::mean(colour(cell));
                means.at<cv::Vec3b>(row - firstRow, column) = cv::Vec3b(
                    cv::saturate_cast<uchar>(mean[0]), cv::saturate_cast<uchar>(mean[1]), cv::saturate_cast<uchar>(mean[2]));
            }
        }
        // Two rows more each way, so that no disc drawn is cut where the picture's is not.
        const int canvasTop = std::max(0, (firstRow - 1) * cellSize - 2);
        const int canvasEnd = std::min(pictureRows, (endRow + 1) * cellSize + 2);
        cv::Mat mask = buffers.take(3, canvasEnd - canvasTop, in.cols, CV_8UC1);
        mask.setTo(0);
        for (int row = std::max(0, firstRow - 1); row < std::min(cellsDown, endRow + 1); ++row)
            for (int column = 0; column < cellsAcross; ++column)
                cv::circle(mask, cv::Point(column * cellSize + cellSize / 2, row * cellSize + cellSize / 2 - canvasTop),
                           cellSize / 2 - 1, cv::Scalar(255), cv::FILLED, cv::LINE_AA);
        const float* const weightOf = discWeights().ptr<float>();
        for (int y = outTop; y < outTop + out.rows; ++y) {
            const cv::Vec3b* cellColours = means.ptr<cv::Vec3b>(y / cellSize - firstRow);
            const uchar* coverage = mask.ptr<uchar>(y - canvasTop);
            cv::Vec3b* pixel = out.ptr<cv::Vec3b>(y - outTop);
            for (int x = 0; x < out.cols; ++x) {
                const cv::Vec3b& cellColour = cellColours[x / cellSize];
                const float weight = weightOf[coverage[x]];
                for (int k = 0; k < 3; ++k)
                    pixel[x][k] = cv::saturate_cast<uchar>(static_cast<float>(cellColour[k]) * weight);
            }
        }
    };
    return form;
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

// The conversion to one grey channel of an image of three or four; -1 for other channel counts,
// which grey leaves as they are.
int greyCode(int channels)
{
    return channels == 3 ? cv::COLOR_BGR2GRAY : channels == 4 ? cv::COLOR_BGRA2GRAY : -1;
}

// One grey channel from three or four; other channel counts come back as they are, sharing
// their pixels.
cv::Mat grey(const cv::Mat& image)
{
    const int code = greyCode(image.channels());
    if (code < 0)
        return image;
    cv::Mat result;
    cv::cvtColor(image, result, code);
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

RowStep sketchByRows(int threshold, double scale, int type)
{
    const int size = scaledKernelSize(5, scale);
    RowStep form;
    form.reach = size / 2;
    form.type = greyCode(CV_MAT_CN(type)) < 0 ? type : CV_8UC1;
    form.cost = 1.0 + 0.15 * size;
    form.run = [threshold, size](const cv::Mat& in, int inTop, cv::Mat& out, int outTop, int, RowBuffers& buffers) {
        cv::Mat greyRows = in;
        const int code = greyCode(in.channels());
        if (code >= 0) {
            greyRows = buffers.take(2, in.rows, in.cols, CV_8UC1);
            cv::cvtColor(in, greyRows, code);
        }
        cv::Mat blurred = buffers.take(3, in.rows, in.cols, greyRows.type());
        cv::GaussianBlur(greyRows, blurred, cv::Size(size, size), 0, 0, cv::BORDER_REFLECT_101 | cv::BORDER_ISOLATED);
        cv::threshold(rowsOf(blurred, inTop, out, outTop), out, 255 - threshold, 255, cv::THRESH_BINARY);
    };
    return form;
}

// A step that changes each pixel on its own, from `in` into `out` of the same rows.
RowStep perPixel(int type, double cost, std::function<void(const cv::Mat& in, cv::Mat& out)> run)
{
    RowStep form;
    form.type = type;
    form.cost = cost;
    form.run = [run = std::move(run)](const cv::Mat& in, int, cv::Mat& out, int, int, RowBuffers&) { run(in, out); };
    return form;
}

void visitTonesAndColours(const vbqImageProcessing& record, StepVisitor& visitor)
{
    const int type = visitor.type();
    if (CV_MAT_DEPTH(type) == CV_8U) {
        std::vector<PixelStep> steps = pixelSteps(record, CV_MAT_CN(type));
        if (steps.empty())
            return;
        visitor.rows([steps](cv::Mat& image) { runPixelSteps(image, steps); },
                     perPixel(type, 1.0, [steps](const cv::Mat& in, cv::Mat& out) { runEach(steps, in, out); }));
        return;
    }
    // The other tone and colour steps are defined on 8-bit images only.
    if (record.brightness != 0 || record.contrastGain != 0)
        visitor.whole(
            [brightness = record.brightness, gain = record.contrastGain](cv::Mat& image) {
                vbqImageProcessing::adjustBrightness(image, brightness);
                vbqImageProcessing::adjustContrastGain(image, gain);
            },
            Duration::brief);
}

void visitInverting(StepVisitor& visitor)
{
    visitByRowsIfEightBit(
        visitor, [](cv::Mat& image) { image = invertColours(image); }, Duration::brief, [](int type) {
            return perPixel(type, 0.3, [](const cv::Mat& in, cv::Mat& out) {
                cv::bitwise_not(in, out);
                if (in.channels() == 4) {
                    const int alpha[] = {3, 3};
                    cv::mixChannels(&in, 1, &out, 1, alpha, 1);
                }
            });
        });
}

RowStep embossByRows(int type)
{
    RowStep form;
    form.reach = 1;
    form.type = type;
    form.cost = 2.0;
    form.run = [](const cv::Mat& in, int inTop, cv::Mat& out, int outTop, int, RowBuffers& buffers) {
        cv::Mat result = buffers.take(2, in.rows, in.cols, in.type());
        cv::filter2D(in, result, in.depth(), embossKernel(), cv::Point(-1, -1), 128.0,
                     cv::BORDER_DEFAULT | cv::BORDER_ISOLATED);
        rowsOf(result, inTop, out, outTop).copyTo(out);
    };
    return form;
}

// Dots and sketch work in 8-bit values (cell colours, a threshold out of 255).
void visitDots(StepVisitor& visitor, int cellSize, double scale)
{
    if (CV_MAT_DEPTH(visitor.type()) != CV_8U)
        return;
    if (scale != 1.0) {
        visitor.whole([cellSize, scale](cv::Mat& image) { image = dottedAtScale(image, cellSize, scale); },
                      Duration::brief);
        return;
    }
    const WholeForm whole = [cellSize](cv::Mat& image) { image = dotted(image, cellSize); };
    const cv::Size size = visitor.size();
    if (size.width > cellSize / 2 && size.height > cellSize / 2)
        visitor.rows(whole, dotsByRows(cellSize));
    else
        visitor.whole(whole, Duration::brief);
}

void visitGrey(StepVisitor& visitor)
{
    const int code = greyCode(CV_MAT_CN(visitor.type()));
    if (code < 0)
        return;
    visitByRowsIfEightBit(
        visitor, [](cv::Mat& image) { image = grey(image); }, Duration::brief, [code](int) {
            return perPixel(CV_8UC1, 0.5, [code](const cv::Mat& in, cv::Mat& out) { cv::cvtColor(in, out, code); });
        });
}

void visitFaceFrame(vbqSimpleFaceDetector* faces, StepVisitor& visitor)
{
    visitor.whole(
        [faces](cv::Mat& image) {
            if (!faces)
                return;
            const vbqFaceTracker& tracker = faces->tracker;
            const cv::Rect face(static_cast<int>(tracker.trackedFace.x / tracker.scale),
                                static_cast<int>(tracker.trackedFace.y / tracker.scale),
                                static_cast<int>(tracker.trackedFace.width / tracker.scale),
                                static_cast<int>(tracker.trackedFace.height / tracker.scale));
            // Drawn into pixels of the image's own: the caller may still show the ones it shares.
            if (sharesPixels(image))
                image = image.clone();
            cv::rectangle(image, face, cv::Scalar(166, 154, 75), 1, cv::LINE_8, 0);
        },
        Duration::brief);
}

} // namespace

void visitSteps(const vbqImageProcessing& record, vbqSimpleFaceDetector* faces, double scale, StepVisitor& visitor)
{
    if (record.scalePercent > 0 && record.scalePercent != 100)
        visitor.whole([percent = record.scalePercent](cv::Mat& image) { image = scaled(image, percent); },
                      Duration::lengthy);
    if (record.flipMode >= 1 && record.flipMode <= 3) {
        const int code = record.flipMode == 1 ? 0 : record.flipMode == 2 ? 1 : -1;
        visitor.whole([code](cv::Mat& image) { image = flipped(image, code); }, Duration::brief);
    }
    if (record.rotationAngle != 0.0) {
        const double angle = record.rotationAngle;
        const bool quarterTurns = angle == 90.0 || angle == 180.0 || angle == 270.0;
        visitor.whole([angle](cv::Mat& image) { image = rotateImage(image, angle, cv::INTER_LINEAR); },
                      quarterTurns ? Duration::brief : Duration::lengthy);
    }
    if (record.faceDetection)
        visitor.whole(
            [faces](cv::Mat& image) {
                if (faces)
                    faces->detect(image, 5);
            },
            Duration::lengthy);

    if (record.smoothingSize > 2)
        visitSmoothing(visitor, record.smoothingSize, record.smoothingType, scale);
    if (record.smoothnessSigma > 0) {
        const int channels = CV_MAT_CN(visitor.type());
        if (channels == 1 || channels == 4)
            visitSmoothing(visitor, record.smoothnessSigma, 0, scale);
        else
            visitPhotoEffect(visitor, record.smoothnessSigma, 0.1f, 1, scale);
    }
    // Its tiles divide the picture, whatever its size.
    if (record.claheClipLimit > 0.0)
        visitEqualizing(visitor, record.claheClipLimit);
    if (record.sharpenSigma > 0)
        visitSharpening(visitor, record.sharpenSigma, scale);
    if (record.detailSigma > 0)
        visitPhotoEffect(visitor, record.detailSigma, 0.02f, 0, scale);
    // The pencil's strokes darken, not narrow, with a smaller sigma: it keeps its look unscaled.
    if (record.pencilSigma > 0)
        visitPhotoEffect(visitor, record.pencilSigma, 0.1f, 2, 1.0);
    if (record.stylizationSigma > 0)
        visitPhotoEffect(visitor, record.stylizationSigma, 0.45f, 3, scale);

    visitTonesAndColours(record, visitor);

    if (record.invert)
        visitInverting(visitor);
    if (record.emboss)
        visitByRowsIfEightBit(
            visitor, [](cv::Mat& image) { image = embossed(image); }, Duration::brief, embossByRows);
    if (record.dotSize > 5)
        visitDots(visitor, record.dotSize, scale);
    if (record.colorConversionCode >= 0)
        visitor.whole(
            [code = record.colorConversionCode](cv::Mat& image) {
                cv::Mat converted;
                cv::cvtColor(image, converted, code);
                image = converted;
            },
            Duration::brief);
    if (record.grayscale)
        visitGrey(visitor);
    if (record.sketchThreshold > 0 && CV_MAT_DEPTH(visitor.type()) == CV_8U)
        visitor.rows(
            [threshold = record.sketchThreshold, scale](cv::Mat& image) { image = sketched(image, threshold, scale); },
            sketchByRows(record.sketchThreshold, scale, visitor.type()));
    if (record.faceDetection)
        visitFaceFrame(faces, visitor);
}

} // namespace Pmx
