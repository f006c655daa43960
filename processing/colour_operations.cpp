// Colour operations of the adjustment engine on blue-green-red(-alpha) 8-bit images. A
// four-channel image has its colour channels changed and its alpha kept, as if it went
// through a three-channel copy and had its alpha put back.

#include "processing/pixel_pass.h"
#include "processing/vbqImageProcessing.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <type_traits>

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

namespace Pmx {

namespace {

// The kernels: the arithmetic of each operation on one pixel's blue, green and red, written
// once for plain numbers and for the compiler's vector types, which take the same operators
// with a number standing for every lane. Every path therefore gives the same bits. A
// kernel's Real is the precision its formula works in; rounding to bytes is the caller's.

// The two smaller channels move away from (factor below 0) or towards the largest by
// (largest - c) x factor, where factorOf(largest, factor) gives the factor; the largest
// stays, as (largest - largest) x factor adds nothing. (Vectors go by reference only, which
// keeps wide ones out of the calling convention of code built for narrower ones.)
template <typename V, typename FactorOf>
void pullTowardsLargest(V& blue, V& green, V& red, const FactorOf& factorOf)
{
    V largest = green > blue ? green : blue;
    largest = red > largest ? red : largest;
    V factor;
    factorOf(largest, factor);
    blue = (largest - blue) * factor + blue;
    green = (largest - green) * factor + green;
    red = (largest - red) * factor + red;
}

struct Saturation {
    using Real = float;
    float factor;

    template <typename V>
    void apply(V& blue, V& green, V& red) const
    {
        pullTowardsLargest(blue, green, red, [this](const V&, V& every) { every = V{} + factor; });
    }
};

struct Vibrance {
    using Real = float;
    float weight;

    template <typename V>
    void apply(V& blue, V& green, V& red) const
    {
        const V mean = (green + blue + red) / 3.0f;
        pullTowardsLargest(blue, green, red, [this, &mean](const V& largest, V& factor) {
            const V spread = largest - mean;
            factor = (spread < 0 ? -spread : spread) * 2.0f / 255.0f * weight / 100.0f;
        });
    }
};

// Red first, then green from the new red, then blue from both new values, each limited
// to 255, in double precision.
struct Sepia {
    using Real = double;
    double k607, k769, k189, k314, k349, k168, k534, k272, k869;
    // Held rather than written in place: GCC 12 compiles the limiting below to its vector
    // minimum only when the limit is not a constant it can see.
    double largestValue = 255.0;

    explicit Sepia(double p)
        : k607(0.607 * p), k769(0.769 * p), k189(0.189 * p), k314(0.314 * p), k349(0.349 * p), k168(0.168 * p),
          k534(0.534 * p), k272(0.272 * p), k869(0.869 * p)
    {
    }

    template <typename V>
    void apply(V& blue, V& green, V& red) const
    {
        const V limit = V{} + largestValue;
        V newRed = green * k769 + red * (1 - k607) + blue * k189;
        newRed = newRed < limit ? newRed : limit;
        V newGreen = green * (1 - k314) + k349 * newRed + blue * k168;
        newGreen = newGreen < limit ? newGreen : limit;
        V newBlue = k534 * newGreen + k272 * newRed + blue * (1 - k869);
        newBlue = newBlue < limit ? newBlue : limit;
        blue = newBlue;
        green = newGreen;
        red = newRed;
    }
};

// One pixel through kernel, alpha kept.
template <int Channels, typename Kernel>
void mapPixel(const Kernel& kernel, const uchar* in, uchar* out)
{
    using Real = typename Kernel::Real;
    Real blue = in[0], green = in[1], red = in[2];
    kernel.apply(blue, green, red);
    out[0] = cv::saturate_cast<uchar>(blue);
    out[1] = cv::saturate_cast<uchar>(green);
    out[2] = cv::saturate_cast<uchar>(red);
    if (Channels == 4)
        out[3] = in[3];
}

#if CV_SIMD128
// The compiler's 128-bit vectors of floats and doubles.
using FloatLanes = float __attribute__((vector_size(16)));
using DoubleLanes = double __attribute__((vector_size(16)));

// Runs kernel on three of the library's vectors, moved into the compiler's vectors of the
// same lanes and back.
template <typename Kernel, typename Vector>
void applyToVectors(const Kernel& kernel, Vector (&values)[3])
{
    using Real = typename Kernel::Real;
    using Lanes = std::conditional_t<std::is_same_v<Real, float>, FloatLanes, DoubleLanes>;
    static_assert(sizeof(Lanes) == sizeof(Real) * Vector::nlanes, "both vectors hold the same lanes");
    Lanes lanes[3];
    for (int c = 0; c < 3; ++c) {
        Real buffer[Vector::nlanes];
        cv::v_store(buffer, values[c]);
        std::memcpy(&lanes[c], buffer, sizeof buffer);
    }
    kernel.apply(lanes[0], lanes[1], lanes[2]);
    for (int c = 0; c < 3; ++c) {
        Real buffer[Vector::nlanes];
        std::memcpy(buffer, &lanes[c], sizeof buffer);
        values[c] = cv::v_load(buffer);
    }
}

// Four pixels through kernel, rounded to integers.
template <typename Kernel>
void mapFour(const Kernel& kernel, cv::v_float32x4 (&values)[3], cv::v_int32x4 (&rounded)[3])
{
    if constexpr (std::is_same_v<typename Kernel::Real, float>) {
        applyToVectors(kernel, values);
        for (int c = 0; c < 3; ++c)
            rounded[c] = cv::v_round(values[c]);
    } else {
        cv::v_float64x2 low[3], high[3];
        for (int c = 0; c < 3; ++c) {
            low[c] = cv::v_cvt_f64(values[c]);
            high[c] = cv::v_cvt_f64_high(values[c]);
        }
        applyToVectors(kernel, low);
        applyToVectors(kernel, high);
        for (int c = 0; c < 3; ++c)
            rounded[c] = cv::v_round(low[c], high[c]);
    }
}

// Sixteen pixels through kernel, four at a time.
template <typename Kernel>
void mapSixteen(const Kernel& kernel, cv::v_uint8x16 (&colours)[3])
{
    cv::v_uint16x8 wide[3][2];
    for (int c = 0; c < 3; ++c)
        cv::v_expand(colours[c], wide[c][0], wide[c][1]);
    cv::v_int16x8 narrow[3][2];
    for (int half = 0; half < 2; ++half) {
        cv::v_float32x4 values[2][3];
        for (int c = 0; c < 3; ++c) {
            cv::v_uint32x4 low, high;
            cv::v_expand(wide[c][half], low, high);
            values[0][c] = cv::v_cvt_f32(cv::v_reinterpret_as_s32(low));
            values[1][c] = cv::v_cvt_f32(cv::v_reinterpret_as_s32(high));
        }
        cv::v_int32x4 results[2][3];
        for (int quarter = 0; quarter < 2; ++quarter)
            mapFour(kernel, values[quarter], results[quarter]);
        for (int c = 0; c < 3; ++c)
            narrow[c][half] = cv::v_pack(results[0][c], results[1][c]);
    }
    for (int c = 0; c < 3; ++c)
        colours[c] = cv::v_pack_u(narrow[c][0], narrow[c][1]);
}
#endif

// A row of width pixels through kernel, sixteen at a time in 128-bit vectors where the
// library has them. Everything it calls is inlined, so that the kernel's constants stay in
// registers across the row.
template <int Channels, typename Kernel>
__attribute__((flatten)) void mapRow(const Kernel& kernel, const uchar* in, uchar* out, int width)
{
    int x = 0;
#if CV_SIMD128
    for (; x <= width - 16; x += 16) {
        cv::v_uint8x16 colours[3], alpha;
        if (Channels == 3)
            cv::v_load_deinterleave(in + x * Channels, colours[0], colours[1], colours[2]);
        else
            cv::v_load_deinterleave(in + x * Channels, colours[0], colours[1], colours[2], alpha);
        mapSixteen(kernel, colours);
        if (Channels == 3)
            cv::v_store_interleave(out + x * Channels, colours[0], colours[1], colours[2]);
        else
            cv::v_store_interleave(out + x * Channels, colours[0], colours[1], colours[2], alpha);
    }
#endif
    for (; x < width; ++x)
        mapPixel<Channels>(kernel, in + x * Channels, out + x * Channels);
}

#if PMX_X86_VECTORS
// The 16-byte shuffles that gather sixteen pixels of Channels channels, held in Channels
// vectors of 16 bytes, into one 16-byte plane per channel (toPlanes[s][c] picks the bytes of
// plane c out of vector s), and that scatter the planes back (toPixels[s][c] picks the
// bytes of vector s out of plane c). A shuffle byte of 0x80 picks nothing.
template <int Channels>
struct ByteShuffles {
    alignas(16) uchar toPlanes[Channels][Channels][16];
    alignas(16) uchar toPixels[Channels][Channels][16];

    ByteShuffles()
    {
        std::memset(toPlanes, 0x80, sizeof toPlanes);
        std::memset(toPixels, 0x80, sizeof toPixels);
        for (int i = 0; i < 16; ++i)
            for (int c = 0; c < Channels; ++c) {
                const int at = Channels * i + c;
                toPlanes[at / 16][c][i] = static_cast<uchar>(at % 16);
                toPixels[at / 16][c][at % 16] = static_cast<uchar>(i);
            }
    }
};

PMX_AVX2 __m128i shuffled(__m128i bytes, const uchar (&shuffle)[16])
{
    return _mm_shuffle_epi8(bytes, _mm_load_si128(reinterpret_cast<const __m128i*>(shuffle)));
}

// A plane of sixteen bytes as two vectors of eight floats.
PMX_AVX2 void planeValues(__m128i plane, __m256& low, __m256& high)
{
    low = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(plane));
    high = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_srli_si128(plane, 8)));
}

// Twice eight integers limited to 0..255, as sixteen bytes.
PMX_AVX2 __m128i toBytes(__m256i low, __m256i high)
{
    const __m256i words = _mm256_permute4x64_epi64(_mm256_packs_epi32(low, high), 0xD8);
    return _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
}

// Eight pixels through kernel, rounded to integers.
template <typename Kernel>
PMX_AVX2 void mapEightAvx2(const Kernel& kernel, __m256 (&values)[3], __m256i (&rounded)[3])
{
    if constexpr (std::is_same_v<typename Kernel::Real, float>) {
        kernel.apply(values[0], values[1], values[2]);
        for (int c = 0; c < 3; ++c)
            rounded[c] = _mm256_cvtps_epi32(values[c]);
    } else {
        __m256d low[3], high[3];
        for (int c = 0; c < 3; ++c) {
            low[c] = _mm256_cvtps_pd(_mm256_castps256_ps128(values[c]));
            high[c] = _mm256_cvtps_pd(_mm256_extractf128_ps(values[c], 1));
        }
        kernel.apply(low[0], low[1], low[2]);
        kernel.apply(high[0], high[1], high[2]);
        for (int c = 0; c < 3; ++c)
            rounded[c] = _mm256_set_m128i(_mm256_cvtpd_epi32(high[c]), _mm256_cvtpd_epi32(low[c]));
    }
}

// mapRow with 256-bit vectors, sixteen pixels at once, moved between pixels and planes
// with byte shuffles.
template <int Channels, typename Kernel>
PMX_AVX2 __attribute__((flatten)) void mapRowAvx2(const Kernel& kernel, const uchar* in, uchar* out, int width)
{
    static const ByteShuffles<Channels> shuffles;
    int x = 0;
    for (; x <= width - 16; x += 16) {
        __m128i vectors[Channels];
        for (int s = 0; s < Channels; ++s)
            vectors[s] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x * Channels + 16 * s));
        __m128i planes[Channels];
        for (int c = 0; c < Channels; ++c) {
            planes[c] = shuffled(vectors[0], shuffles.toPlanes[0][c]);
            for (int s = 1; s < Channels; ++s)
                planes[c] = _mm_or_si128(planes[c], shuffled(vectors[s], shuffles.toPlanes[s][c]));
        }
        __m256 values[2][3];
        for (int c = 0; c < 3; ++c)
            planeValues(planes[c], values[0][c], values[1][c]);
        __m256i rounded[2][3];
        mapEightAvx2(kernel, values[0], rounded[0]);
        mapEightAvx2(kernel, values[1], rounded[1]);
        for (int c = 0; c < 3; ++c)
            planes[c] = toBytes(rounded[0][c], rounded[1][c]);
        for (int s = 0; s < Channels; ++s) {
            __m128i bytes = shuffled(planes[0], shuffles.toPixels[s][0]);
            for (int c = 1; c < Channels; ++c)
                bytes = _mm_or_si128(bytes, shuffled(planes[c], shuffles.toPixels[s][c]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x * Channels + 16 * s), bytes);
        }
    }
    for (; x < width; ++x)
        mapPixel<Channels>(kernel, in + x * Channels, out + x * Channels);
}

// GCC 12 mistakes the deliberately undefined vectors inside its own 512-bit intrinsics for
// uninitialised values when it inlines them (fixed in GCC 13).
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"

// The byte permutes that turn sixteen pixels of Channels channels, 64 bytes at most, into
// planes of sixteen blues, greens, reds (and alphas), and the planes back into pixels.
template <int Channels>
struct BytePermutes {
    alignas(64) uchar toPlanes[64] = {};
    alignas(64) uchar toPixels[64] = {};

    BytePermutes()
    {
        for (int i = 0; i < 16; ++i)
            for (int c = 0; c < Channels; ++c) {
                toPlanes[16 * c + i] = static_cast<uchar>(Channels * i + c);
                toPixels[Channels * i + c] = static_cast<uchar>(16 * c + i);
            }
    }
};

// Plane c of sixteen pixels as floats.
template <int Plane>
PMX_AVX512 __m512 planeValues(__m512i planes)
{
    return _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(planes, Plane)));
}

// Sixteen integers limited to 0..255, as bytes.
PMX_AVX512 __m128i toBytes(__m512i values)
{
    return _mm512_cvtepi32_epi8(_mm512_min_epi32(_mm512_max_epi32(values, _mm512_setzero_si512()),
                                                 _mm512_set1_epi32(255)));
}

// The lower and upper eight of sixteen floats as doubles.
PMX_AVX512 __m512d lowerDoubles(__m512 values) { return _mm512_cvtps_pd(_mm512_castps512_ps256(values)); }

PMX_AVX512 __m512d upperDoubles(__m512 values)
{
    return _mm512_cvtps_pd(_mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(values), 1)));
}

// Sixteen pixels through kernel, rounded to integers.
template <typename Kernel>
PMX_AVX512 void mapSixteenAvx512(const Kernel& kernel, __m512 (&values)[3], __m512i (&rounded)[3])
{
    if constexpr (std::is_same_v<typename Kernel::Real, float>) {
        kernel.apply(values[0], values[1], values[2]);
        for (int c = 0; c < 3; ++c)
            rounded[c] = _mm512_cvtps_epi32(values[c]);
    } else {
        __m512d low[3], high[3];
        for (int c = 0; c < 3; ++c) {
            low[c] = lowerDoubles(values[c]);
            high[c] = upperDoubles(values[c]);
        }
        kernel.apply(low[0], low[1], low[2]);
        kernel.apply(high[0], high[1], high[2]);
        for (int c = 0; c < 3; ++c)
            rounded[c] = _mm512_inserti64x4(_mm512_castsi256_si512(_mm512_cvtpd_epi32(low[c])),
                                            _mm512_cvtpd_epi32(high[c]), 1);
    }
}

// mapRow with 512-bit vectors, sixteen pixels at once. Three-channel pixels move in 16-byte
// pieces, because a masked 48-byte store followed by a load that overlaps it stalls.
template <int Channels, typename Kernel>
PMX_AVX512 __attribute__((flatten)) void mapRowAvx512(const Kernel& kernel, const uchar* in, uchar* out, int width)
{
    static const BytePermutes<Channels> permutes;
    const __m512i toPlanes = _mm512_load_si512(permutes.toPlanes);
    const __m512i toPixels = _mm512_load_si512(permutes.toPixels);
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
        __m512 values[3] = {planeValues<0>(planes), planeValues<1>(planes), planeValues<2>(planes)};
        __m512i rounded[3];
        mapSixteenAvx512(kernel, values, rounded);
        planes = _mm512_inserti32x4(planes, toBytes(rounded[0]), 0);
        planes = _mm512_inserti32x4(planes, toBytes(rounded[1]), 1);
        planes = _mm512_inserti32x4(planes, toBytes(rounded[2]), 2);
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
template <int Channels, typename Kernel>
void mapPixels(const cv::Mat& source, cv::Mat& result, const Kernel& kernel)
{
    void (*mapOneRow)(const Kernel&, const uchar*, uchar*, int) = mapRow<Channels, Kernel>;
#if PMX_X86_VECTORS
    const VectorInstructions widest = widestVectors();
    if (widest == VectorInstructions::avx512)
        mapOneRow = mapRowAvx512<Channels, Kernel>;
    else if (widest == VectorInstructions::avx2)
        mapOneRow = mapRowAvx2<Channels, Kernel>;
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
