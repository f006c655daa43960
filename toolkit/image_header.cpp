#include "toolkit/image_header.h"

#include "platform/regular_file.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace Pmx {

namespace {

using Header = std::optional<ImageHeader>;

constexpr uint64_t kNoLength = 0xffffffff;

// Random access to the bytes of a file through a window that moves as the reads go on; a
// read outside the file gives zeros, and callers check `has` first.
class Bytes {
public:
    explicit Bytes(const Platform::RegularFile& file) : file_(file) {}

    size_t size() const { return file_.size(); }
    bool has(size_t at, size_t count) const { return at <= size() && count <= size() - at; }

    unsigned u8(size_t at)
    {
        if (at < start_ || at >= start_ + window_.size()) {
            start_ = at - at % kWindow;
            window_ = file_.read(start_, kWindow);
        }
        const size_t i = at - start_;
        return i < window_.size() ? static_cast<unsigned char>(window_[i]) : 0u;
    }
    unsigned u16(size_t at, bool bigEndian)
    {
        return bigEndian ? u8(at) << 8 | u8(at + 1) : u8(at + 1) << 8 | u8(at);
    }
    uint32_t u32(size_t at, bool bigEndian)
    {
        const uint32_t first = u16(at, bigEndian);
        const uint32_t second = u16(at + 2, bigEndian);
        return bigEndian ? first << 16 | second : second << 16 | first;
    }
    std::string text(size_t at, size_t count)
    {
        std::string result;
        for (size_t i = 0; i < count && has(at + i, 1); ++i)
            result.push_back(static_cast<char>(u8(at + i)));
        return result;
    }
    bool startsWith(size_t at, const std::string& expected) { return text(at, expected.size()) == expected; }

private:
    static constexpr size_t kWindow = 1 << 16;
    const Platform::RegularFile& file_;
    size_t start_ = 0;
    std::string window_;
};

Header header(uint64_t width, uint64_t height, int channels, int sampleBytes)
{
    if (width == 0 || height == 0)
        return {};
    return ImageHeader{width, height, channels, sampleBytes};
}

// ---- JPEG: the markers up to the first scan, walked as libjpeg walks them ----------------

// The file as libjpeg's stdio source hands it over: past its end come end-of-image markers,
// however far a segment's length reaches.
class JpegStream {
public:
    explicit JpegStream(Bytes& in) : in_(in) {}

    unsigned u8(size_t at) { return at < in_.size() ? in_.u8(at) : (at - in_.size()) % 2 == 0 ? 0xffu : 0xd9u; }
    unsigned u16(size_t at) { return u8(at) << 8 | u8(at + 1); }

    // The code of the next marker from `at`, which is moved past it: other bytes, fill bytes
    // and stuffed zeros before it are passed over, as libjpeg passes them with a warning.
    unsigned nextMarker(size_t& at)
    {
        for (;;) {
            while (u8(at++) != 0xff) {
            }
            unsigned code;
            do
                code = u8(at++);
            while (code == 0xff);
            if (code != 0)
                return code;
        }
    }

private:
    Bytes& in_;
};

// The frame header libjpeg takes (a baseline, extended or progressive frame, Huffman or
// arithmetic coded) of `length` bytes at `at`, checked as libjpeg checks it before the first
// scan.
Header jpegFrame(JpegStream& in, size_t at, size_t length)
{
    // libjpeg's limits, and the one sample precision it is built for.
    constexpr uint64_t kMaxSide = 65500;
    constexpr unsigned kMaxComponents = 10;
    constexpr unsigned kMaxSampling = 4;
    const unsigned precision = in.u8(at + 2);
    const uint64_t height = in.u16(at + 3);
    const uint64_t width = in.u16(at + 5);
    const unsigned components = in.u8(at + 7);
    if (precision != 8 || width > kMaxSide || height > kMaxSide || components == 0 || components > kMaxComponents ||
        length != 8 + 3 * size_t{components})
        return {};
    for (unsigned i = 0; i < components; ++i) {
        const unsigned sampling = in.u8(at + 9 + 3 * size_t{i});
        const unsigned across = sampling >> 4;
        const unsigned down = sampling & 15;
        if (across < 1 || across > kMaxSampling || down < 1 || down > kMaxSampling)
            return {};
    }
    return header(width, height, components == 1 ? 1 : 3, 1);
}

// What libjpeg does with a marker it meets before the first scan.
enum class JpegSegment {
    Bare,            // a restart or temporary marker: no segment
    Frame,           // a frame of a kind it decodes
    Skipped,         // application data, a comment, a line count
    Tables,          // Huffman, arithmetic or quantisation tables
    RestartInterval,
    Refused          // another start of image, the end, a frame of another kind, a reserved code
};

JpegSegment jpegSegment(unsigned marker)
{
    if ((marker >= 0xd0 && marker <= 0xd7) || marker == 0x01)
        return JpegSegment::Bare;
    if (marker >= 0xe0 && marker <= 0xef)
        return JpegSegment::Skipped;
    switch (marker) {
    case 0xc0: case 0xc1: case 0xc2: case 0xc9: case 0xca: return JpegSegment::Frame;
    case 0xdc: case 0xfe: return JpegSegment::Skipped;
    case 0xc4: case 0xcc: case 0xdb: return JpegSegment::Tables;
    case 0xdd: return JpegSegment::RestartInterval;
    default: return JpegSegment::Refused;
    }
}

// The frame's header, once a scan follows it. A skipped segment takes its length but at
// least the two bytes of that length; what tables hold is not looked into (libjpeg may still
// refuse it).
Header jpegHeader(Bytes& bytes)
{
    JpegStream in(bytes);
    Header frame;
    size_t at = 2;
    for (;;) {
        const unsigned marker = in.nextMarker(at);
        if (marker == 0xda)
            return frame;
        const size_t length = in.u16(at);
        switch (jpegSegment(marker)) {
        case JpegSegment::Bare:
            break;
        case JpegSegment::Frame:
            if (frame)
                return {}; // libjpeg takes one frame only
            frame = jpegFrame(in, at, length);
            if (!frame)
                return {};
            at += length;
            break;
        case JpegSegment::Skipped:
            at += std::max<size_t>(length, 2);
            break;
        case JpegSegment::Tables:
            if (length < 2)
                return {};
            at += length;
            break;
        case JpegSegment::RestartInterval:
            if (length != 4)
                return {};
            at += length;
            break;
        case JpegSegment::Refused:
            return {};
        }
    }
}

// ---- PNG: the image header chunk --------------------------------------------------------

Header pngHeader(Bytes& in)
{
    if (!in.has(8, 18) || !in.startsWith(12, "IHDR"))
        return {};
    const unsigned depth = in.u8(24);
    const unsigned colour = in.u8(25);
    if ((depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 16) || colour > 6 || colour == 1 || colour == 5)
        return {};
    // Grey, colour, and four channels for a palette (it may carry transparency) or alpha.
    const int channels = colour == 0 ? 1 : colour == 2 ? 3 : 4;
    return header(in.u32(16, true), in.u32(20, true), channels, depth == 16 ? 2 : 1);
}

// ---- BMP/DIB: the core (12 bytes) or info (40 bytes and more) header ---------------------

Header bmpHeader(Bytes& in)
{
    if (!in.has(14, 16))
        return {};
    const uint32_t headerSize = in.u32(14, false);
    uint64_t width = 0;
    uint64_t height = 0;
    unsigned bits = 0;
    if (headerSize == 12) {
        width = in.u16(18, false);
        height = in.u16(20, false);
        bits = in.u16(24, false);
    } else if (headerSize >= 40) {
        const auto signedWidth = static_cast<int32_t>(in.u32(18, false));
        const auto signedHeight = static_cast<int32_t>(in.u32(22, false)); // negative: top-down rows
        if (signedWidth <= 0 || signedHeight == INT32_MIN)
            return {};
        width = static_cast<uint64_t>(signedWidth);
        height = static_cast<uint64_t>(signedHeight < 0 ? -signedHeight : signedHeight);
        bits = in.u16(28, false);
    } else {
        return {};
    }
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return {};
    return header(width, height, bits == 32 ? 4 : 3, 1);
}

// ---- TIFF: the first image directory ----------------------------------------------------

Header tiffHeader(Bytes& in)
{
    const bool big = in.u8(0) == 'M';
    const size_t directory = in.u32(4, big);
    if (!in.has(directory, 2))
        return {};
    const unsigned entries = in.u16(directory, big);
    if (!in.has(directory + 2, entries * size_t{12}))
        return {};
    uint64_t width = 0;
    uint64_t height = 0;
    unsigned samples = 1;
    unsigned bits = 1;
    for (unsigned i = 0; i < entries; ++i) {
        const size_t entry = directory + 2 + i * size_t{12};
        const unsigned tag = in.u16(entry, big);
        const unsigned type = in.u16(entry + 2, big);
        const uint32_t count = in.u32(entry + 4, big);
        // A short or long value held in the entry itself.
        const uint32_t value = type == 3 ? in.u16(entry + 8, big) : in.u32(entry + 8, big);
        if (tag == 256)
            width = value;
        else if (tag == 257)
            height = value;
        else if (tag == 277)
            samples = value;
        else if (tag == 258) {
            // One value per sample, held elsewhere when they do not fit in the entry.
            const size_t at = type == 3 && count <= 2 ? entry + 8 : in.u32(entry + 8, big);
            bits = type == 3 && in.has(at, 2) ? in.u16(at, big) : 0;
        }
    }
    if (samples == 0 || bits == 0 || bits > 64)
        return {};
    // Samples of 8, 16, 32 and 64 bits are read as they are; any other kind becomes 8-bit RGBA.
    if (bits != 8 && bits != 16 && bits != 32 && bits != 64)
        return header(width, height, 4, 1);
    return header(width, height, samples < 4 ? static_cast<int>(samples) : 4, static_cast<int>(bits / 8));
}

// ---- PBM/PGM/PPM: the text header -------------------------------------------------------

// The next number of the header after blanks and comments; false when there is none.
bool headerNumber(Bytes& in, size_t& at, uint64_t& number)
{
    for (;;) {
        if (!in.has(at, 1))
            return false;
        const unsigned c = in.u8(at);
        if (c == '#') {
            while (in.has(at, 1) && in.u8(at) != '\n' && in.u8(at) != '\r')
                ++at;
        } else if (c == ' ' || (c >= '\t' && c <= '\r')) {
            ++at;
        } else {
            break;
        }
    }
    number = 0;
    size_t digits = 0;
    for (; in.has(at, 1) && in.u8(at) >= '0' && in.u8(at) <= '9'; ++at) {
        if (++digits > 10)
            return false;
        number = number * 10 + (in.u8(at) - '0');
    }
    return digits > 0 && number <= 0xffffffff;
}

Header portableHeader(Bytes& in)
{
    const unsigned kind = in.u8(1) - '0';
    size_t at = 2;
    uint64_t width = 0;
    uint64_t height = 0;
    uint64_t maximum = 1;
    if (!headerNumber(in, at, width) || !headerNumber(in, at, height))
        return {};
    const bool bilevel = kind == 1 || kind == 4;
    if (!bilevel && (!headerNumber(in, at, maximum) || maximum == 0 || maximum > 65535))
        return {};
    return header(width, height, kind == 3 || kind == 6 ? 3 : 1, maximum > 255 ? 2 : 1);
}

// ---- Sun raster ---------------------------------------------------------------------------

Header sunRasterHeader(Bytes& in)
{
    if (!in.has(0, 32))
        return {};
    const uint32_t depth = in.u32(12, true);
    if (depth != 1 && depth != 8 && depth != 24 && depth != 32)
        return {};
    return header(in.u32(4, true), in.u32(8, true), 3, 1);
}

// ---- WebP: the first chunk, lossy, lossless or extended ---------------------------------

Header webpHeader(Bytes& in)
{
    if (!in.has(12, 18))
        return {};
    if (in.startsWith(12, "VP8 ") && in.u8(23) == 0x9d && in.u8(24) == 0x01 && in.u8(25) == 0x2a)
        return header(in.u16(26, false) & 0x3fff, in.u16(28, false) & 0x3fff, 4, 1);
    if (in.startsWith(12, "VP8L") && in.u8(20) == 0x2f) {
        const uint32_t bits = in.u32(21, false);
        return header((bits & 0x3fff) + 1, (bits >> 14 & 0x3fff) + 1, 4, 1);
    }
    if (in.startsWith(12, "VP8X")) {
        const uint64_t width = in.u16(24, false) | uint64_t{in.u8(26)} << 16;
        const uint64_t height = in.u16(27, false) | uint64_t{in.u8(29)} << 16;
        return header(width + 1, height + 1, 4, 1);
    }
    return {};
}

// ---- JPEG 2000: the size segment of the code stream, bare or in a JP2 box ---------------

Header codestreamHeader(Bytes& in, size_t at)
{
    if (!in.has(at, 42) || in.u16(at, true) != 0xff4f || in.u16(at + 2, true) != 0xff51)
        return {};
    const uint32_t right = in.u32(at + 8, true);
    const uint32_t bottom = in.u32(at + 12, true);
    const uint32_t left = in.u32(at + 16, true);
    const uint32_t top = in.u32(at + 20, true);
    const unsigned components = in.u16(at + 40, true);
    if (right <= left || bottom <= top || components == 0 || components > 4 || !in.has(at + 42, components * size_t{3}))
        return {};
    int sampleBytes = 1;
    for (unsigned c = 0; c < components; ++c)
        if ((in.u8(at + 42 + c * 3) & 0x7f) + 1 > 8)
            sampleBytes = 2;
    return header(right - left, bottom - top, static_cast<int>(components), sampleBytes);
}

Header jp2Header(Bytes& in)
{
    size_t at = 0;
    while (in.has(at, 8)) {
        uint64_t length = in.u32(at, true);
        size_t content = at + 8;
        if (length == 1) { // a 64-bit length follows the type
            if (!in.has(at, 16) || in.u32(at + 8, true) != 0)
                return {};
            length = in.u32(at + 12, true);
            content = at + 16;
        } else if (length == 0) { // to the end of the file
            length = in.size() - at;
        }
        if (in.startsWith(at + 4, "jp2c"))
            return codestreamHeader(in, content);
        if (length < content - at || !in.has(at, length))
            return {};
        at += length;
    }
    return {};
}

// ---- DICOM: every element walked, the image's attributes read ----------------------------

class DicomWalk {
public:
    explicit DicomWalk(Bytes& in) : in_(in) {}

    Header read()
    {
        // The file meta group, always explicit little endian, says how the rest is written.
        size_t at = 132;
        std::string syntax;
        while (in_.has(at, 8) && in_.u16(at, false) == 0x0002) {
            Element e;
            if (!element(at, e) || e.length == kNoLength)
                return {};
            if (e.tag == 0x00020010)
                syntax = in_.text(e.value, std::min<uint64_t>(e.length, 64));
            at = e.value + e.length;
        }
        while (!syntax.empty() && (syntax.back() == '\0' || syntax.back() == ' '))
            syntax.pop_back();
        if (syntax == "1.2.840.10008.1.2.1.99")
            return {}; // deflated: the elements cannot be walked
        explicit_ = syntax != "1.2.840.10008.1.2";
        bigEndian_ = syntax == "1.2.840.10008.1.2.2";
        if (!elements(at, in_.size(), 0, true) || !pixelData_ || samples_ == 0 || samples_ > 4 || bits_ == 0 || bits_ > 64)
            return {};
        return header(columns_, rows_, static_cast<int>(samples_), static_cast<int>((bits_ + 7) / 8));
    }

private:
    struct Element {
        uint32_t tag = 0;
        std::string vr;
        uint64_t length = 0;
        size_t value = 0;
    };

    static constexpr int kMaxDepth = 16;

    bool element(size_t at, Element& e)
    {
        if (!in_.has(at, 8))
            return false;
        e.tag = in_.u16(at, bigEndian_) << 16 | in_.u16(at + 2, bigEndian_);
        const bool item = e.tag >> 16 == 0xfffe;
        if (item || !explicit_) {
            e.vr.clear();
            e.length = in_.u32(at + 4, bigEndian_);
            e.value = at + 8;
            return true;
        }
        e.vr = in_.text(at + 4, 2);
        static const std::string longForms[] = {"OB", "OD", "OF", "OL", "OV", "OW", "SQ", "SV", "UC", "UN", "UR", "UT", "UV"};
        for (const auto& form : longForms) {
            if (e.vr == form) {
                e.length = in_.u32(at + 8, bigEndian_);
                e.value = at + 12;
                return in_.has(at, 12);
            }
        }
        e.length = in_.u16(at + 6, bigEndian_);
        e.value = at + 8;
        return e.vr.size() == 2 && e.vr[0] >= 'A' && e.vr[0] <= 'Z' && e.vr[1] >= 'A' && e.vr[1] <= 'Z';
    }

    // The elements from at up to end, or up to the item's end mark inside an item of
    // undefined length; top-level image attributes are kept.
    bool elements(size_t& at, size_t end, int depth, bool topLevel, bool untilItemEnd = false)
    {
        while (at < end) {
            Element e;
            if (!element(at, e))
                return false;
            at = e.value;
            if (e.tag == 0xfffee00d)
                return untilItemEnd && e.length == 0;
            if (e.tag >> 16 == 0xfffe)
                return false;
            if (e.length == kNoLength) {
                if (!undefinedLength(at, end, depth, e.tag == 0x7fe00010))
                    return false;
                continue;
            }
            if (e.length > end - at)
                return false;
            if (e.vr == "SQ") {
                size_t inside = at;
                if (!items(inside, at + e.length, depth))
                    return false;
            }
            if (topLevel)
                keep(e);
            at += e.length;
        }
        return !untilItemEnd && at == end;
    }

    // A sequence, or encapsulated pixel data, whose end is marked.
    bool undefinedLength(size_t& at, size_t end, int depth, bool pixels)
    {
        pixelData_ = pixelData_ || pixels;
        Element e;
        while (element(at, e) && e.tag == 0xfffee000 && depth < kMaxDepth) {
            at = e.value;
            if (e.length == kNoLength && !pixels) {
                if (!elements(at, end, depth + 1, false, true))
                    return false;
            } else if (e.length > end - at) {
                return false;
            } else {
                at += e.length;
            }
        }
        at = e.value;
        return e.tag == 0xfffee0dd && e.length == 0 && at <= end;
    }

    // The items of a sequence of known length.
    bool items(size_t& at, size_t end, int depth)
    {
        while (at < end && depth < kMaxDepth) {
            Element e;
            if (!element(at, e) || e.tag != 0xfffee000)
                return false;
            at = e.value;
            const bool known = e.length != kNoLength;
            if (known && e.length > end - at)
                return false;
            size_t inside = at;
            if (!elements(inside, known ? at + e.length : end, depth + 1, false, !known))
                return false;
            at = known ? at + e.length : inside;
        }
        return at == end;
    }

    void keep(const Element& e)
    {
        const unsigned number = e.length == 2 ? in_.u16(e.value, bigEndian_) : 0;
        switch (e.tag) {
        case 0x00280002: samples_ = number; break;
        case 0x00280010: rows_ = number; break;
        case 0x00280011: columns_ = number; break;
        case 0x00280100: bits_ = number; break;
        case 0x7fe00010: pixelData_ = true; break;
        default: break;
        }
    }

    Bytes& in_;
    bool explicit_ = true;
    bool bigEndian_ = false;
    unsigned samples_ = 1;
    unsigned rows_ = 0;
    unsigned columns_ = 0;
    unsigned bits_ = 0;
    bool pixelData_ = false;
};

// ---- GIF: everything FLTK 1.3 reads of the first picture --------------------------------

// The size of a colour table from the flags that announce it.
size_t colourTableBytes(unsigned flags)
{
    return (flags & 0x80) ? size_t{3} << ((flags & 7) + 1) : 0;
}

// Skips data sub-blocks up to their empty end block; false when the file ends first.
bool skipSubBlocks(Bytes& in, size_t& at)
{
    while (in.has(at, 1)) {
        const unsigned length = in.u8(at++);
        if (length == 0)
            return true;
        at += length;
    }
    return false;
}

// FLTK 1.3 takes the end of the file for 0xff bytes and loops for ever on a file that ends
// too soon; it sizes its colour table from the screen's flags, and its decoder overflows its
// stack when the code size exceeds that table.
Header gifHeader(Bytes& in)
{
    if (!in.has(0, 13) || !in.startsWith(0, "GIF"))
        return {};
    const unsigned tableBits = (in.u8(10) & 7) + 1;
    size_t at = 13 + colourTableBytes(in.u8(10));
    for (;;) {
        if (!in.has(at, 1))
            return {};
        const unsigned code = in.u8(at++);
        if (code == 0x2c)
            break;
        if (code == 0x3b)
            return {};
        if (code == 0x21 && (++at > in.size() || !skipSubBlocks(in, at)))
            return {};
    }
    if (!in.has(at, 9))
        return {};
    const uint64_t width = in.u16(at + 4, false);
    const uint64_t height = in.u16(at + 6, false);
    at += 9 + colourTableBytes(in.u8(at + 8));
    if (!in.has(at, 1))
        return {};
    const unsigned codeSize = in.u8(at++);
    if (codeSize < 2 || codeSize > 8 || codeSize > std::max(2u, tableBits) || !skipSubBlocks(in, at))
        return {};
    return header(width, height, 4, 1);
}

} // namespace

std::optional<ImageHeader> readImageHeader(const Platform::RegularFile& file, bool asGif)
{
    Bytes in(file);
    if (asGif)
        return gifHeader(in);
    const std::string start = in.text(0, 12);
    const auto startsWith = [&start](const std::string& signature) { return start.compare(0, signature.size(), signature) == 0; };
    if (startsWith("\xff\xd8\xff")) {
        Header jpeg = jpegHeader(in);
        if (jpeg)
            jpeg->jpeg = true;
        return jpeg;
    }
    if (startsWith("\x89PNG\r\n\x1a\n")) {
        Header png = pngHeader(in);
        if (png)
            png->png = true;
        return png;
    }
    if (startsWith("BM"))
        return bmpHeader(in);
    if (startsWith(std::string("II*\0", 4)) || startsWith(std::string("MM\0*", 4)))
        return tiffHeader(in);
    if (start.size() >= 3 && start[0] == 'P' && start[1] >= '1' && start[1] <= '6' && std::isspace(static_cast<unsigned char>(start[2])))
        return portableHeader(in);
    if (startsWith("\x59\xa6\x6a\x95"))
        return sunRasterHeader(in);
    if (startsWith("RIFF") && in.startsWith(8, "WEBP"))
        return webpHeader(in);
    if (startsWith("\xff\x4f\xff\x51"))
        return codestreamHeader(in, 0);
    if (startsWith(std::string("\0\0\0\x0cjP  \r\n\x87\n", 12)))
        return jp2Header(in);
    if (in.startsWith(128, "DICM"))
        return DicomWalk(in).read();
    return {};
}

} // namespace Pmx
