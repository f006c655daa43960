#include "toolkit/jpeg_reader.h"

#include "toolkit/decoder_input.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>

// jpeglib.h needs the standard I/O declarations first.
#include <jerror.h>
#include <jpeglib.h>

namespace Pmx {

namespace {

// Rows handed to libjpeg in one call. It fills as many as one row group gives (up to 16 for
// 4:2:0); asking for more than it recommends saves calls and changes no pixel.
constexpr int kRowBatch = 16;

struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

// As OpenCV's reader: any error ends the decode at once.
[[noreturn]] void jumpOnError(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

// Warnings are counted, as libjpeg's own handler counts them, but not printed.
void countWarnings(j_common_ptr info, int level)
{
    if (level < 0)
        ++info->err->num_warnings;
}

// A source manager reading the file through its descriptor that hands it to libjpeg as
// jpeg_stdio_src does: in fread's pieces of 4096 bytes from the start of the file (fewer at
// its end), then fake end-of-image markers. libjpeg-turbo decodes an MCU on a faster path only
// while the buffer holds enough bytes, and on damaged data the two paths give other pixels, so
// OpenCV's pixels depend on where its pieces end. The pieces are cut from larger reads.
constexpr size_t kStdioPiece = 4096;
static_assert(DescriptorInput::kBufferBytes % kStdioPiece == 0, "a piece must not straddle two reads");

struct FileSource {
    explicit FileSource(int fd) : file(fd) {}

    jpeg_source_mgr pub{};
    DescriptorInput file;
    const unsigned char* unread = nullptr;  // what was read and not yet handed over
    size_t unreadBytes = 0;
    bool startOfFile = true;  // nothing read yet
    bool endOfFile = false;   // met: only fake markers follow
};

FileSource& sourceOf(j_decompress_ptr info)
{
    return *reinterpret_cast<FileSource*>(info->src);
}

void initSource(j_decompress_ptr info)
{
    sourceOf(info).startOfFile = true;
}

boolean fillInputBuffer(j_decompress_ptr info)
{
    FileSource& source = sourceOf(info);
    if (source.unreadBytes == 0 && !source.endOfFile) {
        const ssize_t count = source.file.fill();
        if (count < 0)
            ERREXIT(info, JERR_FILE_READ);
        source.unread = source.file.buffer();
        source.unreadBytes = static_cast<size_t>(count);
        source.endOfFile = count == 0;
    }
    if (source.unreadBytes == 0) {
        if (source.startOfFile)
            ERREXIT(info, JERR_INPUT_EMPTY);
        // As jpeg_stdio_src: a fake end-of-image marker ends whatever was being read.
        WARNMS(info, JWRN_JPEG_EOF);
        static const JOCTET endOfImage[] = {0xFF, JPEG_EOI};
        source.pub.next_input_byte = endOfImage;
        source.pub.bytes_in_buffer = sizeof endOfImage;
        return TRUE;
    }
    const size_t piece = std::min(source.unreadBytes, kStdioPiece);
    source.pub.next_input_byte = source.unread;
    source.pub.bytes_in_buffer = piece;
    source.unread += piece;
    source.unreadBytes -= piece;
    source.startOfFile = false;
    return TRUE;
}

// As jpeg_stdio_src, through the pieces rather than past them, so the pieces after a skip
// start where that source's do; a skip past the end of the file meets its fake end-of-image
// markers.
void skipInputData(j_decompress_ptr info, long count)
{
    jpeg_source_mgr& source = *info->src;
    if (count <= 0)
        return;
    while (static_cast<size_t>(count) > source.bytes_in_buffer) {
        count -= static_cast<long>(source.bytes_in_buffer);
        fillInputBuffer(info);
    }
    source.next_input_byte += count;
    source.bytes_in_buffer -= static_cast<size_t>(count);
}

void termSource(j_decompress_ptr) {}

// OpenCV's icvCvt_CMYK2BGR_8u_C4C3R, for libjpeg's CMYK output as it comes (Adobe's
// inverted files are not inverted back, by OpenCV or here).
void cmykToBgr(const JSAMPLE* cmyk, uchar* bgr, JDIMENSION width)
{
    for (JDIMENSION i = 0; i < width; ++i, cmyk += 4, bgr += 3) {
        const int c = cmyk[0], m = cmyk[1], y = cmyk[2], k = cmyk[3];
        bgr[2] = static_cast<uchar>(k - ((255 - c) * k >> 8));
        bgr[1] = static_cast<uchar>(k - ((255 - m) * k >> 8));
        bgr[0] = static_cast<uchar>(k - ((255 - y) * k >> 8));
    }
}

bool startsAsJpeg(int fd)
{
    // What OpenCV's JPEG decoder takes a file by; libjpeg alone would also take FF D8 with
    // something else after it.
    unsigned char signature[3];
    return readAt(fd, signature, sizeof signature, 0) == 3 && signature[0] == 0xFF && signature[1] == 0xD8 &&
           signature[2] == 0xFF;
}

// The decompressor and what it uses, destroyed however the decode ends.
class Decoder {
public:
    explicit Decoder(int fd) : source_(fd)
    {
        info_.err = jpeg_std_error(&errors_.pub);
        errors_.pub.error_exit = jumpOnError;
        errors_.pub.emit_message = countWarnings;
        source_.pub.init_source = initSource;
        source_.pub.fill_input_buffer = fillInputBuffer;
        source_.pub.skip_input_data = skipInputData;
        source_.pub.resync_to_restart = jpeg_resync_to_restart;
        source_.pub.term_source = termSource;
    }
    ~Decoder() { jpeg_destroy_decompress(&info_); }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    // Nothing here has a destructor that a jump from libjpeg back to setjmp could skip; the
    // matrix belongs to the caller, who empties it on failure.
    bool decode(int scale, cv::Mat& image)
    {
        if (setjmp(errors_.jump) != 0)
            return false;
        jpeg_create_decompress(&info_);
        info_.src = &source_.pub;

        jpeg_read_header(&info_, TRUE);
        int type;
        switch (info_.num_components) {
        case 1:
            info_.out_color_space = JCS_GRAYSCALE;
            type = CV_8UC1;
            break;
        case 3:
            info_.out_color_space = JCS_EXT_BGR;
            type = CV_8UC3;
            break;
        case 4:
            info_.out_color_space = JCS_CMYK;
            type = CV_8UC3;
            break;
        default:
            return false;
        }
        info_.scale_num = 1;
        info_.scale_denom = static_cast<unsigned>(scale);
        jpeg_calc_output_dimensions(&info_);
        const uint64_t pixels = uint64_t(info_.output_width) * info_.output_height;
        if (pixels == 0 || pixels > kOpenCvMaxPixels)
            return false;
        image.create(static_cast<int>(info_.output_height), static_cast<int>(info_.output_width), type);

        jpeg_start_decompress(&info_);
        const int height = static_cast<int>(info_.output_height);
        JSAMPROW rows[kRowBatch];
        if (info_.out_color_space != JCS_CMYK) {
            // Straight into the matrix.
            while (info_.output_scanline < info_.output_height) {
                const int first = static_cast<int>(info_.output_scanline);
                const int count = std::min(kRowBatch, height - first);
                for (int i = 0; i < count; ++i)
                    rows[i] = image.ptr<JSAMPLE>(first + i);
                if (jpeg_read_scanlines(&info_, rows, static_cast<JDIMENSION>(count)) == 0)
                    return false;
            }
        } else {
            const JSAMPARRAY cmyk = (*info_.mem->alloc_sarray)(
                reinterpret_cast<j_common_ptr>(&info_), JPOOL_IMAGE, info_.output_width * 4, kRowBatch);
            while (info_.output_scanline < info_.output_height) {
                const int first = static_cast<int>(info_.output_scanline);
                const int count = std::min(kRowBatch, height - first);
                const JDIMENSION read = jpeg_read_scanlines(&info_, cmyk, static_cast<JDIMENSION>(count));
                if (read == 0)
                    return false;
                for (JDIMENSION i = 0; i < read; ++i)
                    cmykToBgr(cmyk[i], image.ptr<uchar>(first + static_cast<int>(i)), info_.output_width);
            }
        }
        // What follows the last row (up to the end-of-image marker) changes no pixel, and
        // OpenCV ignores errors found there too: no jpeg_finish_decompress.
        return true;
    }

private:
    jpeg_decompress_struct info_{};
    ErrorManager errors_{};
    FileSource source_;
};

} // namespace

bool decodeJpeg(int fd, int scale, cv::Mat& image)
{
    image.release();
    if ((scale != 1 && scale != 2 && scale != 4 && scale != 8) || !startsAsJpeg(fd))
        return false;
    return emptyUnlessDecoded(image, [&] {
        Decoder decoder(fd);
        return decoder.decode(scale, image);
    });
}

} // namespace Pmx
