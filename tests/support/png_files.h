#pragma once

#include <opencv2/core.hpp>

#include <string>
#include <vector>

namespace PmxTest {

// The colour type of a PNG file: what each pixel stores.
enum class PngColour { Grey, GreyAlpha, Rgb, Rgba, Palette };

struct PngOptions {
    PngColour colour = PngColour::Rgb;
    int bitDepth = 8;          // 1, 2, 4, 8 or 16, as the colour type allows
    bool interlaced = false;   // Adam7
    // A tRNS chunk: for grey the first value, for RGB the first three (R, G, B), is the
    // transparent colour; for a palette, the alpha of its first entries.
    std::vector<int> transparency;
    std::vector<cv::Vec3b> palette;  // R, G, B entries
    double gamma = 0;          // a gAMA chunk when not 0
    int significantBits = 0;   // an sBIT chunk giving every channel that many when not 0
};

// Writes the samples as the file stores them with libpng's writer: a CV_8U (bit depths up to
// 8, values below 2^depth) or CV_16U matrix with the colour type's channels in its order (R,
// G, B, alpha; a palette index for Palette). False when the file cannot be written.
bool writePng(const std::string& path, const cv::Mat& samples, const PngOptions& options);

// A file's chunks as they stand in it.
struct PngChunk {
    size_t offset;  // of its length field
    std::string type;
    size_t length;  // of its data
};
std::vector<PngChunk> pngChunks(const std::string& file);

// The bytes of a chunk with that type and data, its CRC computed.
std::string pngChunk(const std::string& type, const std::string& data);

// A 16-bit grey PNG of noise that is slow to read and quick to write: its rows are made as
// they are written, never a whole image, and only Huffman-coded, so the decoder takes every
// byte as a literal and the reader then turns 16 bits into 8. At 11000 x 9000 it is written
// in a few seconds and read in several. False when the file cannot be written.
bool writeSlowPng(const std::string& path, int width, int height);

} // namespace PmxTest
