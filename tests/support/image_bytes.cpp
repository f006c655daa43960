/*
 * Assembles file bytes by hand. Little-endian field writers feed a GIF builder and a DICOM element
 * writer, and a DICOM builder calls that writer in file order. The finished bytes go to disk
 * whole, or padded to a larger size with zeros.
 */
#include "support/image_bytes.h"

#include <filesystem>
#include <fstream>

namespace PmxTest {

void writeBytes(const std::string& file, const std::string& bytes)
{
    std::ofstream(file, std::ios::binary) << bytes;
}

void writeSparse(const std::string& file, const std::string& bytes, uint64_t size)
{
    writeBytes(file, bytes);
    // Growing the file past the written bytes leaves a zero tail; a size below the byte count
    // would cut the bytes off instead.
    std::filesystem::resize_file(file, size);
}

void put16(std::string& out, uint16_t value)
{
    out.push_back(static_cast<char>(value & 0xff));
    out.push_back(static_cast<char>(value >> 8));
}

void put32(std::string& out, uint32_t value)
{
    put16(out, static_cast<uint16_t>(value & 0xffff));
    put16(out, static_cast<uint16_t>(value >> 16));
}

const std::string transparentGif(
    "\x47\x49\x46\x38\x39\x61\x03\x00\x02\x00\x81\x00\x00\xff\x00\x00\x00\xff\x00\x00\x00\xff\xff\xff\xff"
    "\x21\xf9\x04\x01\x00\x00\x03\x00\x2c\x00\x00\x00\x00\x03\x00\x02\x00\x00\x02\x04\x44\xa8\x11\x29\x00\x3b",
    51);

std::string gifBytes(uint16_t width, uint16_t height, int tableBits, int codeSize)
{
    std::string out = "GIF89a";
    put16(out, width);
    put16(out, height);
    // The packed byte sets the table flag and stores tableBits - 1, the way GIF states a table of
    // 2^tableBits entries; tableBits 2 gives 0x81.
    out += static_cast<char>(0x80 | (tableBits - 1));
    out += std::string(2, '\0');
    // Three bytes per entry, all the same byte; tableBits 2 gives 12 bytes.
    out += std::string(size_t{3} << tableBits, '\x40');
    out += '\x2c';
    out += std::string(4, '\0');
    put16(out, width);
    put16(out, height);
    out += '\0';
    out += static_cast<char>(codeSize);
    out += std::string("\x02\x44\x01\x00\x3b", 5);
    return out;
}

void putElement(std::string& out, uint16_t group, uint16_t element, const std::string& vr, std::string value)
{
    // Values are padded to an even length, UIDs with a zero byte and everything else with a space.
    if (value.size() % 2)
        value.push_back(vr == "UI" ? '\0' : ' ');
    put16(out, group);
    put16(out, element);
    out += vr;
    // OB takes two reserved bytes and a 32-bit length; the other representations used here take a
    // 16-bit length.
    if (vr == "OB") {
        put16(out, 0);
        put32(out, static_cast<uint32_t>(value.size()));
    } else {
        put16(out, static_cast<uint16_t>(value.size()));
    }
    out += value;
}

namespace {

std::string us(uint16_t value)
{
    std::string out;
    put16(out, value);
    return out;
}

} // namespace

std::string dicomBytes(const cv::Mat& grey, size_t* rowsAt)
{
    const std::string secondaryCapture = "1.2.840.10008.5.1.4.1.1.7";
    std::string meta;
    putElement(meta, 0x0002, 0x0001, "OB", std::string("\0\1", 2));
    putElement(meta, 0x0002, 0x0002, "UI", secondaryCapture);
    putElement(meta, 0x0002, 0x0003, "UI", "1.2.3.4.5");
    putElement(meta, 0x0002, 0x0010, "UI", "1.2.840.10008.1.2.1");
    std::string file(128, '\0');
    file += "DICM";
    std::string metaLength;
    // The meta group is built first so that its byte count can go into the group-length element
    // that precedes it.
    put32(metaLength, static_cast<uint32_t>(meta.size()));
    putElement(file, 0x0002, 0x0000, "UL", metaLength);
    file += meta;
    putElement(file, 0x0008, 0x0016, "UI", secondaryCapture);
    putElement(file, 0x0008, 0x0018, "UI", "1.2.3.4.5");
    putElement(file, 0x0028, 0x0002, "US", us(1));
    putElement(file, 0x0028, 0x0004, "CS", "MONOCHROME2");
    // The value starts 8 bytes into the element, after the 2-byte group, the 2-byte element, the
    // 2-letter VR and the 2-byte length.
    if (rowsAt)
        *rowsAt = file.size() + 8;
    putElement(file, 0x0028, 0x0010, "US", us(static_cast<uint16_t>(grey.rows)));
    putElement(file, 0x0028, 0x0011, "US", us(static_cast<uint16_t>(grey.cols)));
    putElement(file, 0x0028, 0x0100, "US", us(8));
    putElement(file, 0x0028, 0x0101, "US", us(8));
    putElement(file, 0x0028, 0x0102, "US", us(7));
    putElement(file, 0x0028, 0x0103, "US", us(0));
    // The pixels are grey.total() bytes from the matrix's start; an odd count, as in 3 x 3, gets
    // one padding space from putElement.
    putElement(file, 0x7fe0, 0x0010, "OB", std::string(grey.ptr<char>(), grey.total()));
    return file;
}

} // namespace PmxTest
