#include "processing/pixel_pass.h"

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

void applyTable(cv::Mat& image, const cv::Mat& table)
{
    cv::Mat result = resultFor(image);
    cv::LUT(image, table, result);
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
    cv::parallel_for_(cv::Range(0, rows), [&](const cv::Range& band) { rowsBody(band.start, band.end); });
}

} // namespace Pmx
