#include "toolkit/png_reader.h"

#include "toolkit/decoder_input.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>

namespace Pmx {

namespace {

// As OpenCV's reader, but silent: any error ends the decode at once, warnings go on.
[[noreturn]] void jumpOnError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void ignoreWarning(png_structp, png_const_charp) {}

// The file read through its descriptor, and the part of the buffer not handed out yet.
struct FileSource {
    explicit FileSource(int fd) : file(fd) {}

    DescriptorInput file;
    const unsigned char* next = nullptr;
    size_t available = 0;
};

// libpng asks for exact counts; as its stdio reader, the end of the file inside one is an
// error.
void readFromFile(png_structp png, png_bytep data, size_t length)
{
    FileSource& source = *static_cast<FileSource*>(png_get_io_ptr(png));
    while (length > 0) {
        if (source.available == 0) {
            const ssize_t count = source.file.fill();
            if (count <= 0)
                png_error(png, "Read Error");
            source.next = source.file.buffer();
            source.available = static_cast<size_t>(count);
        }
        const size_t part = std::min(length, source.available);
        std::memcpy(data, source.next, part);
        data += part;
        length -= part;
        source.next += part;
        source.available -= part;
    }
}

// The matrix type OpenCV's reader chooses from the header.
int matrixType(png_structp png, png_infop info)
{
    int channels = 1;
    switch (png_get_color_type(png, info)) {
    case PNG_COLOR_TYPE_RGB:
    case PNG_COLOR_TYPE_PALETTE: {
        png_bytep alphas = nullptr;
        int count = 0;
        png_color_16p colour = nullptr;
        png_get_tRNS(png, info, &alphas, &count, &colour);
        channels = count > 0 ? 4 : 3;
        break;
    }
    case PNG_COLOR_TYPE_GRAY_ALPHA:
    case PNG_COLOR_TYPE_RGB_ALPHA:
        channels = 4;
        break;
    default:
        break;
    }
    return CV_MAKETYPE(png_get_bit_depth(png, info) == 16 ? CV_16U : CV_8U, channels);
}

// The transformations OpenCV's reader asks for, for a matrix of that many channels.
void setTransformations(png_structp png, png_infop info, int channels)
{
    const int colourType = png_get_color_type(png, info);
    const bool colourFile = (colourType & PNG_COLOR_MASK_COLOR) != 0;
    // Native byte order for 16-bit samples; a no-op for 8-bit files.
    png_set_swap(png);
    if (channels < 4)
        png_set_strip_alpha(png);
    else
        png_set_tRNS_to_alpha(png);
    if (colourType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (!colourFile && png_get_bit_depth(png, info) < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    // Grey into one channel needs nothing more: OpenCV's RGB-to-grey request leaves grey
    // files as they are.
    if (channels > 1) {
        if (colourFile)
            png_set_bgr(png);
        else
            png_set_gray_to_rgb(png);
    }
}

// The read structures and the file source, destroyed however the decode ends.
class Decoder {
public:
    explicit Decoder(int fd)
        : png_(png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, jumpOnError, ignoreWarning)), source_(fd)
    {
        if (png_) {
            info_ = png_create_info_struct(png_);
            endInfo_ = png_create_info_struct(png_);
        }
    }
    ~Decoder() { png_destroy_read_struct(&png_, &info_, &endInfo_); }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    // Nothing here has a destructor that a jump from libpng back to setjmp could skip; the
    // matrix belongs to the caller, who empties it on failure.
    bool decode(cv::Mat& image)
    {
        if (!png_ || !info_ || !endInfo_)
            return false;
        if (setjmp(png_jmpbuf(png_)) != 0)
            return false;
        png_set_read_fn(png_, &source_, readFromFile);
        png_read_info(png_, info_);
        const png_uint_32 width = png_get_image_width(png_, info_);
        const png_uint_32 height = png_get_image_height(png_, info_);
        if (uint64_t(width) * height > kOpenCvMaxPixels)
            return false;
        image.create(static_cast<int>(height), static_cast<int>(width), matrixType(png_, info_));
        setTransformations(png_, info_, image.channels());
        const int passes = png_set_interlace_handling(png_);
        png_read_update_info(png_, info_);
        // The rows go straight into the matrix, so libpng must fill them exactly.
        if (png_get_rowbytes(png_, info_) != image.cols * image.elemSize())
            return false;
        for (int pass = 0; pass < passes; ++pass)
            for (int y = 0; y < image.rows; ++y)
                png_read_row(png_, image.ptr(y), nullptr);
        // OpenCV reads on to the end: an error in the chunks after the pixels, or a file cut
        // after them, also gives no image.
        png_read_end(png_, endInfo_);
        return true;
    }

private:
    png_structp png_;
    png_infop info_ = nullptr;
    png_infop endInfo_ = nullptr;
    FileSource source_;
};

} // namespace

bool decodePng(int fd, cv::Mat& image)
{
    image.release();
    return emptyUnlessDecoded(image, [&] {
        Decoder decoder(fd);
        return decoder.decode(image);
    });
}

} // namespace Pmx
