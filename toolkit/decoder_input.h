#pragma once

#include <opencv2/core.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <sys/types.h>

namespace Pmx {

// What the readers that decode without OpenCV's imgcodecs module share.

// The limit of pixels cv::imread reads when OPENCV_IO_MAX_IMAGE_PIXELS is not set; larger
// pictures are left to OpenCV, which refuses them.
constexpr uint64_t kOpenCvMaxPixels = uint64_t(1) << 30;

// Up to `length` bytes of the file open at `fd` from `offset`, read again when a signal
// interrupts: the count read, or -1 on an error.
ssize_t readAt(int fd, void* bytes, size_t length, off_t offset);

// A file read with pread from its start into one fixed buffer, so the descriptor's offset is
// neither used nor moved and no page beyond the buffer is touched.
class DescriptorInput {
public:
    // Few pages to touch (16), and a read of the file costs little against decoding what it
    // brings.
    static constexpr size_t kBufferBytes = 64 * 1024;

    explicit DescriptorInput(int fd) : fd_(fd), buffer_(new unsigned char[kBufferBytes]) {}

    // Reads the next part of the file into the buffer: its size, 0 at the end of the file, -1
    // on an error.
    ssize_t fill();
    unsigned char* buffer() { return buffer_.get(); }

private:
    int fd_;
    off_t offset_ = 0;  // of the next byte to read into the buffer
    std::unique_ptr<unsigned char[]> buffer_;
};

// Runs `decode`, which fills `image`, and empties `image` unless it succeeds; a matrix that
// cannot be made is a failure too.
template <typename Decode>
bool emptyUnlessDecoded(cv::Mat& image, const Decode& decode)
{
    bool decoded = false;
    try {
        decoded = decode();
    } catch (const cv::Exception&) {
        decoded = false;
    }
    if (!decoded)
        image.release();
    return decoded;
}

} // namespace Pmx
