#pragma once

#include <cstdint>
#include <optional>

namespace Pmx {

namespace Platform {
class RegularFile;
}

// What a picture file's header says about the image the reader will decode from it: its
// size, and at most how many channels and bytes per channel it will have.
struct ImageHeader {
    uint64_t width = 0;
    uint64_t height = 0;
    int channels = 0;
    int sampleBytes = 0;
    // JPEGs and PNGs are decoded without OpenCV's codecs; a JPEG can also be decoded at a
    // fraction of its size.
    bool jpeg = false;
    bool png = false;

    uint64_t pixels() const { return width * height; }
    uint64_t decodedBytes() const { return pixels() * static_cast<uint64_t>(channels * sampleBytes); }
};

// The header of a JPEG, JPEG 2000, PNG, BMP/DIB, TIFF, PBM/PGM/PPM, Sun raster, WebP or
// DICOM file, told by its content as OpenCV tells it, or of a GIF when asGif is set (FLTK
// reads files named .gif). Nothing when the file is none of these or its header is damaged.
// A JPEG's segments are walked up to the first scan as libjpeg walks them, so that only what
// libjpeg refuses there is refused. A GIF must also hold, before the file ends, all that FLTK
// reads of its first picture, and every element of a DICOM file must lie inside the file:
// their readers loop for ever or take all memory otherwise. Only the bytes these checks need
// are read.
std::optional<ImageHeader> readImageHeader(const Platform::RegularFile& file, bool asGif);

} // namespace Pmx
