#include "processing/vbqImageProcessing.h"

#include "processing/adjustment_pipeline.h"
#include "processing/spatial_scale.h"

#include <algorithm>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

namespace Pmx {

namespace {

// The library's box filter runs on one thread. Bands of rows filtered side by side read
// their neighbours across the band edges from the whole image, so the result is the same;
// each band is at least eight kernels high, so re-reading its edges stays cheap.
cv::Mat boxBlurred(const cv::Mat& image, int size)
{
    const int bands = std::max(1, std::min(4 * cv::getNumThreads(), image.rows / (8 * size)));
    cv::Mat result(image.size(), image.type());
    cv::parallel_for_(cv::Range(0, bands), [&](const cv::Range& range) {
        for (int band = range.start; band < range.end; ++band) {
            const cv::Range rows(image.rows * band / bands, image.rows * (band + 1) / bands);
            cv::Mat out = result.rowRange(rows);
            cv::blur(image.rowRange(rows), out, cv::Size(size, size), cv::Point(-1, -1), cv::BORDER_REFLECT_101);
        }
    });
    return result;
}

} // namespace

void vbqImageProcessing::smooth(cv::Mat& image, int size, int kind, double scale)
{
    if (image.empty() || size <= 1 || size % 2 == 0)
        return;
    // A kernel below two pixels of the scaled picture changes nothing there.
    const int k = scaledKernelSize(size, scale);
    if (k == 1)
        return;
    const bool eightBit = image.depth() == CV_8U;
    cv::Mat smoothed;
    switch (kind) {
    case 0:
        cv::GaussianBlur(image, smoothed, cv::Size(k, k), 0, 0, cv::BORDER_REFLECT_101);
        break;
    case 1:
        smoothed = boxBlurred(image, k);
        break;
    case 2:
        // Apertures above 5 exist for 8-bit images only.
        if (k > 5 && !eightBit)
            return;
        cv::medianBlur(image, smoothed, k);
        break;
    case 3:
        // The colour sigma is a difference of values, not a size.
        cv::bilateralFilter(image, smoothed, k, 2.0 * size, (size / 2) * scale, cv::BORDER_REFLECT_101);
        break;
    case 4:
        if (!eightBit)
            return;
        if (image.channels() == 3)
            cv::fastNlMeansDenoisingColored(image, smoothed, 3.0f, 3.0f, k, scaledKernelSize(21, scale));
        else
            cv::fastNlMeansDenoising(image, smoothed, 3.0f, k, scaledKernelSize(21, scale));
        break;
    default:
        return;
    }
    image = smoothed;
}

void vbqImageProcessing::sharpen(cv::Mat& image, int sigma, double imageWeight, double blurWeight, double scale)
{
    if (image.empty() || sigma == 0)
        return;
    cv::Mat blurred;
    cv::GaussianBlur(image, blurred, cv::Size(0, 0), sigma * scale, 0, cv::BORDER_REFLECT_101);
    cv::addWeighted(image, imageWeight, blurred, blurWeight, 0, blurred, -1);
    image = blurred;
}

void vbqImageProcessing::applyPhotoEffect(cv::Mat& image, int spatialSigma, float rangeSigma, int effect,
                                          double scale)
{
    // The photo effects take 8-bit colour images only.
    if (image.empty() || spatialSigma == 0 || image.type() != CV_8UC3)
        return;
    const float sigmaS = static_cast<float>(spatialSigma * scale);
    cv::Mat result;
    switch (effect) {
    case 0:
        cv::detailEnhance(image, result, sigmaS, rangeSigma);
        break;
    case 1:
        cv::edgePreservingFilter(image, result, cv::RECURS_FILTER, sigmaS, rangeSigma);
        break;
    case 2:
        // The grey sketch is overwritten by the colour one in the same matrix.
        cv::pencilSketch(image, result, result, sigmaS, rangeSigma, 0.03f);
        break;
    case 3:
        cv::stylization(image, result, sigmaS, rangeSigma);
        break;
    default:
        return;
    }
    image = result;
}

namespace {

// Equalises the luma of a blue-green-red image, leaving its chroma as it was.
cv::Mat equalizeLuma(const cv::Mat& colour, double clipLimit, cv::Size tileGrid)
{
    cv::Mat working;
    cv::cvtColor(colour, working, cv::COLOR_BGR2YCrCb);
    cv::Mat luma;
    cv::extractChannel(working, luma, 0);
    cv::createCLAHE(clipLimit, tileGrid)->apply(luma, luma);
    cv::insertChannel(luma, working, 0);
    cv::Mat result;
    cv::cvtColor(working, result, cv::COLOR_YCrCb2BGR);
    return result;
}

} // namespace

void vbqImageProcessing::equalizeClahe(cv::Mat& image, double clipLimit, cv::Size tileGrid)
{
    // The library equalises 8- and 16-bit values only.
    if (image.empty() || clipLimit == 0.0 || (image.depth() != CV_8U && image.depth() != CV_16U))
        return;
    switch (image.channels()) {
    case 1: {
        cv::Mat result;
        cv::createCLAHE(clipLimit, tileGrid)->apply(image, result);
        image = result;
        break;
    }
    case 3:
        image = equalizeLuma(image, clipLimit, tileGrid);
        break;
    case 4: {
        // The colour channels equalised as for three, the alpha put back.
        cv::Mat colour;
        cv::cvtColor(image, colour, cv::COLOR_BGRA2BGR);
        cv::Mat result;
        cv::cvtColor(equalizeLuma(colour, clipLimit, tileGrid), result, cv::COLOR_BGR2BGRA);
        const int alpha[] = {3, 3};
        cv::mixChannels(&image, 1, &result, 1, alpha, 1);
        image = result;
        break;
    }
    default:
        break;
    }
}

} // namespace Pmx

namespace Pmx {

namespace {

// The side of the kernel the library's Gaussian takes for a sigma on 8-bit values when it is
// given none.
int gaussianKernelSize(double sigma)
{
    return cvRound(sigma * 3 * 2 + 1) | 1;
}

// Nanoseconds of one core per value and kernel pixel of a line, for the Gaussian's two passes.
constexpr double gaussianCostPerPixel = 0.15;

// The filters below read their input's rows as a picture of its own (isolated): the
// library's exact Gaussian for 8-bit values runs only on such pictures, and its rows at the
// picture's top and bottom are the whole picture's, its others far enough from the band's
// edges. The box filter instead reads the rows around its result from the input it is cut
// from, which are the picture's where it has any.
RowStep boxByRows(int size, int type)
{
    RowStep form;
    form.reach = size / 2;
    // Its vector lanes scale a sum in single precision, the rest of a row in double: past a
    // 127-pixel kernel the two can round apart.
    form.wholeRows = size > 127;
    form.type = type;
    form.cost = 3.0;
    form.run = [size](const cv::Mat& in, int inTop, cv::Mat& out, int outTop, int, RowBuffers&) {
        cv::blur(rowsOf(in, inTop, out, outTop), out, cv::Size(size, size), cv::Point(-1, -1), cv::BORDER_REFLECT_101);
    };
    return form;
}

RowStep gaussianByRows(int size, int type)
{
    RowStep form;
    form.reach = size / 2;
    form.type = type;
    form.cost = gaussianCostPerPixel * size;
    form.run = [size](const cv::Mat& in, int inTop, cv::Mat& out, int outTop, int, RowBuffers& buffers) {
        cv::Mat blurred = buffers.take(2, in.rows, in.cols, in.type());
        cv::GaussianBlur(in, blurred, cv::Size(size, size), 0, 0, cv::BORDER_REFLECT_101 | cv::BORDER_ISOLATED);
        rowsOf(blurred, inTop, out, outTop).copyTo(out);
    };
    return form;
}

// A band of a blue-green-red(-alpha) image as luma and chroma, in buffer 2 (buffer 3 holds the
// colour of a four-channel band meanwhile).
cv::Mat lumaAndChroma(const cv::Mat& in, RowBuffers& buffers)
{
    cv::Mat colour = in;
    if (in.channels() == 4) {
        colour = buffers.take(3, in.rows, in.cols, CV_8UC3);
        cv::cvtColor(in, colour, cv::COLOR_BGRA2BGR);
    }
    cv::Mat working = buffers.take(2, in.rows, in.cols, CV_8UC3);
    cv::cvtColor(colour, working, cv::COLOR_BGR2YCrCb);
    return working;
}

// Equalize of an 8-bit colour picture as the library's equalisation of the whole luma between
// two passes by rows: one that takes the luma out, one that puts it back and converts back.
bool equalizeInParts(cv::Mat& image, double clipLimit, cv::Size tileGrid, RowRunner& runner)
{
    RowStep toLuma;
    toLuma.type = CV_8UC1;
    toLuma.cost = 2.0;
    toLuma.run = [](const cv::Mat& in, int, cv::Mat& out, int, int, RowBuffers& buffers) {
        cv::extractChannel(lumaAndChroma(in, buffers), out, 0);
    };
    cv::Mat luma = image;
    if (!runner.run(luma, {toLuma}))
        return false;
    cv::createCLAHE(clipLimit, tileGrid)->apply(luma, luma);

    RowStep back;
    back.type = image.type();
    back.cost = 3.0;
    back.run = [&luma](const cv::Mat& in, int, cv::Mat& out, int outTop, int, RowBuffers& buffers) {
        cv::Mat working = lumaAndChroma(in, buffers);
        cv::insertChannel(luma.rowRange(outTop, outTop + out.rows), working, 0);
        if (in.channels() == 3) {
            cv::cvtColor(working, out, cv::COLOR_YCrCb2BGR);
            return;
        }
        cv::Mat colour = buffers.take(3, in.rows, in.cols, CV_8UC3);
        cv::cvtColor(working, colour, cv::COLOR_YCrCb2BGR);
        cv::cvtColor(colour, out, cv::COLOR_BGR2BGRA);
        const int alpha[] = {3, 3};
        cv::mixChannels(&in, 1, &out, 1, alpha, 1);
    };
    return runner.run(image, {back});
}

} // namespace

void visitSmoothing(StepVisitor& visitor, int size, int kind, double scale)
{
    const int k = scaledKernelSize(size, scale);
    if (size <= 1 || size % 2 == 0 || k == 1)
        return;
    const WholeForm whole = [size, kind, scale](cv::Mat& image) { vbqImageProcessing::smooth(image, size, kind, scale); };
    // The median, bilateral and non-local means filters run whole.
    if (kind != 0 && kind != 1)
        visitor.whole(whole, Duration::lengthy);
    else
        visitByRowsIfEightBit(visitor, whole, Duration::lengthy,
                              [k, kind](int type) { return kind == 1 ? boxByRows(k, type) : gaussianByRows(k, type); });
}

void visitSharpening(StepVisitor& visitor, int sigma, double scale)
{
    const double scaledSigma = sigma * scale;
    visitByRowsIfEightBit(
        visitor, [sigma, scale](cv::Mat& image) { vbqImageProcessing::sharpen(image, sigma, 1.5, -0.5, scale); },
        Duration::lengthy, [scaledSigma](int type) {
            const int size = gaussianKernelSize(scaledSigma);
            RowStep form;
            form.reach = size / 2;
            form.type = type;
            form.cost = gaussianCostPerPixel * size + 0.5;
            form.run = [scaledSigma](const cv::Mat& in, int inTop, cv::Mat& out, int outTop, int,
                                     RowBuffers& buffers) {
                cv::Mat blurred = buffers.take(2, in.rows, in.cols, in.type());
                cv::GaussianBlur(in, blurred, cv::Size(0, 0), scaledSigma, 0,
                                 cv::BORDER_REFLECT_101 | cv::BORDER_ISOLATED);
                cv::addWeighted(rowsOf(in, inTop, out, outTop), 1.5, rowsOf(blurred, inTop, out, outTop), -0.5, 0,
                                out, -1);
            };
            return form;
        });
}

void visitPhotoEffect(StepVisitor& visitor, int spatialSigma, float rangeSigma, int effect, double scale)
{
    // The edge-preserving filters carry each value along whole lines: nothing less than the
    // whole picture gives their result.
    if (visitor.type() != CV_8UC3)
        return;
    visitor.whole(
        [=](cv::Mat& image) { vbqImageProcessing::applyPhotoEffect(image, spatialSigma, rangeSigma, effect, scale); },
        Duration::lengthy);
}

void visitEqualizing(StepVisitor& visitor, double clipLimit)
{
    const int type = visitor.type();
    const int depth = CV_MAT_DEPTH(type);
    const int channels = CV_MAT_CN(type);
    if ((depth != CV_8U && depth != CV_16U) || (channels != 1 && channels != 3 && channels != 4))
        return;
    const cv::Size tileGrid(8, 8);
    const WholeForm whole = [clipLimit, tileGrid](cv::Mat& image) {
        vbqImageProcessing::equalizeClahe(image, clipLimit, tileGrid);
    };
    if (depth != CV_8U || channels == 1) {
        visitor.whole(whole, Duration::brief);
        return;
    }
    visitor.whole(whole, Duration::brief, [clipLimit, tileGrid](cv::Mat& image, RowRunner& runner) {
        return equalizeInParts(image, clipLimit, tileGrid, runner);
    });
}

} // namespace Pmx
