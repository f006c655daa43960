#pragma once

#include <opencv2/core.hpp>
#include <string>
#include <vector>

namespace Pmx {

// Pictures of more pixels than this are refused before anything is decoded.
constexpr uint64_t kMaxImagePixels = uint64_t{1} << 28;

// An image read from a file, or why there is none.
struct ImageReadResult {
    cv::Mat image;       // as stored: all channels, the stored depth; empty on failure
    std::string failure; // a short reason for the user when image is empty
};

// Reads an image file safely, whatever its content: every reader of image files in the
// program goes through here. A file named .gif is read by FLTK's GIF reader, any other by
// OpenCV's readers, chosen by the file's content. Only regular files are read; the header
// is checked before any decoding, and a picture of more than kMaxImagePixels pixels, or
// whose copies would not fit in memory, is refused. The decoders run in a child process
// with a time and a memory limit and send the pixels back; a child that crashes, runs out of
// its limits or answers nonsense means the file cannot be read.
// The failures:
//   "the file cannot be opened"
//   "not a regular file"
//   "the file is damaged or not a picture"
//   "the picture is too large (W x H)"
//   "reading the file took too long"
//   "reading the file needed too much memory"
//   "no process could be started to read the file"
ImageReadResult readImageFile(const std::string& path);

// Makes the process the reading children are copies of. Called first thing in main, while the
// program is small and has one thread; otherwise the first read does it.
void startImageReader();

// Starts reading the file in the background, so that a later readImageFile of the same path
// finds the image ready when the file has not changed meanwhile. Two files are read ahead at
// a time: a third replaces the older, waiting for it when it is still being read.
void readAhead(const std::string& path);

// Reads ahead the files that follow files[current] in a job that reads them in turn.
void readAheadAfter(const std::vector<std::string>& files, size_t current);

} // namespace Pmx
