#pragma once

#include <opencv2/core.hpp>

#include <functional>
#include <string>
#include <vector>

// Checks shared by the tests of the readers that decode without OpenCV's imgcodecs module.
namespace PmxTest {

// Decodes the file open at the descriptor into the matrix, as the viewer's child calls it.
using DescriptorDecoder = std::function<bool(int fd, cv::Mat& image)>;

struct Decoded {
    bool ok = false;
    cv::Mat image;
};

// The decoder's result for a file, and a test failure unless it replaced or emptied the
// matrix it was given and printed nothing.
Decoded decodeFile(const std::string& path, const DescriptorDecoder& decoder);

// A test failure unless the decoder gives `expected` (what OpenCV read), or nothing where it
// is empty; both must have read the file when `mustRead` is set.
void expectDecodedAs(const std::string& path, const DescriptorDecoder& decoder, const cv::Mat& expected,
                     bool mustRead = true);

// A file a decoder must refuse; OpenCV reads it only when it is a picture of another kind.
struct RefusedFile {
    const char* name;
    std::string bytes;
    bool otherKind = false;
};

// Writes each file as `path` in turn: a test failure unless the decoder refuses it and
// cv::imread(IMREAD_UNCHANGED) reads exactly the pictures of another kind.
void expectRefused(const std::string& path, const std::vector<RefusedFile>& files, const DescriptorDecoder& decoder);

// A test failure unless the decoder reads the file from a descriptor whose offset was moved
// away from the start, gives `expected` and leaves the offset where it was.
void expectOffsetUntouched(const std::string& path, const DescriptorDecoder& decoder, const cv::Mat& expected);

// A test failure unless the decoder refuses a pipe holding `start` (the start of a file it
// would take) and a descriptor that is not open, leaving the matrix empty.
void expectUnreadableRefused(const DescriptorDecoder& decoder, const std::string& start);

} // namespace PmxTest
