/*
 * Keeps a file's samples beside the picture shown from them, and chooses what a write should save.
 * read keeps both matrices, follow turns the kept data with a turned picture, settle drops it once
 * edits start elsewhere, and toWrite uses it only while it still stands behind the shown matrix.
 */
#include "viewer/stored_data.h"

#include "processing/image_utils.h"
#include "toolkit/image_box.h"

namespace Pmx {

int sampleBits(const cv::Mat& image)
{
    // elemSize1 is bytes per channel, so CV_16UC3 gives 2 * 8 = 16.
    return static_cast<int>(image.elemSize1()) * 8;
}

void StoredData::read(const cv::Mat& stored, const cv::Mat& shown)
{
    fileBits_ = sampleBits(stored);
    // A picture sharing the file's pixels needs no separate data, but fileBits still records the
    // depth.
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
    // Reached only when data stands behind `before`, so `turn` never gets an empty matrix.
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
    return standsBehind(shown) && writerKeepsDepth(path, stored_.depth()) ? stored_ : shown;
}

void StoredData::wrote(const cv::Mat& written)
{
    fileBits_ = sampleBits(written);
}

bool StoredData::standsBehind(const cv::Mat& shown) const
{
    // An empty stored_ means nothing is kept, so it stands behind no picture.
    return !stored_.empty() && sameMatrix(shown, shown_);
}

} // namespace Pmx
