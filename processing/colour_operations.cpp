// Colour operations of the adjustment engine on blue-green-red(-alpha) 8-bit images. A
// four-channel image has its colour channels changed and its alpha kept, as if it went
// through a three-channel copy and had its alpha put back.

#include "processing/pixel_pass.h"
#include "processing/vbqImageProcessing.h"

#include <array>
#include <cmath>

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

namespace Pmx {

namespace {

#if CV_SIMD128
// Sixteen pixels through kernel.lanes, four at a time in single precision.
template <typename Kernel>
void mapSixteen(const Kernel& kernel, cv::v_uint8x16& blue, cv::v_uint8x16& green, cv::v_uint8x16& red)
{
    cv::v_uint16x8 wide[3][2];
    cv::v_expand(blue, wide[0][0], wide[0][1]);
    cv::v_expand(green, wide[1][0], wide[1][1]);
    cv::v_expand(red, wide[2][0], wide[2][1]);
    cv::v_int16x8 narrow[3][2];
    for (int half = 0; half < 2; ++half) {
        cv::v_float32x4 values[3][2];
        for (int c = 0; c < 3; ++c) {
            cv::v_uint32x4 low, high;
            cv::v_expand(wide[c][half], low, high);
            values[c][0] = cv::v_cvt_f32(cv::v_reinterpret_as_s32(low));
            values[c][1] = cv::v_cvt_f32(cv::v_reinterpret_as_s32(high));
        }
        cv::v_int32x4 results[3][2];
        for (int quarter = 0; quarter < 2; ++quarter)
            kernel.lanes(values[0][quarter], values[1][quarter], values[2][quarter], results[0][quarter],
                         results[1][quarter], results[2][quarter]);
        for (int c = 0; c < 3; ++c)
            narrow[c][half] = cv::v_pack(results[c][0], results[c][1]);
    }
    blue = cv::v_pack_u(narrow[0][0], narrow[0][1]);
    green = cv::v_pack_u(narrow[1][0], narrow[1][1]);
    red = cv::v_pack_u(narrow[2][0], narrow[2][1]);
}
#endif

// One pixel through kernel.pixel, alpha kept.
template <int Channels, typename Kernel>
void mapPixel(const Kernel& kernel, const uchar* in, uchar* out)
{
    kernel.pixel(in, out);
    if (Channels == 4)
        out[3] = in[3];
}

// A row of width pixels through kernel, sixteen at a time in 128-bit vectors where the
// library has them.
template <int Channels, typename Kernel>
void mapRow(const Kernel& kernel, const uchar* in, uchar* out, int width)
{
    int x = 0;
#if CV_SIMD128
    for (; x <= width - 16; x += 16) {
        cv::v_uint8x16 blue, green, red, alpha;
        if (Channels == 3)
            cv::v_load_deinterleave(in + x * Channels, blue, green, red);
        else
            cv::v_load_deinterleave(in + x * Channels, blue, green, red, alpha);
        mapSixteen(kernel, blue, green, red);
        if (Channels == 3)
            cv::v_store_interleave(out + x * Channels, blue, green, red);
        else
            cv::v_store_interleave(out + x * Channels, blue, green, red, alpha);
    }
#endif
    for (; x < width; ++x)
        mapPixel<Channels>(kernel, in + x * Channels, out + x * Channels);
}

#if PMX_WIDE_VECTORS
// GCC 12 mistakes the deliberately undefined vectors inside its own 512-bit intrinsics for
// uninitialised values when it inlines them (fixed in GCC 13).
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"

// The byte permute that turns sixteen pixels into planes of sixteen blues, greens, reds
// (and alphas), or, with toPixels, the planes back into pixels.
template <int Channels>
PMX_WIDE __m512i planeOrder(bool toPixels)
{
    alignas(64) uchar order[64] = {};
    for (int i = 0; i < 16; ++i)
        for (int c = 0; c < Channels; ++c) {
            if (toPixels)
                order[Channels * i + c] = static_cast<uchar>(16 * c + i);
            else
                order[16 * c + i] = static_cast<uchar>(Channels * i + c);
        }
    return _mm512_load_si512(order);
}

// Plane c of sixteen pixels as floats.
template <int Plane>
PMX_WIDE __m512 planeValues(__m512i planes)
{
    return _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(planes, Plane)));
}

// Sixteen integers limited to 0..255, as bytes.
PMX_WIDE __m128i toBytes(__m512i values)
{
    return _mm512_cvtepi32_epi8(_mm512_min_epi32(_mm512_max_epi32(values, _mm512_setzero_si512()),
                                                 _mm512_set1_epi32(255)));
}

// mapRow with 512-bit vectors: kernel.wide works on sixteen pixels at once. Three-channel
// pixels move in 16-byte pieces, because a masked 48-byte store followed by a load that
// overlaps it stalls.
template <int Channels, typename Kernel>
PMX_WIDE void mapRowWide(const Kernel& kernel, const uchar* in, uchar* out, int width)
{
    const __m512i toPlanes = planeOrder<Channels>(false);
    const __m512i toPixels = planeOrder<Channels>(true);
    int x = 0;
    for (; x <= width - 16; x += 16) {
        const uchar* from = in + x * Channels;
        uchar* to = out + x * Channels;
        __m512i pixels;
        if (Channels == 3) {
            pixels = _mm512_castsi128_si512(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
            pixels = _mm512_inserti32x4(pixels, _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16)), 1);
            pixels = _mm512_inserti32x4(pixels, _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 32)), 2);
        } else {
            pixels = _mm512_loadu_si512(from);
        }
        __m512i planes = _mm512_permutexvar_epi8(toPlanes, pixels);
        __m512i colours[3];
        kernel.wide(planeValues<0>(planes), planeValues<1>(planes), planeValues<2>(planes), colours);
        planes = _mm512_inserti32x4(planes, toBytes(colours[0]), 0);
        planes = _mm512_inserti32x4(planes, toBytes(colours[1]), 1);
        planes = _mm512_inserti32x4(planes, toBytes(colours[2]), 2);
        pixels = _mm512_permutexvar_epi8(toPixels, planes);
        if (Channels == 3) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm512_castsi512_si128(pixels));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 16), _mm512_extracti32x4_epi32(pixels, 1));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 32), _mm512_extracti32x4_epi32(pixels, 2));
        } else {
            _mm512_storeu_si512(to, pixels);
        }
    }
    for (; x < width; ++x)
        mapPixel<Channels>(kernel, in + x * Channels, out + x * Channels);
}
#endif

// Runs a colour kernel over the rows of source into result (which may be source itself).
// A kernel has pixel(in, out), the plain arithmetic on one pixel's blue, green and red,
// lanes(b, g, r, newB, newG, newR), the same arithmetic on four pixels at once, rounded to
// integers, and wide(b, g, r, rounded), the same on sixteen; every path gives the same bits.
template <int Channels, typename Kernel>
void mapPixels(const cv::Mat& source, cv::Mat& result, const Kernel& kernel)
{
    void (*mapOneRow)(const Kernel&, const uchar*, uchar*, int) = mapRow<Channels, Kernel>;
#if PMX_WIDE_VECTORS
    if (usesWideVectors())
        mapOneRow = mapRowWide<Channels, Kernel>;
#endif
    forEachRowBand(source.rows, [&](int firstRow, int endRow) {
        for (int y = firstRow; y < endRow; ++y)
            mapOneRow(kernel, source.ptr<uchar>(y), result.ptr<uchar>(y), source.cols);
    });
}

// The step that replaces the colour of every pixel of an 8-bit image of 3 or 4 channels
// through kernel; empty for images of other channel counts and for strength 0.
template <typename Kernel>
PixelStep colourStep(int strength, int channels, const Kernel& kernel)
{
    if (strength == 0 || (channels != 3 && channels != 4))
        return {};
    return [kernel](const cv::Mat& in, cv::Mat& out) {
        if (in.channels() == 3)
            mapPixels<3>(in, out, kernel);
        else
            mapPixels<4>(in, out, kernel);
    };
}

float largestOf(float blue, float green, float red)
{
    const float largest = green > blue ? green : blue;
    return red > largest ? red : largest;
}

// The two smaller channels move away from (factor below 0) or towards the largest by
// (largest - c) x factor; the largest stays, as (largest - largest) x factor adds nothing.
void pullTowardsLargest(const uchar* in, uchar* out, float largest, float factor)
{
    for (int c = 0; c < 3; ++c) {
        const float value = in[c];
        out[c] = cv::saturate_cast<uchar>((largest - value) * factor + value);
    }
}

#if CV_SIMD128
cv::v_float32x4 largestOf(const cv::v_float32x4& blue, const cv::v_float32x4& green, const cv::v_float32x4& red)
{
    return cv::v_max(cv::v_max(green, blue), red);
}

void pullTowardsLargest(const cv::v_float32x4 (&in)[3], cv::v_int32x4 (&out)[3], const cv::v_float32x4& largest,
                        const cv::v_float32x4& factor)
{
    for (int c = 0; c < 3; ++c)
        out[c] = cv::v_round((largest - in[c]) * factor + in[c]);
}
#endif

#if PMX_WIDE_VECTORS
PMX_WIDE __m512 largestOf(__m512 blue, __m512 green, __m512 red)
{
    return _mm512_max_ps(_mm512_max_ps(green, blue), red);
}

PMX_WIDE void pullTowardsLargest(const __m512 (&in)[3], __m512i (&out)[3], __m512 largest, __m512 factor)
{
    for (int c = 0; c < 3; ++c)
        out[c] = _mm512_cvtps_epi32(_mm512_add_ps(_mm512_mul_ps(_mm512_sub_ps(largest, in[c]), factor), in[c]));
}

// One half of sixteen floats, as eight doubles.
PMX_WIDE __m512d lowerDoubles(__m512 values) { return _mm512_cvtps_pd(_mm512_castps512_ps256(values)); }

PMX_WIDE __m512d upperDoubles(__m512 values)
{
    return _mm512_cvtps_pd(_mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(values), 1)));
}

// x·kx + y·ky + z·kz, added left to right; the products are commutative, so their order
// within each term does not matter.
PMX_WIDE __m512d sumOfProducts(__m512d x, double kx, __m512d y, double ky, __m512d z, double kz)
{
    const __m512d sum = _mm512_add_pd(_mm512_mul_pd(x, _mm512_set1_pd(kx)), _mm512_mul_pd(y, _mm512_set1_pd(ky)));
    return _mm512_add_pd(sum, _mm512_mul_pd(z, _mm512_set1_pd(kz)));
}
#endif

struct Saturation {
    float factor;

    void pixel(const uchar* in, uchar* out) const { pullTowardsLargest(in, out, largestOf(in[0], in[1], in[2]), factor); }
#if CV_SIMD128
    void lanes(const cv::v_float32x4& blue, const cv::v_float32x4& green, const cv::v_float32x4& red,
               cv::v_int32x4& newBlue, cv::v_int32x4& newGreen, cv::v_int32x4& newRed) const
    {
        cv::v_int32x4 out[3];
        pullTowardsLargest({blue, green, red}, out, largestOf(blue, green, red), cv::v_setall_f32(factor));
        newBlue = out[0];
        newGreen = out[1];
        newRed = out[2];
    }
#endif
#if PMX_WIDE_VECTORS
    PMX_WIDE void wide(__m512 blue, __m512 green, __m512 red, __m512i (&rounded)[3]) const
    {
        pullTowardsLargest({blue, green, red}, rounded, largestOf(blue, green, red), _mm512_set1_ps(factor));
    }
#endif
};

struct Vibrance {
    float weight;

    void pixel(const uchar* in, uchar* out) const
    {
        const float blue = in[0], green = in[1], red = in[2];
        const float largest = largestOf(blue, green, red);
        const float mean = (green + blue + red) / 3.0f;
        pullTowardsLargest(in, out, largest, std::fabs(largest - mean) * 2.0f / 255.0f * weight / 100.0f);
    }
#if CV_SIMD128
    void lanes(const cv::v_float32x4& blue, const cv::v_float32x4& green, const cv::v_float32x4& red,
               cv::v_int32x4& newBlue, cv::v_int32x4& newGreen, cv::v_int32x4& newRed) const
    {
        const cv::v_float32x4 largest = largestOf(blue, green, red);
        const cv::v_float32x4 mean = (green + blue + red) / cv::v_setall_f32(3.0f);
        const cv::v_float32x4 factor = cv::v_abs(largest - mean) * cv::v_setall_f32(2.0f) / cv::v_setall_f32(255.0f) *
                                       cv::v_setall_f32(weight) / cv::v_setall_f32(100.0f);
        cv::v_int32x4 out[3];
        pullTowardsLargest({blue, green, red}, out, largest, factor);
        newBlue = out[0];
        newGreen = out[1];
        newRed = out[2];
    }
#endif
#if PMX_WIDE_VECTORS
    PMX_WIDE void wide(__m512 blue, __m512 green, __m512 red, __m512i (&rounded)[3]) const
    {
        const __m512 largest = largestOf(blue, green, red);
        const __m512 mean = _mm512_div_ps(_mm512_add_ps(_mm512_add_ps(green, blue), red), _mm512_set1_ps(3.0f));
        __m512 factor = _mm512_mul_ps(_mm512_abs_ps(_mm512_sub_ps(largest, mean)), _mm512_set1_ps(2.0f));
        factor = _mm512_div_ps(factor, _mm512_set1_ps(255.0f));
        factor = _mm512_div_ps(_mm512_mul_ps(factor, _mm512_set1_ps(weight)), _mm512_set1_ps(100.0f));
        pullTowardsLargest({blue, green, red}, rounded, largest, factor);
    }
#endif
};

// Red first, then green from the new red, then blue from both new values, each limited
// to 255, in double precision.
struct Sepia {
    double k607, k769, k189, k314, k349, k168, k534, k272, k869;

    explicit Sepia(double p)
        : k607(0.607 * p), k769(0.769 * p), k189(0.189 * p), k314(0.314 * p), k349(0.349 * p), k168(0.168 * p),
          k534(0.534 * p), k272(0.272 * p), k869(0.869 * p)
    {
    }

    void pixel(const uchar* in, uchar* out) const
    {
        const double blue = in[0], green = in[1], red = in[2];
        const double newRed = std::min(255.0, green * k769 + red * (1 - k607) + blue * k189);
        const double newGreen = std::min(255.0, green * (1 - k314) + k349 * newRed + blue * k168);
        const double newBlue = std::min(255.0, k534 * newGreen + k272 * newRed + blue * (1 - k869));
        out[0] = cv::saturate_cast<uchar>(newBlue);
        out[1] = cv::saturate_cast<uchar>(newGreen);
        out[2] = cv::saturate_cast<uchar>(newRed);
    }
#if CV_SIMD128
    void lanes(const cv::v_float32x4& blue, const cv::v_float32x4& green, const cv::v_float32x4& red,
               cv::v_int32x4& newBlue, cv::v_int32x4& newGreen, cv::v_int32x4& newRed) const
    {
        cv::v_float64x2 outBlue[2], outGreen[2], outRed[2];
        for (int half = 0; half < 2; ++half) {
            const cv::v_float64x2 b = half == 0 ? cv::v_cvt_f64(blue) : cv::v_cvt_f64_high(blue);
            const cv::v_float64x2 g = half == 0 ? cv::v_cvt_f64(green) : cv::v_cvt_f64_high(green);
            const cv::v_float64x2 r = half == 0 ? cv::v_cvt_f64(red) : cv::v_cvt_f64_high(red);
            const cv::v_float64x2 limit = cv::v_setall_f64(255.0);
            const cv::v_float64x2 one = cv::v_setall_f64(1.0);
            outRed[half] = cv::v_min(limit, g * cv::v_setall_f64(k769) + r * (one - cv::v_setall_f64(k607)) +
                                                b * cv::v_setall_f64(k189));
            outGreen[half] = cv::v_min(limit, g * (one - cv::v_setall_f64(k314)) + cv::v_setall_f64(k349) * outRed[half] +
                                                  b * cv::v_setall_f64(k168));
            outBlue[half] = cv::v_min(limit, cv::v_setall_f64(k534) * outGreen[half] +
                                                 cv::v_setall_f64(k272) * outRed[half] +
                                                 b * (one - cv::v_setall_f64(k869)));
        }
        newBlue = cv::v_round(outBlue[0], outBlue[1]);
        newGreen = cv::v_round(outGreen[0], outGreen[1]);
        newRed = cv::v_round(outRed[0], outRed[1]);
    }
#endif
#if PMX_WIDE_VECTORS
    PMX_WIDE void wide(__m512 blue, __m512 green, __m512 red, __m512i (&rounded)[3]) const
    {
        const __m512d limit = _mm512_set1_pd(255.0);
        __m256i halves[3][2];
        for (int half = 0; half < 2; ++half) {
            const __m512d b = half == 0 ? lowerDoubles(blue) : upperDoubles(blue);
            const __m512d g = half == 0 ? lowerDoubles(green) : upperDoubles(green);
            const __m512d r = half == 0 ? lowerDoubles(red) : upperDoubles(red);
            const __m512d newRed = _mm512_min_pd(sumOfProducts(g, k769, r, 1 - k607, b, k189), limit);
            const __m512d newGreen = _mm512_min_pd(sumOfProducts(g, 1 - k314, newRed, k349, b, k168), limit);
            const __m512d newBlue = _mm512_min_pd(sumOfProducts(newGreen, k534, newRed, k272, b, 1 - k869), limit);
            halves[0][half] = _mm512_cvtpd_epi32(newBlue);
            halves[1][half] = _mm512_cvtpd_epi32(newGreen);
            halves[2][half] = _mm512_cvtpd_epi32(newRed);
        }
        for (int c = 0; c < 3; ++c)
            rounded[c] = _mm512_inserti64x4(_mm512_castsi256_si512(halves[c][0]), halves[c][1], 1);
    }
#endif
};

} // namespace

PixelStep saturationStep(int strength, int channels)
{
    return colourStep(strength, channels, Saturation{static_cast<float>(strength) * -0.01f});
}

PixelStep vibranceStep(int strength, int channels)
{
    return colourStep(strength, channels, Vibrance{-static_cast<float>(strength)});
}

// Through HSV and back a few rows at a time, so the HSV copy stays in the cache.
PixelStep hueStep(int strength, int channels)
{
    if (strength == 0 || (channels != 3 && channels != 4))
        return {};
    std::array<uchar, 256> shifted;
    for (int hue = 0; hue < 256; ++hue) {
        const float moved = static_cast<float>(hue) + static_cast<float>(strength);
        shifted[hue] = cv::saturate_cast<uchar>(std::min(255.0f, std::max(0.0f, moved)));
    }
    return [shifted](const cv::Mat& in, cv::Mat& out) {
        forEachRowBand(in.rows, [&in, &out, &shifted](int firstRow, int endRow) {
            const int rowsAtOnce = 8;
            cv::Mat hsv, colour;
            for (int y = firstRow; y < endRow; y += rowsAtOnce) {
                const cv::Range rows(y, std::min(endRow, y + rowsAtOnce));
                cv::cvtColor(in.rowRange(rows), hsv, cv::COLOR_BGR2HSV);
                uchar* pixel = hsv.ptr<uchar>();
                for (const uchar* const end = pixel + hsv.total() * 3; pixel != end; pixel += 3)
                    pixel[0] = shifted[pixel[0]];
                cv::Mat result = out.rowRange(rows);
                if (in.channels() == 3) {
                    cv::cvtColor(hsv, result, cv::COLOR_HSV2BGR);
                    continue;
                }
                cv::cvtColor(hsv, colour, cv::COLOR_HSV2BGR);
                const int toColour[] = {0, 0, 1, 1, 2, 2};
                cv::mixChannels(&colour, 1, &result, 1, toColour, 3);
                if (out.data != in.data) {
                    const cv::Mat source = in.rowRange(rows);
                    const int alpha[] = {3, 3};
                    cv::mixChannels(&source, 1, &result, 1, alpha, 1);
                }
            }
        });
    };
}

PixelStep sepiaStep(int strength, int channels)
{
    return colourStep(strength, channels, Sepia(strength / 100.0));
}

void vbqImageProcessing::adjustSaturation(cv::Mat& image, int strength)
{
    applyPixelStep(image, saturationStep(strength, image.channels()));
}

void vbqImageProcessing::adjustVibrance(cv::Mat& image, int strength)
{
    applyPixelStep(image, vibranceStep(strength, image.channels()));
}

void vbqImageProcessing::adjustHue(cv::Mat& image, int strength)
{
    applyPixelStep(image, hueStep(strength, image.channels()));
}

void vbqImageProcessing::applySepia(cv::Mat& image, int strength)
{
    applyPixelStep(image, sepiaStep(strength, image.channels()));
}

} // namespace Pmx
