#pragma once

#include <opencv2/core.hpp>

#include <string>
#include <vector>

namespace PmxTest {

// How a JPEG stores its colour: half the chroma in each direction (4:2:0, what cameras and
// OpenCV write), half across (4:2:2), half down (4:4:0), a quarter across (4:1:1) or all of
// it (4:4:4).
enum class Chroma { Subsampled420, Full444, Subsampled422, Subsampled440, Subsampled411 };

// The colour space of the file's components. A BGR image is stored as YCbCr, as RGB (Adobe
// transform 0) or as one grey component; a four-channel image, taken as C, M, Y, K, as CMYK,
// as CMYK inverted as Adobe's programs and ImageMagick write it, or as YCCK.
enum class JpegColour { YCbCr, Rgb, Grey, Cmyk, InvertedCmyk, Ycck };

struct JpegOptions {
    int quality = 92;
    Chroma chroma = Chroma::Subsampled420; // for YCbCr and YCCK
    JpegColour colour = JpegColour::YCbCr;
    bool progressive = false;
    bool arithmetic = false;  // arithmetic instead of Huffman coding
    int restartInterval = 0;  // a restart marker after every so many MCUs when not 0
};

// Writes an 8-bit image (BGR, or C, M, Y, K for the CMYK kinds) with libjpeg's compressor;
// false when the file cannot be written.
bool writeJpeg(const std::string& path, const cv::Mat& image, const JpegOptions& options);

// A baseline BGR JPEG with the given quality and chroma layout (OpenCV's writer has no
// choice of chroma).
bool writeJpeg(const std::string& path, const cv::Mat& bgr, int quality, Chroma chroma);

// A JPEG that claims 16384 x 16384 pixels and a restart marker after every block, in a file
// of 1 TiB that takes no room: after the first blocks the decoder looks for that marker
// through the zeros until the reading's time limit for so many pixels, about half a minute.
// In colour, the picture is larger than the reader sets memory aside for ahead, which on a
// busy machine takes a second that the end would wait for.
void writeEndlessJpeg(const std::string& path);

// The JPEG with a segment of that marker and payload right after its start-of-image marker.
std::string withJpegSegment(std::string jpeg, unsigned char marker, const std::string& payload);

// An EXIF APP1 payload: a little-endian TIFF header and one directory holding only the
// orientation tag.
std::string exifOrientation(int orientation);

// Where each segment before the first scan starts, and where that scan's coded data starts.
struct JpegLayout {
    std::vector<size_t> segments;
    size_t scanData = 0;
};

JpegLayout jpegLayout(const std::string& jpeg);

// A small JPEG whose segments were damaged between the start of image and the first scan, and
// whether libjpeg (so OpenCV) still reads it.
struct DamagedJpeg {
    const char* name;
    std::string bytes;
    bool readable;
};

// Damage libjpeg reads past (stray bytes before a marker, segment lengths too short to hold
// the segment) and damage it refuses (a bad table length, a marker it does not take), each in
// a 1 x 1 JPEG written by OpenCV.
std::vector<DamagedJpeg> jpegsWithDamagedSegments();

} // namespace PmxTest
