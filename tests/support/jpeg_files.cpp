#include "support/jpeg_files.h"

#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <memory>

// jpeglib.h needs the standard I/O declarations first.
#include <jpeglib.h>

namespace PmxTest {

namespace {

void setSampling(jpeg_compress_struct& info, Chroma chroma)
{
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
    if (image.depth() != CV_8U || image.channels() != (fourChannels ? 4 : 3))
        return false;
    const std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!file)
        return false;
    cv::Mat pixels;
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
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file.get());
    info.image_width = static_cast<JDIMENSION>(pixels.cols);
    info.image_height = static_cast<JDIMENSION>(pixels.rows);
    info.input_components = pixels.channels();
    info.in_color_space = fourChannels ? JCS_CMYK : pixels.channels() == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    if (options.colour == JpegColour::Rgb)
        jpeg_set_colorspace(&info, JCS_RGB);
    else if (options.colour == JpegColour::Ycck)
        jpeg_set_colorspace(&info, JCS_YCCK);
    jpeg_set_quality(&info, options.quality, TRUE);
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

} // namespace PmxTest
