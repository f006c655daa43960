// The PNG reader that decodes without OpenCV's imgcodecs module: every kind of PNG gives
// exactly what cv::imread(IMREAD_UNCHANGED) gives, and damaged files give the same or are
// refused, silently and without harm.
#include "toolkit/png_reader.h"

#include "support/decoder_checks.h"
#include "support/fixtures.h"
#include "support/image_bytes.h"
#include "support/png_files.h"
#include "support/temp_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

namespace {

using PmxTest::Decoded;
using PmxTest::PngColour;
using PmxTest::PngOptions;

// Neither side is a multiple of 8, so sub-byte rows end partway through a byte and the interlace
// passes come out uneven.
constexpr int kWidth = 333;
constexpr int kHeight = 251;

Decoded decode(const std::string& path)
{
    return PmxTest::decodeFile(path, Pmx::decodePng);
}

// The reader gives what cv::imread(IMREAD_UNCHANGED) gives, or nothing where OpenCV gives
// nothing; both must read the file when `mustRead` is set.
void expectAsOpenCv(const std::string& path, bool mustRead = true)
{
    // With mustRead false, both readers may refuse; the helper then only checks that they agree.
    PmxTest::expectDecodedAs(path, Pmx::decodePng, cv::imread(path, cv::IMREAD_UNCHANGED), mustRead);
}

// Grey and Palette both take the default: one sample, which is a grey level or a palette index.
int samplesPerPixel(PngColour colour)
{
    switch (colour) {
    case PngColour::GreyAlpha: return 2;
    case PngColour::Rgb: return 3;
    case PngColour::Rgba: return 4;
    default: return 1;
    }
}

// Noise over every value a sample can take (palette indexes over the palette); pixels of the
// transparent colour of a grey or RGB tRNS chunk along the first row and column.
cv::Mat samples(const PngOptions& options, int width = kWidth, int height = kHeight)
{
    const int channels = samplesPerPixel(options.colour);
    cv::Mat result(height, width, CV_MAKETYPE(options.bitDepth == 16 ? CV_16U : CV_8U, channels));
    // Samples are drawn from [0, levels). For example, grey_4 gives 0..15, and palette_2's 4-entry
    // palette gives indexes 0..3.
    const double levels = options.colour == PngColour::Palette ? double(options.palette.size())
                                                               : double(1 << options.bitDepth);
    // The seed comes from the size: 333 by 251 gives 333251, so the same options and size write
    // the same pixels on every run.
    cv::RNG rng(static_cast<uint64_t>(width) * 1000 + height);
    rng.fill(result, cv::RNG::UNIFORM, 0.0, levels);
    // A palette's tRNS holds an alpha per entry, not a colour, so only grey and RGB get a row and
    // column painted with the transparent colour. The painting makes sure that colour occurs.
    if (!options.transparency.empty() && options.colour != PngColour::Palette) {
        cv::Scalar transparent;
        for (int c = 0; c < channels; ++c)
            transparent[c] = options.transparency[static_cast<size_t>(c)];
        result.row(0).setTo(transparent);
        result.col(0).setTo(transparent);
    }
    return result;
}

std::vector<cv::Vec3b> randomPalette(int entries)
{
    std::vector<cv::Vec3b> palette(static_cast<size_t>(entries));
    // Seeded by the entry count, so each palette size always gets the same colours.
    cv::RNG rng(static_cast<uint64_t>(entries));
    for (cv::Vec3b& entry : palette)
        entry = cv::Vec3b(rng.uniform(0, 256), rng.uniform(0, 256), rng.uniform(0, 256));
    return palette;
}

PngOptions png(PngColour colour, int bitDepth)
{
    PngOptions options;
    options.colour = colour;
    options.bitDepth = bitDepth;
    if (colour == PngColour::Palette)
        options.palette = randomPalette(1 << bitDepth);
    return options;
}

PngOptions transparent(PngOptions options, std::vector<int> transparency)
{
    options.transparency = std::move(transparency);
    return options;
}

PngOptions interlaced(PngOptions options)
{
    options.interlaced = true;
    return options;
}

PngOptions withGamma(PngOptions options, double gamma, int significantBits = 0)
{
    options.gamma = gamma;
    options.significantBits = significantBits;
    return options;
}

// Alphas for a palette's first entries, transparent to opaque.
std::vector<int> paletteAlphas(int count)
{
    std::vector<int> alphas;
    for (int i = 0; i < count; ++i)
        alphas.push_back(i * 255 / std::max(1, count - 1));
    return alphas;
}

struct Kind {
    const char* name;
    PngOptions options;
    // Transparency or a palette changes the channel count. rgb_8_trns becomes CV_8UC4 and
    // palette_8 becomes CV_8UC3, while a grey tRNS stays one channel and grey-alpha comes out with
    // four channels.
    int type; // what OpenCV gives
};

const std::vector<Kind>& kinds()
{
    // The static table is built once, on first use.
    static const std::vector<Kind> table = {
        {"grey_1", png(PngColour::Grey, 1), CV_8UC1},
        {"grey_2", png(PngColour::Grey, 2), CV_8UC1},
        {"grey_4", png(PngColour::Grey, 4), CV_8UC1},
        {"grey_8", png(PngColour::Grey, 8), CV_8UC1},
        {"grey_16", png(PngColour::Grey, 16), CV_16UC1},
        {"grey_2_trns", transparent(png(PngColour::Grey, 2), {1}), CV_8UC1},
        {"grey_8_trns", transparent(png(PngColour::Grey, 8), {77}), CV_8UC1},
        {"grey_16_trns", transparent(png(PngColour::Grey, 16), {4321}), CV_16UC1},
        {"grey_alpha_8", png(PngColour::GreyAlpha, 8), CV_8UC4},
        {"grey_alpha_16", png(PngColour::GreyAlpha, 16), CV_16UC4},
        {"rgb_8", png(PngColour::Rgb, 8), CV_8UC3},
        {"rgb_16", png(PngColour::Rgb, 16), CV_16UC3},
        {"rgb_8_trns", transparent(png(PngColour::Rgb, 8), {10, 200, 30}), CV_8UC4},
        {"rgb_16_trns", transparent(png(PngColour::Rgb, 16), {1000, 20000, 300}), CV_16UC4},
        {"rgba_8", png(PngColour::Rgba, 8), CV_8UC4},
        {"rgba_16", png(PngColour::Rgba, 16), CV_16UC4},
        {"palette_1", png(PngColour::Palette, 1), CV_8UC3},
        {"palette_2", png(PngColour::Palette, 2), CV_8UC3},
        {"palette_4", png(PngColour::Palette, 4), CV_8UC3},
        {"palette_8", png(PngColour::Palette, 8), CV_8UC3},
        {"palette_1_trns", transparent(png(PngColour::Palette, 1), {0}), CV_8UC4},
        {"palette_2_trns", transparent(png(PngColour::Palette, 2), paletteAlphas(3)), CV_8UC4},
        {"palette_4_trns", transparent(png(PngColour::Palette, 4), paletteAlphas(16)), CV_8UC4},
        {"palette_8_trns", transparent(png(PngColour::Palette, 8), paletteAlphas(100)), CV_8UC4},
        {"grey_8_gamma", withGamma(png(PngColour::Grey, 8), 1 / 2.2), CV_8UC1},
        {"grey_16_gamma_sbit", withGamma(png(PngColour::Grey, 16), 1 / 1.8, 12), CV_16UC1},
        {"rgb_8_gamma_sbit", withGamma(png(PngColour::Rgb, 8), 1 / 2.2, 5), CV_8UC3},
        {"rgba_16_gamma", withGamma(png(PngColour::Rgba, 16), 1.0 / 3), CV_16UC4},
        {"palette_4_trns_gamma", withGamma(transparent(png(PngColour::Palette, 4), {128}), 0.7), CV_8UC4},
    };
    return table;
}

std::string writeKind(const PmxTest::TempDir& dir, const std::string& name, const PngOptions& options,
                      int width = kWidth, int height = kHeight)
{
    const std::string path = dir.file(name + ".png");
    // The test fails, without stopping, when writing fails, and the path is returned either way.
    EXPECT_TRUE(PmxTest::writePng(path, samples(options, width, height), options)) << name;
    return path;
}

TEST(PngReader, EveryKindIsWhatOpenCvReads)
{
    const PmxTest::TempDir dir;
    for (const Kind& kind : kinds()) {
        // Each kind is written twice to the same path, plain and Adam7-interlaced, and checked
        // after each write.
        for (const bool adam7 : {false, true}) {
            SCOPED_TRACE(testing::Message() << kind.name << (adam7 ? " interlaced" : ""));
            const std::string path = writeKind(dir, kind.name, adam7 ? interlaced(kind.options) : kind.options);
            expectAsOpenCv(path);
            const Decoded decoded = decode(path);
            EXPECT_EQ(decoded.image.size(), cv::Size(kWidth, kHeight));
            EXPECT_EQ(decoded.image.type(), kind.type);
        }
    }
}

TEST(PngReader, SmallAndOddSizesAreWhatOpenCvReads)
{
    const PmxTest::TempDir dir;
    // Every size is smaller than Adam7's 8 by 8 block in at least one direction, so some interlace
    // passes have no pixels.
    const cv::Size sizes[] = {{1, 1}, {2, 17}, {17, 2}, {3, 3}, {9, 1}, {1, 9}};
    const PngOptions options[] = {png(PngColour::Grey, 1), png(PngColour::Palette, 4), png(PngColour::Rgb, 16),
                                  png(PngColour::GreyAlpha, 8), transparent(png(PngColour::Rgb, 8), {1, 2, 3})};
    for (const cv::Size size : sizes) {
        for (const PngOptions& kind : options) {
            for (const bool adam7 : {false, true}) {
                SCOPED_TRACE(testing::Message() << size << " colour " << static_cast<int>(kind.colour) << " depth "
                                                << kind.bitDepth << (adam7 ? " interlaced" : ""));
                // Every combination overwrites the same small.png before it is checked.
                expectAsOpenCv(writeKind(dir, "small", adam7 ? interlaced(kind) : kind, size.width, size.height));
            }
        }
    }
}

TEST(PngReader, ColourChunksAreNotApplied)
{
    // Gamma and significant bits change nothing: the same samples without them decode alike.
    const PmxTest::TempDir dir;
    for (const PngOptions& kind : {png(PngColour::Grey, 16), png(PngColour::Rgb, 8), png(PngColour::Rgba, 16)}) {
        // The comparison is between the reader's own two results, not against OpenCV: the same
        // samples with and without gAMA and sBIT.
        const Decoded plain = decode(writeKind(dir, "plain", kind));
        const Decoded marked = decode(writeKind(dir, "marked", withGamma(kind, 1 / 2.2, 5)));
        ASSERT_TRUE(plain.ok);
        EXPECT_TRUE(PmxTest::sameImage(plain.image, marked.image));
    }
}

TEST(PngReader, LargeFileReadInManyPiecesIsWhatOpenCvReads)
{
    const PmxTest::TempDir dir;
    for (const PngOptions& kind : {png(PngColour::Rgb, 8), interlaced(png(PngColour::Rgba, 16))}) {
        const std::string path = writeKind(dir, "large", kind, 1601, 1203);
        // The file must exceed 64 << 16 = 4194304 bytes, so the reader has to take it in many
        // reads.
        ASSERT_GT(PmxTest::readFileBytes(path).size(), size_t(64) << 16);
        expectAsOpenCv(path);
    }
}

// Damage done to a whole file.
std::string cut(const std::string& file, size_t size)
{
    // substr keeps the first size bytes, or the whole file when size is past its end.
    return file.substr(0, size);
}

PmxTest::PngChunk firstChunk(const std::string& file, const std::string& type)
{
    for (const PmxTest::PngChunk& chunk : PmxTest::pngChunks(file))
        if (chunk.type == type)
            return chunk;
    // The failure is recorded, and a chunk record is still returned so that the caller can go on.
    ADD_FAILURE() << "no " << type << " chunk";
    return {8, "", 0};
}

std::string withBadCrc(std::string file, const std::string& type)
{
    const PmxTest::PngChunk chunk = firstChunk(file, type);
    // A chunk is a 4-byte length, a 4-byte type, the data, then a 4-byte CRC, so offset + 8 +
    // length is the CRC's first byte. XOR with 0x55 makes it wrong.
    file[chunk.offset + 8 + chunk.length] ^= 0x55;
    return file;
}

// The chunk replaced by one of the same type with other data, its CRC right.
std::string withChunkData(const std::string& file, const std::string& type, const std::string& data)
{
    const PmxTest::PngChunk chunk = firstChunk(file, type);
    // The 12 bytes skipped past the data are the length, the type and the CRC of the old chunk.
    return file.substr(0, chunk.offset) + PmxTest::pngChunk(type, data) + file.substr(chunk.offset + 12 + chunk.length);
}

std::string chunkData(const std::string& file, const std::string& type)
{
    const PmxTest::PngChunk chunk = firstChunk(file, type);
    // The data starts 8 bytes in, after the length and the type.
    return file.substr(chunk.offset + 8, chunk.length);
}

std::string withHeight(const std::string& file, uint32_t height)
{
    std::string header = chunkData(file, "IHDR");
    for (int i = 0; i < 4; ++i)
        header[static_cast<size_t>(4 + i)] = static_cast<char>(height >> (24 - 8 * i));
    return withChunkData(file, "IHDR", header);
}

std::string withGarbageData(const std::string& file)
{
    std::string data = chunkData(file, "IDAT");
    // The fixed seed gives the same garbage on every run.
    cv::RNG rng(7);
    // Past the compressed stream's two-byte header.
    for (size_t i = 2; i < data.size(); ++i)
        data[i] = static_cast<char>(rng.uniform(0, 256));
    return withChunkData(file, "IDAT", data);
}

std::string withChunkBeforeEnd(const std::string& file, const std::string& chunk)
{
    // The new chunk goes just before IEND, so it follows all the pixel data.
    const size_t end = firstChunk(file, "IEND").offset;
    return file.substr(0, end) + chunk + file.substr(end);
}

TEST(PngReader, DamagedFilesGiveWhatOpenCvGives)
{
    const PmxTest::TempDir dir;
    // A gamma is set so that the file has a gAMA chunk for the bad-CRC case below.
    const std::string rgb = PmxTest::readFileBytes(writeKind(dir, "rgb", withGamma(png(PngColour::Rgb, 8), 0.5)));
    PngOptions fewColours = png(PngColour::Palette, 8);
    fewColours.palette.resize(7);
    // Indexes up to 6 written, the palette then cut to 4 entries.
    std::string palette = PmxTest::readFileBytes(writeKind(dir, "palette", fewColours));
    // The first 12 bytes at 3 bytes per entry keep 4 entries, so the written indexes 4 to 6 point
    // past the palette.
    palette = withChunkData(palette, "PLTE", chunkData(palette, "PLTE").substr(0, 12));
    // Cutting at data + 8 keeps the IDAT length and type but none of its data.
    const size_t data = firstChunk(rgb, "IDAT").offset;
    // The explicit length keeps the embedded NUL between keyword and text, which a C-string
    // constructor would stop at.
    const std::string text = PmxTest::pngChunk("tEXt", std::string("Comment\0after the pixels", 24));
    // For example, the cut at 33 ends the file right after the 8-byte signature and the 25-byte
    // header chunk.
    const struct {
        const char* name;
        std::string bytes;
        bool opencvReads;
    } files[] = {
        {"cut in the pixel data", cut(rgb, rgb.size() / 2), false},
        {"cut after the signature", cut(rgb, 8), false},
        {"cut after the header chunk", cut(rgb, 33), false},
        {"cut at the pixel data", cut(rgb, data + 8), false},
        {"cut before the end chunk", cut(rgb, firstChunk(rgb, "IEND").offset), false},
        {"bad CRC in the pixel data", withBadCrc(rgb, "IDAT"), false},
        {"bad CRC in the end chunk", withBadCrc(rgb, "IEND"), false},
        {"bad CRC in the header", withBadCrc(rgb, "IHDR"), false},
        {"bad CRC in the gamma chunk", withBadCrc(rgb, "gAMA"), true},
        {"bad CRC in text after the pixels", withBadCrc(withChunkBeforeEnd(rgb, text), "tEXt"), true},
        {"garbage pixel data", withGarbageData(rgb), false},
        {"more rows in the header than in the data", withHeight(rgb, kHeight + 1), false},
        {"fewer rows in the header than in the data", withHeight(rgb, kHeight - 1), true},
        {"unknown critical chunk after the pixels", withChunkBeforeEnd(rgb, PmxTest::pngChunk("CuSt", "x")), false},
        {"palette indexes past the palette", palette, true},
    };
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        const std::string path = dir.file("damaged.png");
        PmxTest::writeBytes(path, file.bytes);
        // Each damaged file overwrites the same path. Both readers are compared whether or not
        // they read it, then the reader's success is checked against the table.
        expectAsOpenCv(path, false);
        EXPECT_EQ(decode(path).ok, file.opencvReads);
    }
}

TEST(PngReader, EmptyAndForeignFilesAreRefused)
{
    const PmxTest::TempDir dir;
    std::vector<uchar> jpeg;
    ASSERT_TRUE(cv::imencode(".jpg", PmxTest::makeGradient(20, 10, CV_8UC3), jpeg));
    const std::string signature("\x89PNG\r\n\x1a\n", 8);
    const std::vector<PmxTest::RefusedFile> files = {
        {"empty", ""},
        {"jpeg", std::string(jpeg.begin(), jpeg.end()), true},
        {"text", "not a picture\n"},
        {"part of the signature", signature.substr(0, 5)},
        {"signature only", signature},
        {"line ends changed", "\x89PNG\n\x1a\n" + PmxTest::pngChunk("IHDR", std::string(13, '\1'))},
    };
    // Every refused file is written in turn to the same file.png.
    PmxTest::expectRefused(dir.file("file.png"), files, Pmx::decodePng);
}

TEST(PngReader, PicturesLargerThanOpenCvReadsAreRefused)
{
    // A header of a million by 1100 pixels, past OpenCV's default limit of 2^30 pixels but
    // within libpng's limits on each side: refused before any memory is taken for it.
    const PmxTest::TempDir dir;
    // A small 8 by 8 one-bit grey file is written; only its header's width and height are then
    // replaced.
    std::string file = PmxTest::readFileBytes(writeKind(dir, "grey", png(PngColour::Grey, 1), 8, 8));
    std::string header = chunkData(file, "IHDR");
    header.replace(0, 8, std::string("\x00\x0f\x42\x40\x00\x00\x04\x4c", 8));
    const std::string path = dir.file("huge.png");
    PmxTest::writeBytes(path, withChunkData(file, "IHDR", header));
    EXPECT_FALSE(decode(path).ok);
}

TEST(PngReader, DescriptorOffsetIsNeitherUsedNorMoved)
{
    const PmxTest::TempDir dir;
    const std::string path = writeKind(dir, "rgba", png(PngColour::Rgba, 8));
    PmxTest::expectOffsetUntouched(path, Pmx::decodePng, cv::imread(path, cv::IMREAD_UNCHANGED));
}

TEST(PngReader, UnreadableDescriptorIsRefused)
{
    PmxTest::expectUnreadableRefused(Pmx::decodePng, std::string("\x89PNG\r\n\x1a\n", 8));
}

} // namespace
