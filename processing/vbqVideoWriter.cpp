/*
 * Writes frames to one video file through the platform writer. open picks the codec, either
 * letting the back end choose or building it from the four characters of fourcc. write converts
 * each frame with toWriterFormat to 8 bits with the channel count that color calls for, then
 * resizes it to width by height when its size differs. release closes the file and the destructor
 * calls it, so a second close does nothing.
 */
#include "processing/vbqVideoWriter.h"

#include "processing/image_utils.h"
#include "toolkit/image_box.h"

#include <opencv2/imgproc.hpp>

namespace Pmx {

namespace {

// The library writer silently drops frames that are not 8-bit with the channel count it
// was opened for, so every frame is brought to that form first.
cv::Mat toWriterFormat(const cv::Mat& frame, bool color)
{
    cv::Mat eight = frame;
    switch (frame.depth()) {
    case CV_8U:
        break;
    case CV_16U:
    case CV_16S:
        eight = stretchTo8Bit(frame);
        break;
    case CV_32F:
    case CV_64F:
        // Floats are taken as 0 to 1: 0.2 becomes 51, and values outside that range saturate to 0
        // or 255.
        frame.convertTo(eight, CV_8U, 255.0);
        break;
    default:
        frame.convertTo(eight, CV_8U);
        break;
    }

    if (eight.channels() == 2) {
        // Grey with alpha: the grey plane is the picture.
        cv::Mat grey;
        cv::extractChannel(eight, grey, 0);
        eight = grey;
    }
    const int channels = eight.channels();
    // Stays -1 when the channels already match, and the frame is returned without a conversion.
    int code = -1;
    if (color && channels == 1)
        code = cv::COLOR_GRAY2BGR;
    else if (color && channels == 4)
        code = cv::COLOR_BGRA2BGR;
    else if (!color && channels == 3)
        code = cv::COLOR_BGR2GRAY;
    else if (!color && channels == 4)
        code = cv::COLOR_BGRA2GRAY;
    if (code < 0)
        return eight;
    cv::Mat result;
    cv::cvtColor(eight, result, code);
    return result;
}

} // namespace

vbqVideoWriter::~vbqVideoWriter()
{
    release();
}

int vbqVideoWriter::open()
{
    if (writer.isOpened())
        return -1;
    const cv::Size size(width, height);
    if (chooseCodec) {
        // Passes -1 as the codec so the back end chooses one; fourcc is not read.
        writer.open(fileName, apiPreference, -1, fps, size, color);
    } else {
        if (fourcc.size() != 4)
            return -2;
        const int code = Platform::VideoWriter::fourcc(fourcc[0], fourcc[1], fourcc[2], fourcc[3]);
        writer.open(fileName, apiPreference, code, fps, size, color);
    }
    return writer.isOpened() ? 1 : 0;
}

void vbqVideoWriter::write(const cv::Mat& frame)
{
    // Frames are dropped while either set dimension is not positive.
    if (frame.empty() || width <= 0 || height <= 0)
        return;
    const cv::Mat converted = toWriterFormat(frame, color);
    if (converted.cols == width && converted.rows == height) {
        writer.write(converted);
        return;
    }
    writer.write(resizedImage(converted, cv::Size(width, height)));
}

void vbqVideoWriter::release()
{
    if (writer.isOpened())
        writer.release();
}

} // namespace Pmx
