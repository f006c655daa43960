#pragma once

#include <opencv2/core.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

// Image files made byte by byte, for the formats OpenCV cannot write (GIF, DICOM) and for
// headers that claim what no encoder would write.
namespace PmxTest {

void writeBytes(const std::string& file, const std::string& bytes);
// The bytes, then zeros up to `size` that take no room on disk.
void writeSparse(const std::string& file, const std::string& bytes, uint64_t size);

// Little-endian fields appended to out.
void put16(std::string& out, uint16_t value);
void put32(std::string& out, uint32_t value);

// A 3 x 2 GIF89a with a four-colour table (red, green, blue, white) whose index 3 is
// transparent; pixels 0 1 2 / 3 0 1.
extern const std::string transparentGif;

// A GIF89a of width x height whose screen says its colour table has 2^tableBits entries,
// with one data block of LZW codes of the given code size.
std::string gifBytes(uint16_t width, uint16_t height, int tableBits, int codeSize);

// One DICOM data element in explicit-VR little endian.
void putElement(std::string& out, uint16_t group, uint16_t element, const std::string& vr, std::string value);

// A minimal DICOM file (preamble, "DICM", file meta group) of an 8-bit monochrome image; the
// offset of its Rows element's value is kept for the cases that damage it.
std::string dicomBytes(const cv::Mat& grey, size_t* rowsAt = nullptr);

} // namespace PmxTest
