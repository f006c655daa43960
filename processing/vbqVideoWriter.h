#pragma once

#include "platform/on_demand.h"

#include <string>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp> // the back ends' names only: the writer itself loads on demand

namespace Pmx {

// One output video: set the fields, open, write every frame in order, then release (or
// let the destructor close the file). Frames of another size are resized to the set size,
// and every frame is brought to 8 bits with 3 channels (1 when colour is off), which is
// what the library writer accepts.
class vbqVideoWriter {
public:
    vbqVideoWriter() = default;
    virtual ~vbqVideoWriter();
    vbqVideoWriter(const vbqVideoWriter&) = delete;
    vbqVideoWriter& operator=(const vbqVideoWriter&) = delete;

    // -1: open already (nothing done); -2: fourcc is not four characters (nothing done);
    // otherwise 1 when the library writer is open after the attempt, 0 when it is not.
    virtual int open();
    virtual void write(const cv::Mat& frame);
    virtual void release();

    Platform::VideoWriter writer;
    int apiPreference = cv::CAP_FFMPEG;
    std::string fileName;
    int width = 640;
    int height = 480;
    double fps = 25.0;
    bool color = true;
    bool chooseCodec = false;
    std::string fourcc = "H264";
};

} // namespace Pmx
