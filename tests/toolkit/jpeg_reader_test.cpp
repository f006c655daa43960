// The JPEG reader that decodes without OpenCV's imgcodecs module: at full size every kind of
// JPEG gives exactly what cv::imread(IMREAD_UNCHANGED) gives, reduced scales what OpenCV's
// reduced reads give, and files it cannot read are refused without harm.
#include "toolkit/jpeg_reader.h"

#include "support/decoder_checks.h"
#include "support/fixtures.h"
#include "support/jpeg_files.h"
#include "support/temp_files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

namespace {

using PmxTest::Chroma;
using PmxTest::Decoded;
using PmxTest::JpegColour;
using PmxTest::JpegOptions;

constexpr int kWidth = 333;
constexpr int kHeight = 251;

PmxTest::DescriptorDecoder jpegAt(int scale)
{
    return [scale](int fd, cv::Mat& image) { return Pmx::decodeJpeg(fd, scale, image); };
}

Decoded decode(const std::string& path, int scale = 1)
{
    return PmxTest::decodeFile(path, jpegAt(scale));
}

void writeBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

// The file without its Huffman tables, as motion-JPEG frames come: decoders use the
// standard tables, which libjpeg's compressor writes unless it optimises them.
std::string withoutHuffmanTables(const std::string& jpeg)
{
    const PmxTest::JpegLayout parts = PmxTest::jpegLayout(jpeg);
    std::string result = jpeg.substr(0, 2);
    for (size_t i = 0; i < parts.segments.size(); ++i) {
        const size_t start = parts.segments[i];
        const size_t end = i + 1 < parts.segments.size() ? parts.segments[i + 1] : parts.scanData;
        if (static_cast<unsigned char>(jpeg[start + 1]) != 0xc4)
            result += jpeg.substr(start, end - start);
    }
    return result + jpeg.substr(parts.scanData);
}

cv::Mat photo(JpegColour colour, int width = kWidth, int height = kHeight)
{
    const bool cmyk = colour == JpegColour::Cmyk || colour == JpegColour::InvertedCmyk || colour == JpegColour::Ycck;
    return PmxTest::makePhotoLike(width, height, cmyk ? CV_8UC4 : CV_8UC3);
}

std::string writePhoto(const PmxTest::TempDir& dir, const std::string& name, const JpegOptions& options)
{
    const std::string path = dir.file(name + ".jpg");
    EXPECT_TRUE(PmxTest::writeJpeg(path, photo(options.colour), options)) << name;
    return path;
}

// The reader gives what cv::imread gives with `flags` (the default: IMREAD_UNCHANGED at full
// size); both must read the file when `mustRead` is set, and fail together otherwise.
void expectAsOpenCv(const std::string& path, int scale = 1, int flags = cv::IMREAD_UNCHANGED, bool mustRead = true)
{
    PmxTest::expectDecodedAs(path, jpegAt(scale), cv::imread(path, flags), mustRead);
}

struct Kind {
    const char* name;
    JpegOptions options;
};

JpegOptions options(JpegColour colour, Chroma chroma = Chroma::Subsampled420)
{
    JpegOptions result;
    result.colour = colour;
    result.chroma = chroma;
    return result;
}

JpegOptions progressive(JpegOptions options)
{
    options.progressive = true;
    return options;
}

JpegOptions arithmetic(JpegOptions options)
{
    options.arithmetic = true;
    return options;
}

JpegOptions restarts(JpegOptions options, int interval)
{
    options.restartInterval = interval;
    return options;
}

JpegOptions quality(JpegOptions options, int value)
{
    options.quality = value;
    return options;
}

const std::vector<Kind>& kinds()
{
    static const std::vector<Kind> table = {
        {"420", options(JpegColour::YCbCr, Chroma::Subsampled420)},
        {"422", options(JpegColour::YCbCr, Chroma::Subsampled422)},
        {"440", options(JpegColour::YCbCr, Chroma::Subsampled440)},
        {"411", options(JpegColour::YCbCr, Chroma::Subsampled411)},
        {"444", options(JpegColour::YCbCr, Chroma::Full444)},
        {"rgb", options(JpegColour::Rgb)},
        {"grey", options(JpegColour::Grey)},
        {"cmyk", options(JpegColour::Cmyk)},
        {"inverted_cmyk", options(JpegColour::InvertedCmyk)},
        {"ycck", options(JpegColour::Ycck)},
        {"progressive_420", progressive(options(JpegColour::YCbCr))},
        {"progressive_444", progressive(options(JpegColour::YCbCr, Chroma::Full444))},
        {"progressive_grey", progressive(options(JpegColour::Grey))},
        {"progressive_cmyk", progressive(options(JpegColour::Cmyk))},
        {"restarts_420", restarts(options(JpegColour::YCbCr), 7)},
        {"restarts_grey", restarts(options(JpegColour::Grey), 1)},
        {"arithmetic_420", arithmetic(options(JpegColour::YCbCr))},
        {"arithmetic_progressive", arithmetic(progressive(options(JpegColour::YCbCr, Chroma::Subsampled422)))},
        {"quality_100", quality(options(JpegColour::YCbCr, Chroma::Full444), 100)},
        {"quality_5", quality(options(JpegColour::YCbCr), 5)},
    };
    return table;
}

TEST(JpegReader, EveryKindAtFullSizeIsWhatOpenCvReads)
{
    const PmxTest::TempDir dir;
    for (const Kind& kind : kinds()) {
        SCOPED_TRACE(kind.name);
        const std::string path = writePhoto(dir, kind.name, kind.options);
        expectAsOpenCv(path);
        const Decoded decoded = decode(path);
        EXPECT_EQ(decoded.image.size(), cv::Size(kWidth, kHeight));
        EXPECT_EQ(decoded.image.type(), kind.options.colour == JpegColour::Grey ? CV_8UC1 : CV_8UC3);
    }
}

TEST(JpegReader, CmykFilesGiveOpenCvsConversion)
{
    // Both CMYK layouts decode to colour that is neither black nor a copy of the other, so the
    // conversion arithmetic is really compared.
    const PmxTest::TempDir dir;
    const Decoded plain = decode(writePhoto(dir, "cmyk", options(JpegColour::Cmyk)));
    const Decoded inverted = decode(writePhoto(dir, "inverted", options(JpegColour::InvertedCmyk)));
    ASSERT_TRUE(plain.ok);
    ASSERT_TRUE(inverted.ok);
    EXPECT_GT(cv::norm(plain.image, inverted.image, cv::NORM_L1), 0.0);
    EXPECT_GT(cv::mean(plain.image)[0], 10.0);
    EXPECT_GT(cv::mean(inverted.image)[0], 10.0);
}

TEST(JpegReader, ExifOrientationIsNotApplied)
{
    const PmxTest::TempDir dir;
    const std::string plain = writePhoto(dir, "plain", options(JpegColour::YCbCr));
    const std::string rotated = dir.file("rotated.jpg");
    writeBytes(rotated, PmxTest::withJpegSegment(PmxTest::readFileBytes(plain), 0xe1, PmxTest::exifOrientation(6)));
    // The tag is really read: OpenCV turns the picture when asked to.
    ASSERT_EQ(cv::imread(rotated, cv::IMREAD_COLOR).size(), cv::Size(kHeight, kWidth));

    expectAsOpenCv(rotated);
    const Decoded decoded = decode(rotated);
    EXPECT_EQ(decoded.image.size(), cv::Size(kWidth, kHeight));
    EXPECT_TRUE(PmxTest::sameImage(decoded.image, decode(plain).image));
}

TEST(JpegReader, ReducedScalesAreOpenCvsReducedReads)
{
    const PmxTest::TempDir dir;
    const struct {
        int scale;
        int colour;
        int grey;
        cv::Size size;
    } scales[] = {
        {2, cv::IMREAD_REDUCED_COLOR_2, cv::IMREAD_REDUCED_GRAYSCALE_2, {167, 126}},
        {4, cv::IMREAD_REDUCED_COLOR_4, cv::IMREAD_REDUCED_GRAYSCALE_4, {84, 63}},
        {8, cv::IMREAD_REDUCED_COLOR_8, cv::IMREAD_REDUCED_GRAYSCALE_8, {42, 32}},
    };
    for (const Kind& kind : kinds()) {
        SCOPED_TRACE(kind.name);
        const std::string path = writePhoto(dir, kind.name, kind.options);
        const bool grey = kind.options.colour == JpegColour::Grey;
        for (const auto& s : scales) {
            SCOPED_TRACE(s.scale);
            expectAsOpenCv(path, s.scale, grey ? s.grey : s.colour);
            EXPECT_EQ(decode(path, s.scale).image.size(), s.size);
        }
    }
}

TEST(JpegReader, SmallAndOddSizesAreWhatOpenCvReads)
{
    const PmxTest::TempDir dir;
    const cv::Size sizes[] = {{1, 1}, {2, 17}, {17, 2}, {9, 9}, {16, 16}, {31, 33}};
    for (const cv::Size size : sizes) {
        for (const Chroma chroma : {Chroma::Subsampled420, Chroma::Subsampled422, Chroma::Full444}) {
            const std::string path = dir.file("small.jpg");
            ASSERT_TRUE(PmxTest::writeJpeg(path, photo(JpegColour::YCbCr, size.width, size.height),
                                           options(JpegColour::YCbCr, chroma)));
            SCOPED_TRACE(testing::Message() << size << " chroma " << static_cast<int>(chroma));
            expectAsOpenCv(path);
            expectAsOpenCv(path, 8, cv::IMREAD_REDUCED_COLOR_8);
        }
    }
}

TEST(JpegReader, TruncatedFilesGiveOpenCvsPixels)
{
    const PmxTest::TempDir dir;
    const std::vector<Kind> truncated = {
        {"baseline", options(JpegColour::YCbCr)},
        {"progressive", progressive(options(JpegColour::YCbCr))},
        {"arithmetic", arithmetic(options(JpegColour::YCbCr, Chroma::Full444))},
        {"restarts", restarts(options(JpegColour::Grey), 3)},
        {"cmyk", options(JpegColour::Cmyk)},
    };
    for (const Kind& kind : truncated) {
        SCOPED_TRACE(kind.name);
        const std::string whole = PmxTest::readFileBytes(writePhoto(dir, kind.name, kind.options));
        const std::string path = dir.file(std::string(kind.name) + "_cut.jpg");
        // Cut to half the file, and to points just into the coded data.
        const size_t data = PmxTest::jpegLayout(whole).scanData;
        for (const size_t size : {whole.size() / 2, whole.size() * 3 / 4, data + 1, data + 100}) {
            SCOPED_TRACE(size);
            writeBytes(path, whole.substr(0, size));
            expectAsOpenCv(path);
            expectAsOpenCv(path, 4, kind.options.colour == JpegColour::Grey ? cv::IMREAD_REDUCED_GRAYSCALE_4
                                                                           : cv::IMREAD_REDUCED_COLOR_4);
        }
        // Cut inside the scan's header: whatever OpenCV makes of it.
        writeBytes(path, whole.substr(0, data - 1));
        expectAsOpenCv(path, 1, cv::IMREAD_UNCHANGED, false);
        // Cut before the scan: both refuse it.
        for (const size_t size : {size_t(3), size_t(20), PmxTest::jpegLayout(whole).segments.back()}) {
            SCOPED_TRACE(size);
            writeBytes(path, whole.substr(0, size));
            expectAsOpenCv(path, 1, cv::IMREAD_UNCHANGED, false);
            EXPECT_FALSE(decode(path).ok);
        }
    }
}

TEST(JpegReader, MissingHuffmanTablesAreTheStandardOnes)
{
    const PmxTest::TempDir dir;
    for (const JpegColour colour : {JpegColour::YCbCr, JpegColour::Grey}) {
        const std::string whole = PmxTest::readFileBytes(writePhoto(dir, "with_tables", options(colour)));
        const std::string stripped = withoutHuffmanTables(whole);
        ASSERT_LT(stripped.size(), whole.size());
        const std::string path = dir.file("motion_frame.jpg");
        writeBytes(path, stripped);
        expectAsOpenCv(path);
        EXPECT_TRUE(PmxTest::sameImage(decode(path).image, cv::imread(dir.file("with_tables.jpg"), cv::IMREAD_UNCHANGED)));
    }
}

TEST(JpegReader, SegmentsLongerThanTheBufferAreSkipped)
{
    // Three segments of nearly 64 KiB each before the frame: skips that run past what one
    // read of the file brings in. Their content is end-of-image markers, so a skip that ends
    // anywhere inside one ends the file.
    const PmxTest::TempDir dir;
    std::string bytes = PmxTest::readFileBytes(writePhoto(dir, "plain", options(JpegColour::YCbCr)));
    std::string endMarkers;
    for (int i = 0; i < 32500; ++i)
        endMarkers += "\xff\xd9";
    for (const unsigned char marker : {0xe2, 0xed, 0xe2})
        bytes = PmxTest::withJpegSegment(bytes, marker, endMarkers);
    const std::string path = dir.file("padded.jpg");
    writeBytes(path, bytes);
    expectAsOpenCv(path);
    EXPECT_TRUE(PmxTest::sameImage(decode(path).image, decode(dir.file("plain.jpg")).image));

    // Cut inside the second segment: the skip runs past the end of the file.
    writeBytes(path, bytes.substr(0, 100000));
    expectAsOpenCv(path, 1, cv::IMREAD_UNCHANGED, false);
    EXPECT_FALSE(decode(path).ok);
}

TEST(JpegReader, DamagedSegmentsAreReadOrRefusedAsOpenCvDoes)
{
    const PmxTest::TempDir dir;
    const std::string path = dir.file("damaged.jpg");
    for (const PmxTest::DamagedJpeg& file : PmxTest::jpegsWithDamagedSegments()) {
        SCOPED_TRACE(file.name);
        writeBytes(path, file.bytes);
        ASSERT_EQ(cv::imread(path, cv::IMREAD_UNCHANGED).empty(), !file.readable);
        expectAsOpenCv(path, 1, cv::IMREAD_UNCHANGED, file.readable);
        expectAsOpenCv(path, 8, cv::IMREAD_REDUCED_COLOR_8, file.readable);
    }
}

TEST(JpegReader, DamagedScanDataGivesOpenCvsPixels)
{
    // A byte before a stuffed zero turned to 0xff: the slow Huffman path of libjpeg-turbo takes
    // FF FF 00 for a fill byte and a stuffed 0xff, the fast path for a marker, on which it hands
    // the MCU to the slow path and leaves its coefficients behind. The fast path runs only
    // while the source's buffer holds enough bytes, so the pixels depend on where the buffer's
    // refills fall. Past the first 4096 bytes, where stdio's refills begin to matter.
    const PmxTest::TempDir dir;
    const std::string whole = PmxTest::readFileBytes(writePhoto(dir, "photo", options(JpegColour::YCbCr)));
    const std::string path = dir.file("damaged.jpg");
    int damaged = 0;
    for (size_t i = 4096; i + 2 < whole.size(); ++i) {
        if (whole[i] == '\xff' || whole[i + 1] != '\xff' || whole[i + 2] != '\0')
            continue;
        SCOPED_TRACE(i);
        std::string bytes = whole;
        bytes[i] = '\xff';
        writeBytes(path, bytes);
        expectAsOpenCv(path);
        expectAsOpenCv(path, 2, cv::IMREAD_REDUCED_COLOR_2);
        expectAsOpenCv(path, 8, cv::IMREAD_REDUCED_COLOR_8);
        ++damaged;
    }
    EXPECT_GT(damaged, 10);
}

TEST(JpegReader, LargeFileReadInManyPiecesIsWhatOpenCvReads)
{
    const PmxTest::TempDir dir;
    const std::string path = dir.file("large.jpg");
    ASSERT_TRUE(PmxTest::writeJpeg(path, PmxTest::makePhotoLike(1601, 1203), options(JpegColour::YCbCr)));
    ASSERT_GT(PmxTest::readFileBytes(path).size(), size_t(4) << 16);
    expectAsOpenCv(path);
    expectAsOpenCv(path, 2, cv::IMREAD_REDUCED_COLOR_2);
}

TEST(JpegReader, EmptyAndForeignFilesAreRefused)
{
    const PmxTest::TempDir dir;
    const std::string jpeg = PmxTest::readFileBytes(writePhoto(dir, "plain", options(JpegColour::YCbCr)));
    std::vector<uchar> png;
    ASSERT_TRUE(cv::imencode(".png", photo(JpegColour::YCbCr, 20, 10), png));
    const std::vector<PmxTest::RefusedFile> files = {
        {"empty", ""},
        {"png", std::string(png.begin(), png.end()), true},
        {"text", "not a picture\n"},
        {"start of image only", "\xff\xd8"},
        {"start of image and a marker byte", "\xff\xd8\xff"},
        // libjpeg would skip the byte before the next marker; OpenCV does not take such a file.
        {"no marker after the start", std::string("\xff\xd8\x00", 3) + jpeg.substr(2)},
        {"end of image at once", "\xff\xd8\xff\xd9"},
    };
    PmxTest::expectRefused(dir.file("file.jpg"), files, jpegAt(1));
}

TEST(JpegReader, GarbageScanDataIsReadAsOpenCvReadsIt)
{
    // libjpeg decodes coded data it cannot make sense of as best it can, and fails on what
    // breaks the file's structure; the reader does whatever OpenCV does with each file.
    const PmxTest::TempDir dir;
    int refused = 0;
    for (const Kind& kind : kinds()) {
        SCOPED_TRACE(kind.name);
        std::string bytes = PmxTest::readFileBytes(writePhoto(dir, kind.name, kind.options));
        cv::RNG rng(static_cast<uint64_t>(bytes.size()));
        for (size_t i = PmxTest::jpegLayout(bytes).scanData; i + 2 < bytes.size(); ++i)
            bytes[i] = static_cast<char>(rng.uniform(0, 256));
        const std::string path = dir.file("garbage.jpg");
        writeBytes(path, bytes);
        expectAsOpenCv(path, 1, cv::IMREAD_UNCHANGED, false);
        refused += decode(path).ok ? 0 : 1;
    }
    // Some of them break the structure: the failure path is taken.
    EXPECT_GT(refused, 0);
}

TEST(JpegReader, OtherScalesAreRefused)
{
    const PmxTest::TempDir dir;
    const std::string path = writePhoto(dir, "plain", options(JpegColour::YCbCr));
    for (const int scale : {0, -1, 3, 16})
        EXPECT_FALSE(decode(path, scale).ok) << scale;
}

TEST(JpegReader, DescriptorOffsetIsNeitherUsedNorMoved)
{
    const PmxTest::TempDir dir;
    const std::string path = writePhoto(dir, "plain", options(JpegColour::YCbCr));
    PmxTest::expectOffsetUntouched(path, jpegAt(1), cv::imread(path, cv::IMREAD_UNCHANGED));
    PmxTest::expectOffsetUntouched(path, jpegAt(2), cv::imread(path, cv::IMREAD_REDUCED_COLOR_2));
}

TEST(JpegReader, UnreadableDescriptorIsRefused)
{
    PmxTest::expectUnreadableRefused(jpegAt(1), "\xff\xd8\xff");
}

} // namespace
