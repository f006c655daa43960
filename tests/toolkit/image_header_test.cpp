// The header check that comes before any decoder, for JPEGs: it walks the segments as
// libjpeg does, so it takes every file OpenCV reads, with the size OpenCV reads, however
// damaged the segments before the first scan are.
#include "toolkit/image_header.h"

#include "platform/regular_file.h"

#include "support/image_bytes.h"
#include "support/jpeg_files.h"
#include "support/fixtures.h"
#include "support/temp_files.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using PmxTest::JpegColour;
using PmxTest::JpegOptions;

std::optional<Pmx::ImageHeader> headerOf(const std::string& path)
{
    return Pmx::readImageHeader(Pmx::Platform::RegularFile(path), false);
}

void expectSizeOf(const Pmx::ImageHeader& header, const cv::Mat& image)
{
    EXPECT_TRUE(header.jpeg);
    EXPECT_EQ(header.width, static_cast<uint64_t>(image.cols));
    EXPECT_EQ(header.height, static_cast<uint64_t>(image.rows));
    EXPECT_EQ(header.channels, image.channels());
}

std::string jpegBytes(const PmxTest::TempDir& dir, int width, int height, const JpegOptions& options)
{
    const std::string path = dir.file("seed.jpg");
    const bool cmyk = options.colour == JpegColour::Cmyk;
    EXPECT_TRUE(PmxTest::writeJpeg(path, PmxTest::makePhotoLike(width, height, cmyk ? CV_8UC4 : CV_8UC3), options));
    return PmxTest::readFileBytes(path);
}

// Small JPEGs of several kinds, one with an EXIF segment.
std::vector<std::string> seeds(const PmxTest::TempDir& dir)
{
    JpegOptions progressive;
    progressive.progressive = true;
    JpegOptions greyWithRestarts;
    greyWithRestarts.colour = JpegColour::Grey;
    greyWithRestarts.restartInterval = 2;
    JpegOptions cmyk;
    cmyk.colour = JpegColour::Cmyk;
    JpegOptions arithmetic;
    arithmetic.arithmetic = true;
    const std::string exif = PmxTest::withJpegSegment(jpegBytes(dir, 16, 12, {}), 0xe1, PmxTest::exifOrientation(6));
    return {jpegBytes(dir, 1, 1, {}), exif, jpegBytes(dir, 33, 25, progressive), jpegBytes(dir, 24, 16, greyWithRestarts),
            jpegBytes(dir, 9, 7, cmyk), jpegBytes(dir, 17, 9, arithmetic)};
}

// The seed with one to three changes, most of them in the segments before the scan: a byte
// changed, set to 0xff or to a small number (a length's low byte), a byte inserted (often a
// zero), bytes removed, an empty comment inserted, or the file cut short.
std::string mutant(const std::string& seed, std::mt19937& random)
{
    std::string bytes = seed;
    const size_t scan = PmxTest::jpegLayout(seed).scanData;
    const int changes = std::uniform_int_distribution<int>(1, 3)(random);
    for (int i = 0; i < changes && bytes.size() > 3; ++i) {
        const size_t end = random() % 4 == 0 ? bytes.size() : std::min(bytes.size(), scan);
        const size_t at = std::uniform_int_distribution<size_t>(3, end - 1)(random);
        switch (random() % 7) {
        case 0: bytes[at] = static_cast<char>(random()); break;
        case 1: bytes[at] = '\xff'; break;
        case 2: bytes[at] = static_cast<char>(random() % 4); break;
        case 3: bytes.insert(at, 1, random() % 3 == 0 ? '\0' : static_cast<char>(random())); break;
        case 4: bytes.erase(at, 1 + random() % 4); break;
        case 5: bytes.insert(at, std::string("\xff\xfe\0", 3) + static_cast<char>(random() % 3)); break;
        default: bytes.resize(at); break;
        }
    }
    return bytes;
}

} // namespace

TEST(JpegHeader, DamagedSegmentsAreTakenExactlyWhenOpenCvReadsThem)
{
    const PmxTest::TempDir dir;
    const std::string path = dir.file("damaged.jpg");
    for (const PmxTest::DamagedJpeg& file : PmxTest::jpegsWithDamagedSegments()) {
        SCOPED_TRACE(file.name);
        PmxTest::writeBytes(path, file.bytes);
        const cv::Mat image = cv::imread(path, cv::IMREAD_UNCHANGED);
        ASSERT_EQ(image.empty(), !file.readable);
        const std::optional<Pmx::ImageHeader> header = headerOf(path);
        ASSERT_EQ(header.has_value(), file.readable);
        if (header)
            expectSizeOf(*header, image);
    }
}

TEST(JpegHeader, MutatedFilesThatOpenCvReadsAreTakenWithTheirSize)
{
    const PmxTest::TempDir dir;
    const std::vector<std::string> originals = seeds(dir);
    const std::string path = dir.file("mutant.jpg");
    std::mt19937 random(20240612u);
    constexpr int kMutants = 2000;
    int read = 0;
    for (int i = 0; i < kMutants; ++i) {
        PmxTest::writeBytes(path, mutant(originals[static_cast<size_t>(i) % originals.size()], random));
        const cv::Mat image = cv::imread(path, cv::IMREAD_UNCHANGED);
        if (image.empty())
            continue;
        ++read;
        SCOPED_TRACE(testing::Message() << "mutant " << i);
        const std::optional<Pmx::ImageHeader> header = headerOf(path);
        ASSERT_TRUE(header.has_value());
        expectSizeOf(*header, image);
    }
    // Enough of them are still pictures for the run to prove something.
    EXPECT_GT(read, kMutants / 4);
}
