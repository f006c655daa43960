#include "processing/pixel_pass.h"

#include <cstdint>
#include <cstring>

namespace Pmx {

bool isEightBitImage(const cv::Mat& image, bool colourOnly)
{
    const int channels = image.channels();
    return image.depth() == CV_8U && (channels == 3 || channels == 4 || (channels == 1 && !colourOnly));
}

cv::Mat resultFor(const cv::Mat& image)
{
    if (image.u != nullptr && image.u->refcount == 1)
        return image;
    return cv::Mat(image.size(), image.type());
}

namespace {

// result = table[image] row by row for a table of Channels channels, pixel by pixel: the
// library's look-up, in parallel, and in place when result is image.
template <int Channels>
void lookUpRows(const cv::Mat& image, const cv::Mat& table, cv::Mat& result)
{
    forEachRowBand(image.rows, [&image, &table, &result](int firstRow, int endRow) {
        const uchar* const lut = table.ptr<uchar>();
        const int width = image.cols * image.channels() / Channels;
        for (int y = firstRow; y < endRow; ++y) {
            const uchar* in = image.ptr<uchar>(y);
            uchar* out = result.ptr<uchar>(y);
            for (int x = 0; x < width; ++x, in += Channels, out += Channels) {
                uchar values[Channels];
                for (int c = 0; c < Channels; ++c)
                    values[c] = lut[in[c] * Channels + c];
                for (int c = 0; c < Channels; ++c)
                    out[c] = values[c];
            }
        }
    });
}

// The same for a one-channel table, eight values a word.
void lookUpValues(const cv::Mat& image, const cv::Mat& table, cv::Mat& result)
{
    forEachRowBand(image.rows, [&image, &table, &result](int firstRow, int endRow) {
        const uchar* const lut = table.ptr<uchar>();
        const int width = image.cols * image.channels();
        for (int y = firstRow; y < endRow; ++y) {
            const uchar* in = image.ptr<uchar>(y);
            uchar* out = result.ptr<uchar>(y);
            int x = 0;
            for (; x + 8 <= width; x += 8) {
                std::uint64_t values;
                std::memcpy(&values, in + x, sizeof values);
                std::uint64_t looked = 0;
                for (int byte = 0; byte < 8; ++byte)
                    looked |= static_cast<std::uint64_t>(lut[(values >> (8 * byte)) & 255]) << (8 * byte);
                std::memcpy(out + x, &looked, sizeof looked);
            }
            for (; x < width; ++x)
                out[x] = lut[in[x]];
        }
    });
}

} // namespace

void applyTable(cv::Mat& image, const cv::Mat& table)
{
    cv::Mat result = resultFor(image);
    if (image.depth() != CV_8U) {
        cv::LUT(image, table, result);
    } else if (table.channels() == 1) {
        lookUpValues(image, table, result);
    } else if (table.channels() == 4) {
        lookUpRows<4>(image, table, result);
    } else {
        cv::LUT(image, table, result);
    }
    image = result;
}

cv::Mat makeTable(const std::function<uchar(int)>& valueOf)
{
    cv::Mat table(1, 256, CV_8UC1);
    for (int i = 0; i < 256; ++i)
        table.at<uchar>(i) = valueOf(i);
    return table;
}

cv::Mat makeChannelTable(int channels, const std::function<uchar(int)>& colourValue,
                         const std::function<uchar(int)>& greyValue)
{
    if (channels == 1)
        return makeTable(greyValue);
    if (channels == 3)
        return makeTable(colourValue);
    cv::Mat table(1, 256, CV_8UC(channels));
    for (int i = 0; i < 256; ++i) {
        uchar* entry = table.ptr<uchar>(0, i);
        const uchar value = colourValue(i);
        for (int c = 0; c < channels; ++c)
            entry[c] = c < 3 ? value : static_cast<uchar>(i);
    }
    return table;
}

void forEachRowBand(int rows, const std::function<void(int firstRow, int endRow)>& rowsBody)
{
    // A few bands per thread: the rows cost alike, so this balances without much overhead.
    const double bands = 4.0 * cv::getNumThreads();
    cv::parallel_for_(cv::Range(0, rows), [&](const cv::Range& band) { rowsBody(band.start, band.end); }, bands);
}

} // namespace Pmx
