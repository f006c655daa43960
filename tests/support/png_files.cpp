/*
 * Builds PNG files for reader tests in two ways: writePng hands an OpenCV matrix of raw samples to
 * libpng along with optional palette, transparency, gamma and significant-bit chunks, while
 * pngChunk and writeSlowPng assemble bytes by hand with zlib, the latter streaming noise rows
 * straight into IDAT chunks. pngChunks walks a file's bytes back into chunk offsets, types and
 * lengths so tests can find or alter them. The anonymous helpers turn PngOptions into libpng calls
 * and run before png_write_info.
 */
#include "support/png_files.h"

#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

namespace PmxTest {

namespace {

int colourType(PngColour colour)
{
    switch (colour) {
    case PngColour::Grey: return PNG_COLOR_TYPE_GRAY;
    case PngColour::GreyAlpha: return PNG_COLOR_TYPE_GRAY_ALPHA;
    case PngColour::Rgb: return PNG_COLOR_TYPE_RGB;
    case PngColour::Rgba: return PNG_COLOR_TYPE_RGB_ALPHA;
    case PngColour::Palette: return PNG_COLOR_TYPE_PALETTE;
    }
    // Reached only for a value outside the enumerators; it falls back to RGB.
    return PNG_COLOR_TYPE_RGB;
}

void setTransparency(png_structp png, png_infop info, const PngOptions& options)
{
    if (options.transparency.empty())
        return;
    // A palette's tRNS holds one alpha per leading palette entry, so the values are narrowed to
    // bytes in order.
    if (options.colour == PngColour::Palette) {
        std::vector<png_byte> alphas(options.transparency.begin(), options.transparency.end());
        png_set_tRNS(png, info, alphas.data(), static_cast<int>(alphas.size()), nullptr);
        return;
    }
    png_color_16 colour{};
    // Grey reads one value and every other type three, so {255, 0, 0} with Rgb makes pure red the
    // transparent colour; .at throws std::out_of_range when too few are given.
    const auto value = [&](size_t i) { return static_cast<png_uint_16>(options.transparency.at(i)); };
    if (options.colour == PngColour::Grey) {
        colour.gray = value(0);
    } else {
        colour.red = value(0);
        colour.green = value(1);
        colour.blue = value(2);
    }
    png_set_tRNS(png, info, nullptr, 0, &colour);
}

void setChunks(png_structp png, png_infop info, const PngOptions& options)
{
    // The palette is set first because a palette's tRNS refers to its entries.
    if (options.colour == PngColour::Palette) {
        std::vector<png_color> entries;
        for (const cv::Vec3b& rgb : options.palette)
            entries.push_back({rgb[0], rgb[1], rgb[2]});
        png_set_PLTE(png, info, entries.data(), static_cast<int>(entries.size()));
    }
    setTransparency(png, info, options);
    if (options.gamma != 0)
        png_set_gAMA(png, info, options.gamma);
    if (options.significantBits != 0) {
        const auto bits = static_cast<png_byte>(options.significantBits);
        // All five png_color_8 fields get the same count.
        png_color_8 significant{bits, bits, bits, bits, bits};
        png_set_sBIT(png, info, &significant);
    }
}

} // namespace

bool writePng(const std::string& path, const cv::Mat& samples, const PngOptions& options)
{
    const std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
    // The unique_ptr closes the file on every return, including after libpng fails.
    if (!file || samples.empty())
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // libpng reports errors by jumping back to this setjmp with a nonzero result, which frees its
    // structures and returns false.
    if (!info || setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file.get());
    png_set_IHDR(png, info, static_cast<png_uint_32>(samples.cols), static_cast<png_uint_32>(samples.rows),
                 options.bitDepth, colourType(options.colour),
                 options.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // Chunks are set before png_write_info, which writes them all ahead of the image data.
    setChunks(png, info, options);
    png_write_info(png, info);
    // Below 8 bits each matrix byte holds one sample; packing squeezes them into the bits a row
    // stores, such as eight 1-bit samples per byte.
    if (options.bitDepth < 8)
        png_set_packing(png);
    // png_set_swap swaps the two bytes of each 16-bit sample as it is written, turning the
    // low-byte-first memory of CV_16U on common hosts into PNG's high byte first.
    if (options.bitDepth == 16)
        png_set_swap(png);
    // Adam7 gives 7 passes and no interlacing 1; every pass is handed all rows and libpng picks
    // out the pixels that pass stores.
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < samples.rows; ++y)
            png_write_row(png, samples.ptr(y));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    // Flushing surfaces buffered write errors that libpng itself would not see.
    return std::fflush(file.get()) == 0 && std::ferror(file.get()) == 0;
}

std::vector<PngChunk> pngChunks(const std::string& file)
{
    std::vector<PngChunk> chunks;
    // Starts after the 8-byte signature; each chunk is a big-endian length, a 4-byte type, the
    // data and a 4-byte CRC, so 12 bytes plus its data. A 13-byte IHDR at 8 puts the next chunk at
    // 33. The loop stops once fewer than 12 bytes remain.
    size_t at = 8;
    while (at + 12 <= file.size()) {
        const auto byte = [&](size_t i) { return static_cast<size_t>(static_cast<unsigned char>(file[at + i])); };
        const size_t length = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
        chunks.push_back({at, file.substr(at + 4, 4), length});
        at += 12 + length;
    }
    return chunks;
}

std::string pngChunk(const std::string& type, const std::string& data)
{
    std::string bytes;
    const auto put32 = [&](uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes += static_cast<char>(value >> shift & 0xff);
    };
    // The big-endian length counts only the data, while the CRC covers type and data, as PNG
    // defines.
    put32(static_cast<uint32_t>(data.size()));
    const std::string body = type + data;
    bytes += body;
    put32(static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
    return bytes;
}

bool writeSlowPng(const std::string& path, int width, int height)
{
    std::ofstream file(path, std::ios::binary);
    std::string header;
    // Width and height go in big-endian, then the five remaining IHDR bytes.
    for (const int side : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8)
            header += static_cast<char>(side >> shift & 0xff);
    header += std::string("\x10\x00\x00\x00\x00", 5); // 16-bit grey, not interlaced
    file << "\x89PNG\r\n\x1a\n" << pngChunk("IHDR", header);

    z_stream stream{};
    // Window bits 15 give the zlib wrapper PNG expects; level 1 with Z_HUFFMAN_ONLY skips match
    // searching.
    if (deflateInit2(&stream, 1, Z_DEFLATED, 15, 8, Z_HUFFMAN_ONLY) != Z_OK)
        return false;
    std::vector<unsigned char> compressed(1 << 20);
    // Drains deflate into the 1 MiB buffer as often as it fills, writing each non-empty batch as
    // its own IDAT chunk; it repeats while the buffer comes back full, so with Z_FINISH it runs
    // until the stream is complete.
    const auto deflateInto = [&](int flush) {
        do {
            stream.next_out = compressed.data();
            stream.avail_out = static_cast<uInt>(compressed.size());
            deflate(&stream, flush);
            const size_t made = compressed.size() - stream.avail_out;
            if (made > 0)
                file << pngChunk("IDAT", std::string(reinterpret_cast<const char*>(compressed.data()), made));
        } while (stream.avail_out == 0);
    };
    // Each row: filter type 0, then bytes of 0..63, whose shorter codes beat stored blocks.
    std::vector<unsigned char> row(1 + 2 * static_cast<size_t>(width) + 8);
    // A fixed seed makes every call with the same size write the same file.
    uint64_t state = 0x9e3779b97f4a7c15u;
    for (int y = 0; y < height; ++y) {
        // The row has 8 spare bytes so each step copies a whole 8-byte word; byte 0 stays zero and
        // only 1 + 2 * width bytes reach deflate. For width 5 the row is 19 bytes, words fill
        // bytes 1 to 8 and 9 to 16, and 11 bytes are fed.
        for (size_t i = 1; i < row.size() - 8; i += 8) {
            // Three shift-and-xor steps advance the state; masking the product with 0x3f in each
            // byte gives eight bytes in 0..63.
            state ^= state >> 12;
            state ^= state << 25;
            state ^= state >> 27;
            const uint64_t bytes = state * 0x2545f4914f6cdd1du & 0x3f3f3f3f3f3f3f3fu;
            std::memcpy(&row[i], &bytes, 8);
        }
        // deflateInto keeps calling while the output buffer fills, so the whole row is taken
        // before the next iteration overwrites it.
        stream.next_in = row.data();
        stream.avail_in = static_cast<uInt>(row.size() - 8);
        deflateInto(Z_NO_FLUSH);
    }
    deflateInto(Z_FINISH);
    deflateEnd(&stream);
    file << pngChunk("IEND", "");
    // True only when every write so far, the flush included, left the stream good.
    return static_cast<bool>(file.flush());
}

} // namespace PmxTest
