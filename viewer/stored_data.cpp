#include "viewer/stored_data.h"

#include "toolkit/image_box.h"
#include "toolkit/util.h"
#include "viewer/file_safety.h"

namespace Pmx {

namespace {

// Whether OpenCV's writer for a file of this name stores samples of this depth as they are;
// it cuts others down to 8 bits, which keeps nothing of 16-bit data.
bool writerKeeps(const std::string& path, int depth)
{
    const std::string extension = toLowerCase(fileNameExtension(path));
    if (extension == "tif" || extension == "tiff")
        return true;
    if (depth == CV_16U)
        return extension == "png" || extension == "pgm" || extension == "ppm" || extension == "pnm" ||
               extension == "pam" || extension == "jp2";
    return depth == CV_8U;
}

} // namespace

int sampleBits(const cv::Mat& image)
{
    return static_cast<int>(image.elemSize1()) * 8;
}

void StoredData::read(const cv::Mat& stored, const cv::Mat& shown)
{
    fileBits_ = sampleBits(stored);
    if (stored.data == shown.data) {
        stored_.release();
        shown_.release();
        return;
    }
    stored_ = stored;
    shown_ = shown;
}

void StoredData::forget()
{
    stored_.release();
    shown_.release();
    fileBits_ = 0;
}

void StoredData::follow(const cv::Mat& before, const cv::Mat& after,
                        const std::function<cv::Mat(const cv::Mat&)>& turn)
{
    if (!standsBehind(before))
        return;
    stored_ = turn(stored_);
    shown_ = after;
}

void StoredData::settle(const cv::Mat& working)
{
    if (!standsBehind(working)) {
        stored_.release();
        shown_.release();
    }
}

cv::Mat StoredData::toWrite(const cv::Mat& shown, const std::string& path) const
{
    return standsBehind(shown) && writerKeeps(path, stored_.depth()) ? stored_ : shown;
}

void StoredData::wrote(const cv::Mat& written)
{
    fileBits_ = sampleBits(written);
}

bool StoredData::standsBehind(const cv::Mat& shown) const
{
    return !stored_.empty() && sameMatrix(shown, shown_);
}

} // namespace Pmx
