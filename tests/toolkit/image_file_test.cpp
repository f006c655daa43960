/*
 * Checks readImageFile and the reading around it: each test writes bytes into its own temporary
 * directory through the fixture's write, reads them back and compares the picture or the failure
 * text. The helpers make those bytes: encoded wraps cv::imencode, tiffBytes builds a TIFF that is
 * only a header, and setBigEndian and setLittleEndian overwrite size fields at each format's fixed
 * offsets. Readings run in child processes, so the tests also bound how long a refusal takes and
 * count the live children. readAhead starts a reading that a later readImageFile of the same
 * unchanged path takes, and stopEveryReading ends them all.
 */
#include "toolkit/image_file.h"

#include "platform/memory.h"

#include "support/fixtures.h"
#include "support/image_bytes.h"
#include "support/jpeg_files.h"
#include "support/processes.h"
#include "support/program_session.h"
#include "support/temp_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

using namespace Pmx;
using namespace PmxTest;

namespace {

// Writes the low count bytes of value, most significant first: value 32768 with count 2 gives 0x80
// then 0x00. The caller keeps at + count within the string.
void setBigEndian(std::string& bytes, size_t at, uint32_t value, int count)
{
    for (int i = count - 1; i >= 0; --i, value >>= 8)
        bytes[at + static_cast<size_t>(i)] = static_cast<char>(value & 0xff);
}

// Four bytes, least significant first: 20000 (0x4e20) becomes 0x20 0x4e 0x00 0x00.
void setLittleEndian(std::string& bytes, size_t at, uint32_t value)
{
    for (size_t i = 0; i < 4; ++i, value >>= 8)
        bytes[at + i] = static_cast<char>(value & 0xff);
}

// A little-endian TIFF header whose first directory gives the size, samples and bits.
std::string tiffBytes(uint32_t width, uint32_t height, uint16_t samples, uint16_t bits)
{
    // "II" marks little-endian order and '*' is the magic 42; the directory offset 8 points just
    // past this header, and its entry count, 4, matches the entries written below.
    std::string out("II*\0", 4);
    put32(out, 8);
    put16(out, 4);
    // Each 12-byte entry is tag, type (3 is SHORT, 4 is LONG), a count of one and the value; a
    // SHORT fits the low bytes of the little-endian value field.
    const auto entry = [&out](uint16_t tag, uint16_t type, uint32_t value) {
        put16(out, tag);
        put16(out, type);
        put32(out, 1);
        put32(out, value);
    };
    // 256 and 257 are width and length, 258 bits per sample and 277 samples per pixel; with no
    // strip tags there is nothing to decode.
    entry(256, 4, width);
    entry(257, 4, height);
    entry(258, 3, bits);
    entry(277, 3, samples);
    put32(out, 0);
    return out;
}

// The bytes OpenCV writes for a small image under this name.
std::string encoded(const std::string& extension, const cv::Mat& image)
{
    std::vector<uchar> bytes;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions returning
    // void.
    EXPECT_TRUE(cv::imencode(extension, image, bytes)) << extension;
    return std::string(bytes.begin(), bytes.end());
}

size_t find(const std::string& bytes, const std::string& what)
{
    const size_t at = bytes.find(what);
    EXPECT_NE(at, std::string::npos);
    return at;
}

class ImageFileTest : public testing::Test {
protected:
    std::string write(const std::string& name, const std::string& bytes) const
    {
        writeBytes(dir.file(name), bytes);
        return dir.file(name);
    }

    PmxTest::TempDir dir;
};

} // namespace

TEST_F(ImageFileTest, ReadsPicturesAsStored)
{
    // The 16-bit PNG checks that depth survives, the DICOM bytes under a .jpg name that content
    // picks the format, and the GIF comes back with four channels and an opaque alpha.
    const cv::Mat deep = makeGradient(40, 30, CV_16UC3);
    const cv::Mat grey = makeGradient(7, 5, CV_8UC1);
    const struct {
        std::string name;
        std::string bytes;
        cv::Mat expected;
    } cases[] = {
        {"deep.png", encoded(".png", deep), deep},
        {"scan.dcm", dicomBytes(grey), grey},
        {"scan.jpg", dicomBytes(grey), grey}, // by content, whatever the name
        {"tiny.gif", gifBytes(1, 1, 1, 2), cv::Mat(1, 1, CV_8UC4, cv::Scalar(0x40, 0x40, 0x40, 255))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ImageReadResult read = readImageFile(write(c.name, c.bytes));
        EXPECT_EQ(read.failure, "");
        EXPECT_TRUE(sameImage(read.image, c.expected));
        // The pixels are the reader's own, and stay valid after a copy is released.
        cv::Mat copy = read.image;
        copy.release();
        EXPECT_TRUE(sameImage(read.image, c.expected));
    }
}

TEST_F(ImageFileTest, JpegsWhoseDamagedSegmentsLibjpegReadsPastAreRead)
{
    // cv::imread of the same path is the expected picture, so the reader must match what OpenCV
    // reads.
    for (const DamagedJpeg& file : jpegsWithDamagedSegments()) {
        if (!file.readable)
            continue;
        SCOPED_TRACE(file.name);
        const std::string path = write(std::string(file.name) + ".jpg", file.bytes);
        const ImageReadResult read = readImageFile(path);
        EXPECT_EQ(read.failure, "");
        EXPECT_TRUE(sameImage(read.image, cv::imread(path, cv::IMREAD_UNCHANGED)));
    }
}

TEST_F(ImageFileTest, HeadersClaimingHugePicturesAreRefusedBeforeDecoding)
{
    const cv::Mat small = makeGradient(32, 24, CV_8UC3);
    std::string jpeg = encoded(".jpg", small);
    // A 0xffc0 frame header has the marker, a two-byte length and a precision byte before the
    // height, so +5 reaches the height and +2 more the width.
    const size_t frame = find(jpeg, "\xff\xc0") + 5;
    setBigEndian(jpeg, frame, 32768, 2);
    setBigEndian(jpeg, frame + 2, 32768, 2);
    std::string png = encoded(".png", small);
    // After PNG's 8-byte signature, the IHDR length and type put the big-endian width at 16 and
    // the height at 20.
    setBigEndian(png, 16, 20000, 4);
    setBigEndian(png, 20, 20000, 4);
    std::string bmp = encoded(".bmp", small);
    // BMP's info header keeps the little-endian width at 18 and the height at 22.
    setLittleEndian(bmp, 18, 20000);
    setLittleEndian(bmp, 22, 20000);
    std::string sun = encoded(".ras", small);
    setBigEndian(sun, 4, 20000, 4);
    setBigEndian(sun, 8, 20000, 4);
    std::string j2k = encoded(".jp2", makeGradient(64, 48, CV_8UC3));
    // After the 0xff4f and 0xff51 markers and the SIZ length and capabilities fields, the width is
    // 8 bytes in and the height 4 after it.
    const size_t size = find(j2k, "\xff\x4f\xff\x51") + 8;
    setBigEndian(j2k, size, 20000, 4);
    setBigEndian(j2k, size + 4, 20000, 4);
    // The RIFF size 22 counts "WEBP", "VP8X", the chunk size and its 10 bytes; VP8X stores each
    // dimension as 24 bits one less than the size, so 0x004e1f, 19999, means 20000.
    std::string webp = "RIFF";
    put32(webp, 22);
    webp += "WEBPVP8X";
    put32(webp, 10);
    webp += std::string(4, '\0');
    webp += std::string("\x1f\x4e\x00\x1f\x4e\x00", 6); // 20000 x 20000
    std::string dicom = dicomBytes(makeGradient(7, 5, CV_8UC1));
    size_t rowsAt = 0;
    // This call only fills rowsAt, the offset of the Rows value; its bytes are dropped.
    dicomBytes(makeGradient(7, 5, CV_8UC1), &rowsAt);
    // Both bytes 0xff make the 16-bit Rows 65535, the size the message reports.
    dicom[rowsAt] = dicom[rowsAt + 1] = '\xff';
    dicom[rowsAt + 10] = dicom[rowsAt + 11] = '\xff'; // the columns, in the next element

    const struct {
        std::string name;
        std::string bytes;
        std::string size;
    } cases[] = {
        {"huge.gif", gifBytes(32768, 32768, 1, 2), "32768 x 32768"},
        {"huge.jpg", jpeg, "32768 x 32768"},
        {"huge.png", png, "20000 x 20000"},
        {"huge.bmp", bmp, "20000 x 20000"},
        {"huge.ras", sun, "20000 x 20000"},
        {"huge.jp2", j2k, "20000 x 20000"},
        {"huge.webp", webp, "20000 x 20000"},
        {"huge.dcm", dicom, "65535 x 65535"},
        {"huge.tif", tiffBytes(20000, 20000, 1, 8), "20000 x 20000"},
        {"huge.pgm", "P5\n# a comment\n20000 20000\n255\n", "20000 x 20000"},
    };
    // The reading process is started first, and the codecs set up in it, which takes seconds
    // on a busy machine: each refusal below then comes from the header alone, well within the
    // time its child has for the header, not at the end of that time nor after a decode.
    ASSERT_FALSE(readImageFile(write("small.bmp", encoded(".bmp", small))).image.empty());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto start = std::chrono::steady_clock::now();
        // The message names the size read from the header, so a wrong offset or byte order shows
        // as a different text.
        const ImageReadResult read = readImageFile(write(c.name, c.bytes));
        EXPECT_TRUE(read.image.empty());
        EXPECT_EQ(read.failure, "the picture is too large (" + c.size + ")");
        EXPECT_LT(std::chrono::steady_clock::now() - start, kHeaderTimeLimit / 2);
    }
}

TEST_F(ImageFileTest, PicturesWhoseCopiesWouldNotFitInMemoryAreRefused)
{
    // 2^28 pixels of four 64-bit samples: 8 GiB a copy.
    const uint64_t bytes = kMaxImagePixels * 4 * 8;
    // Where four 8 GiB copies fit in physical memory the picture would be read, so the test is
    // skipped.
    if (bytes * 4 <= physicalMemory())
        GTEST_SKIP() << "this computer holds four copies";
    // 16384 x 16384 is 2^28 pixels; the TIFF has only a header, so the refusal comes from its
    // sizes.
    const ImageReadResult read = readImageFile(write("deep.tif", tiffBytes(16384, 16384, 4, 64)));
    EXPECT_EQ(read.failure, "the picture is too large (16384 x 16384)");
}

TEST_F(ImageFileTest, DamagedStructuresAreRefusedBeforeAnyDecoderSeesThem)
{
    std::string damagedLength = dicomBytes(makeGradient(7, 5, CV_8UC1));
    size_t rowsAt = 0;
    dicomBytes(makeGradient(7, 5, CV_8UC1), &rowsAt);
    // The two bytes before the Rows value are its little-endian length: 0xeff0 is 61424.
    damagedLength[rowsAt - 2] = '\xf0'; // the Rows element now claims 61424 bytes
    damagedLength[rowsAt - 1] = '\xef';
    std::string unended = dicomBytes(makeGradient(7, 5, CV_8UC1));
    // The same image gives the same layout, so rowsAt still holds: the 8 bytes before the Rows
    // value become a pixel-data element of VR OB whose length 0xffffffff means undefined, with no
    // delimiter ever following.
    unended.replace(rowsAt - 8, 8, std::string("\xe0\x7f\x10\x00OB\0\0\xff\xff\xff\xff", 12)); // pixel data that never ends

    const struct {
        std::string name;
        std::string bytes;
    } cases[] = {
        {"length.dcm", damagedLength},
        {"unended.dcm", unended},
        {"codes.gif", gifBytes(8, 8, 1, 8)}, // code size 8 with a colour table of 2 entries
        {"cut.gif", gifBytes(8, 8, 1, 2).substr(0, 30)},
        {"notes.png", "not a picture at all"},
        {"empty.jpg", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ImageReadResult read = readImageFile(write(c.name, c.bytes));
        EXPECT_TRUE(read.image.empty());
        EXPECT_EQ(read.failure, "the file is damaged or not a picture");
    }
}

TEST_F(ImageFileTest, OnlyRegularFilesAreRead)
{
    // A FIFO with no writer would block an open and /dev/zero never ends; the two-second bound
    // below shows that neither was waited on.
    ASSERT_EQ(mkfifo(dir.file("waiting.png").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", dir.file("endless.gif"));
    std::filesystem::create_directory(dir.file("folder.jpg"));
    const struct {
        std::string path;
        std::string failure;
    } cases[] = {
        {dir.file("waiting.png"), "not a regular file"},
        {dir.file("endless.gif"), "not a regular file"},
        {dir.file("folder.jpg"), "not a regular file"},
        {dir.file("missing.jpg"), "the file cannot be opened"},
        {"", "the file cannot be opened"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto start = std::chrono::steady_clock::now();
        const ImageReadResult read = readImageFile(c.path);
        EXPECT_TRUE(read.image.empty());
        EXPECT_EQ(read.failure, c.failure);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    }

    // A readable picture behind a link is read.
    const cv::Mat picture = makeGradient(9, 6, CV_8UC3);
    write("real.png", encoded(".png", picture));
    std::filesystem::create_symlink(dir.file("real.png"), dir.file("link.png"));
    EXPECT_TRUE(sameImage(readImageFile(dir.file("link.png")).image, picture));
}

TEST_F(ImageFileTest, AFileReadAheadIsTakenOnlyWhileItIsUnchanged)
{
    const cv::Mat first = makeGradient(40, 30, CV_8UC3);
    const cv::Mat second = ~first;
    const std::string photo = write("photo.png", encoded(".png", first));
    const std::string other = write("other.png", encoded(".png", second));

    // photo's reading starts ahead and the next readImageFile of it takes that result; other is
    // read on its own.
    readAhead(photo);
    EXPECT_TRUE(sameImage(readImageFile(photo).image, first));
    EXPECT_TRUE(sameImage(readImageFile(other).image, second)) << "another path is read anew";

    // Replaced after the reading began: the new content is read.
    readAhead(photo);
    // photo is replaced while its reading is under way.
    std::filesystem::rename(other, photo);
    EXPECT_TRUE(sameImage(readImageFile(photo).image, second));

    readAhead(photo);
    std::filesystem::remove(photo);
    const ImageReadResult gone = readImageFile(photo);
    EXPECT_TRUE(gone.image.empty());
    EXPECT_EQ(gone.failure, "the file cannot be opened");
}

// Pictures large enough for memory of their own, and streamed from the child in many parts,
// among small ones: a picture still held keeps its pixels whatever is read after it.
TEST_F(ImageFileTest, APictureHeldNeverChangesWhateverIsReadAfterIt)
{
    // 2000 x 1000 pixels at three bytes each are 6,000,000 bytes.
    const cv::Mat bright = makeGradient(2000, 1000, CV_8UC3);
    const cv::Mat dark = ~bright;
    const cv::Mat small = makeGradient(9, 7, CV_8UC4);
    const std::string brightFile = write("bright.png", encoded(".png", bright));
    const std::string darkFile = write("dark.png", encoded(".png", dark));
    const std::string smallFile = write("small.png", encoded(".png", small));

    ImageReadResult held = readImageFile(brightFile);
    const ImageReadResult next = readImageFile(darkFile);
    EXPECT_TRUE(sameImage(held.image, bright));
    EXPECT_TRUE(sameImage(next.image, dark));

    // With held released, each round checks that next, still held, stays dark after another read
    // and a read-ahead.
    held.image.release();
    for (const auto& [file, expected] : {std::pair{darkFile, dark}, std::pair{smallFile, small},
                                         std::pair{brightFile, bright}}) {
        SCOPED_TRACE(file);
        ImageReadResult again = readImageFile(file);
        EXPECT_TRUE(sameImage(again.image, expected));
        EXPECT_TRUE(sameImage(next.image, dark));
        readAhead(brightFile);
        EXPECT_TRUE(sameImage(again.image, expected)) << "a reading ahead leaves held pictures alone";
        EXPECT_TRUE(sameImage(readImageFile(brightFile).image, bright));
    }
}

// The end of the program stops every reading, wherever it is held, and waits for the threads
// that talk to the children: they end as soon as they have killed them.
TEST_F(ImageFileTest, EveryReadingStopsForTheEndAndItsThreadsEndAtOnce)
{
    // Headers that never end, in files of 8 GiB that take no room; a JPEG's name also has its
    // reduced picture read.
    for (const char* name : {"held.pgm", "ahead.pgm", "reduced.jpg"})
        writeSparse(dir.file(name), "P5\n#", uint64_t{8} << 30);
    // held and reduced keep ImageReading objects while ahead is only read ahead, so the stop must
    // reach both kinds.
    const std::shared_ptr<ImageReading> held = ImageReading::start(dir.file("held.pgm"));
    readAhead(dir.file("ahead.pgm"));
    const std::shared_ptr<ImageReading> reduced =
        ImageReading::start(dir.file("reduced.jpg"), [](const cv::Size& full) { return full / 16; });
    const auto readingChildren = [] { return liveDescendants(getpid(), 2).size(); };
    // held, ahead and the JPEG's full and reduced readings make four children.
    ASSERT_TRUE(eventually([&] { return readingChildren() == 4; })) << readingChildren() << " children";

    const auto asked = std::chrono::steady_clock::now();
    // The call must return within 3 of its 30 seconds: the threads end once they have killed their
    // children.
    EXPECT_TRUE(stopEveryReading(std::chrono::seconds(30)));
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count(), 3.0)
        << "waited for the bound rather than for the threads";
    for (const auto& reading : {held, reduced}) {
        EXPECT_TRUE(reading->finished());
        EXPECT_EQ(reading->result().failure, "reading the file was stopped");
    }
    EXPECT_TRUE(eventually([&] { return readingChildren() == 0; }, 5.0)) << readingChildren() << " children";
}
