/*
 * Makes JPEG test inputs three ways: libjpeg's compressor, for control of colour space, sampling
 * and coding; OpenCV's encoder, for small files then patched byte by byte; and plain segment
 * builders. jpegLayout walks the marker segments up to the first scan, and the damaged-file list
 * uses it to find where to insert or change bytes. The endless file keeps only headers, followed
 * by a sparse zero tail.
 */
#include "support/jpeg_files.h"

#include "support/image_bytes.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdint>
#include <cstdio>
#include <memory>

// jpeglib.h needs the standard I/O declarations first.
#include <jpeglib.h>

namespace PmxTest {

namespace {

void setSampling(jpeg_compress_struct& info, Chroma chroma)
{
    // Only the first component gets these factors while the others stay at 1, so luma at 2 x 2
    // leaves chroma at half size each way (4:2:0).
    int h = 1, v = 1;
    switch (chroma) {
    case Chroma::Subsampled420: h = 2; v = 2; break;
    case Chroma::Subsampled422: h = 2; break;
    case Chroma::Subsampled440: v = 2; break;
    case Chroma::Subsampled411: h = 4; break;
    case Chroma::Full444: break;
    }
    info.comp_info[0].h_samp_factor = h;
    info.comp_info[0].v_samp_factor = v;
    for (int i = 1; i < info.num_components; ++i) {
        info.comp_info[i].h_samp_factor = 1;
        info.comp_info[i].v_samp_factor = 1;
    }
    // YCCK's K is full size, as the luma.
    if (info.jpeg_color_space == JCS_YCCK) {
        info.comp_info[3].h_samp_factor = h;
        info.comp_info[3].v_samp_factor = v;
    }
}

} // namespace

bool writeJpeg(const std::string& path, const cv::Mat& image, const JpegOptions& options)
{
    const bool fourChannels = options.colour == JpegColour::Cmyk || options.colour == JpegColour::InvertedCmyk ||
                              options.colour == JpegColour::Ycck;
    // The channel count must match the colour kind: four for the CMYK kinds and YCCK, three
    // otherwise, Grey included, since it converts from BGR.
    if (image.depth() != CV_8U || image.channels() != (fourChannels ? 4 : 3))
        return false;
    // The file closes when the function returns, which is after the ferror check at its end.
    const std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!file)
        return false;
    cv::Mat pixels;
    // libjpeg takes RGB order, so BGR is swapped; inverted CMYK stores 255 minus each channel.
    if (options.colour == JpegColour::Grey)
        cv::cvtColor(image, pixels, cv::COLOR_BGR2GRAY);
    else if (!fourChannels)
        cv::cvtColor(image, pixels, cv::COLOR_BGR2RGB);
    else if (options.colour == JpegColour::InvertedCmyk)
        cv::bitwise_not(image, pixels);
    else
        pixels = image.clone();

    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    // The standard error manager ends the process on a fatal libjpeg error, so false comes back
    // only for an unopened file or a stream error.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file.get());
    info.image_width = static_cast<JDIMENSION>(pixels.cols);
    info.image_height = static_cast<JDIMENSION>(pixels.rows);
    info.input_components = pixels.channels();
    // This describes the pixels handed over; jpeg_set_defaults picks the stored space from it,
    // YCbCr for RGB input.
    info.in_color_space = fourChannels ? JCS_CMYK : pixels.channels() == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    if (options.colour == JpegColour::Rgb)
        jpeg_set_colorspace(&info, JCS_RGB);
    else if (options.colour == JpegColour::Ycck)
        jpeg_set_colorspace(&info, JCS_YCCK);
    jpeg_set_quality(&info, options.quality, TRUE);
    // Sampling is set only where there is chroma, and it must follow jpeg_set_colorspace, which
    // resets the components' factors.
    if (options.colour == JpegColour::YCbCr || options.colour == JpegColour::Ycck)
        setSampling(info, options.chroma);
    if (options.progressive)
        jpeg_simple_progression(&info);
    info.arith_code = options.arithmetic ? TRUE : FALSE;
    info.restart_interval = static_cast<unsigned>(options.restartInterval);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = pixels.ptr<JSAMPLE>(static_cast<int>(info.next_scanline));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return std::ferror(file.get()) == 0;
}

bool writeJpeg(const std::string& path, const cv::Mat& bgr, int quality, Chroma chroma)
{
    JpegOptions options;
    options.quality = quality;
    options.chroma = chroma;
    return writeJpeg(path, bgr, options);
}

void writeEndlessJpeg(const std::string& path)
{
    std::vector<uchar> bytes;
    // A restart marker after every block (interval 1) keeps the decoder hunting for the next
    // marker through the zero tail.
    cv::imencode(".jpg", cv::Mat(16, 16, CV_8UC3, cv::Scalar::all(128)), bytes, {cv::IMWRITE_JPEG_RST_INTERVAL, 1});
    std::string jpeg(bytes.begin(), bytes.end());
    // Height and width start five bytes after the frame marker; both become 16384 as big-endian
    // values.
    jpeg.replace(jpeg.find("\xff\xc0") + 5, 4, std::string("\x40\x00\x40\x00", 4)); // the frame's height and width
    const size_t scan = jpeg.find("\xff\xda");
    // The big-endian length counts its own two bytes but not the marker, hence the added 2 to
    // reach the first coded byte.
    const size_t scanHeader = 2 + static_cast<uchar>(jpeg[scan + 2]) * 256 + static_cast<uchar>(jpeg[scan + 3]);
    // Only the headers are kept, then the file is stretched to 2^40 bytes of zeros.
    writeSparse(path, jpeg.substr(0, scan + scanHeader), uint64_t{1} << 40);
}

std::string withJpegSegment(std::string jpeg, unsigned char marker, const std::string& payload)
{
    // The length field counts its own two bytes plus the payload, so a 14-byte payload gives 16.
    const size_t length = payload.size() + 2;
    const std::string start{'\xff', static_cast<char>(marker), static_cast<char>(length >> 8), static_cast<char>(length & 0xff)};
    // Offset 2 is just past the start-of-image marker, so the new segment comes before every
    // segment the encoder wrote.
    return jpeg.insert(2, start + payload);
}

std::string exifOrientation(int orientation)
{
    std::string exif("Exif\0\0", 6);
    exif += std::string("II*\0\x08\0\0\0", 8);                     // TIFF header, directory at 8
    exif += std::string("\x01\0", 2);                              // one entry:
    exif += std::string("\x12\x01\x03\0\x01\0\0\0", 8);            // 0x0112, SHORT, count 1
    exif += std::string{static_cast<char>(orientation), 0, 0, 0};  // its value
    exif += std::string(4, '\0');                                  // no next directory
    return exif;
}

JpegLayout jpegLayout(const std::string& jpeg)
{
    JpegLayout result;
    // The walk stops at the first byte that is not 0xff, or when fewer than four bytes remain.
    size_t at = 2;
    while (at + 4 <= jpeg.size() && static_cast<unsigned char>(jpeg[at]) == 0xff) {
        const auto marker = static_cast<unsigned char>(jpeg[at + 1]);
        // Lengths are big-endian and include their own two bytes, so the next marker is 2 + length
        // ahead.
        const size_t length = static_cast<unsigned char>(jpeg[at + 2]) << 8 | static_cast<unsigned char>(jpeg[at + 3]);
        result.segments.push_back(at);
        at += 2 + length;
        // Coded data begins where the scan header ends; a file with no scan leaves scanData at 0.
        if (marker == 0xda) {
            result.scanData = at;
            break;
        }
    }
    return result;
}

std::vector<DamagedJpeg> jpegsWithDamagedSegments()
{
    std::vector<uchar> encoded;
    cv::imencode(".jpg", cv::Mat(1, 1, CV_8UC3, cv::Scalar(40, 120, 200)), encoded);
    const std::string jpeg(encoded.begin(), encoded.end());
    const JpegLayout parts = jpegLayout(jpeg);
    // Between the first segment (JFIF) and the second.
    const auto inserted = [&](const std::string& bytes) { return std::string(jpeg).insert(parts.segments.at(1), bytes); };
    size_t frame = 0;
    size_t frameEnd = 0;
    // Finds the baseline frame (marker 0xc0) and the start of the segment after it; with several
    // frames, the last one found wins.
    for (size_t i = 0; i + 1 < parts.segments.size(); ++i) {
        if (static_cast<unsigned char>(jpeg[parts.segments[i] + 1]) == 0xc0) {
            frame = parts.segments[i];
            frameEnd = parts.segments[i + 1];
        }
    }
    const auto changed = [&](size_t at, char value) {
        std::string bytes = jpeg;
        bytes.at(at) = value;
        return bytes;
    };
    // The third field says whether the copy is expected to be read; in the frame segment, byte 1
    // is the marker type and byte 4 the sample precision.
    return {
        {"stray byte", inserted(std::string(1, '\0')), true},
        {"stray bytes and fill bytes", inserted("\x12\x34\xff\xff"), true},
        {"stuffed zero", inserted(std::string("\xff\0", 2)), true},
        {"restart marker", inserted("\xff\xd0"), true},
        {"comment of length 0", inserted(std::string("\xff\xfe\0\0", 4)), true},
        {"comment of length 1", inserted(std::string("\xff\xfe\0\x01", 4)), true},
        // Its length leaves out the TIFF header that follows, which holds no 0xff.
        {"EXIF segment shorter than its data", inserted(std::string("\xff\xe1\0\x08" "Exif\0\0II*\0\x08\0\0\0", 18)), true},
        {"quantisation tables of length 0", inserted(std::string("\xff\xdb\0\0", 4)), false},
        {"restart interval of length 5", inserted(std::string("\xff\xdd\0\x05\0\x01\0", 7)), false},
        {"reserved marker", inserted(std::string("\xff\x02\0\x02", 4)), false},
        {"second start of image", inserted("\xff\xd8"), false},
        {"end of image before the frame", inserted("\xff\xd9"), false},
        {"second frame", std::string(jpeg).insert(frameEnd, jpeg.substr(frame, frameEnd - frame)), false},
        {"lossless frame", changed(frame + 1, '\xc3'), false},
        {"12-bit samples", changed(frame + 4, '\x0c'), false},
    };
}

} // namespace PmxTest
