/*
 * Applies per-value steps to 8-bit images, mostly through 256-entry look-up tables that can be
 * built from value functions, composed into one and wrapped as steps. applyPixelStep writes in
 * place unless the pixels are shared. lookUp handles one- and four-channel tables in parallel row
 * bands, choosing between a plain loop and AVX-512 byte permutes, and leaves other tables to
 * cv::LUT.
 */
#include "processing/pixel_pass.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace Pmx {

VectorInstructions widestVectors()
{
#if PMX_X86_VECTORS
    // Hardware support is probed once, and the byte permutes in lookUp64 need VBMI besides F and
    // BW. useOptimized is read on every call, so turning it off falls back to the plain loop at
    // once.
    static const VectorInstructions widest =
        cv::checkHardwareSupport(CV_CPU_AVX_512F) && cv::checkHardwareSupport(CV_CPU_AVX_512BW) &&
                cv::checkHardwareSupport(CV_CPU_AVX_512VBMI)
            ? VectorInstructions::avx512
        : cv::checkHardwareSupport(CV_CPU_AVX2) ? VectorInstructions::avx2
                                                : VectorInstructions::plain;
    return cv::useOptimized() ? widest : VectorInstructions::plain;
#else
    return VectorInstructions::plain;
#endif
}

bool isEightBitImage(const cv::Mat& image, bool colourOnly)
{
    const int channels = image.channels();
    return image.depth() == CV_8U && (channels == 3 || channels == 4 || (channels == 1 && !colourOnly));
}

bool sharesPixels(const cv::Mat& image)
{
    // A matrix without a u block wraps memory it does not own, and a reference count above 1 means
    // another matrix holds the same pixels; writing in place would change them for that holder
    // too.
    return image.u == nullptr || image.u->refcount != 1;
}

cv::Mat resultFor(const cv::Mat& image)
{
    return sharesPixels(image) ? cv::Mat(image.size(), image.type()) : image;
}

namespace {

// out[i] = tables[i % Channels][in[i]] for count values. The tables are the channels of a
// look-up table, each 256 values long.
template <int Channels>
using RowLookUp = void (*)(const uchar* in, uchar* out, size_t count, const uchar (&tables)[Channels][256]);

template <int Channels>
void lookUpPlain(const uchar* in, uchar* out, size_t count, const uchar (&tables)[Channels][256])
{
    size_t i = 0;
    if (Channels == 1) {
        // Eight values a word: one load and one store for eight look-ups.
        for (; i + 8 <= count; i += 8) {
            std::uint64_t values;
            std::memcpy(&values, in + i, sizeof values);
            std::uint64_t looked = 0;
            for (int byte = 0; byte < 8; ++byte)
                looked |= static_cast<std::uint64_t>(tables[0][(values >> (8 * byte)) & 255]) << (8 * byte);
            std::memcpy(out + i, &looked, sizeof looked);
        }
    }
    // All channels of a pixel are read before any is written, so out may be the same buffer as in.
    // Rows hold whole pixels, so no values are left over.
    for (; i + Channels <= count; i += Channels) {
        uchar values[Channels];
        for (int c = 0; c < Channels; ++c)
            values[c] = tables[c][in[i + c]];
        for (int c = 0; c < Channels; ++c)
            out[i + c] = values[c];
    }
}

#if PMX_X86_VECTORS
// 64 look-ups in one 256-value table: two byte permutes over its halves, chosen by the top
// bit of each value.
PMX_AVX512 inline __m512i lookUp64(__m512i values, const __m512i (&table)[4])
{
    // The permute indexes 128 bytes with the low 7 bits, and the sign mask picks the upper pair
    // for values of 128 or more. Value 200 takes byte 72 of table[2] and table[3], which is table
    // entry 200.
    const __m512i low = _mm512_permutex2var_epi8(table[0], values, table[1]);
    const __m512i high = _mm512_permutex2var_epi8(table[2], values, table[3]);
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(values), low, high);
}

// lookUpPlain on processors with byte permutes, 64 values at a time; for 1 or 4 channels.
template <int Channels>
PMX_AVX512 void lookUpPermuting(const uchar* in, uchar* out, size_t count, const uchar (&tables)[Channels][256])
{
    __m512i table[Channels][4];
    for (int c = 0; c < Channels; ++c)
        for (int quarter = 0; quarter < 4; ++quarter)
            table[c][quarter] = _mm512_loadu_si512(tables[c] + 64 * quarter);
    // Bit c of every fourth byte: the lanes of channel c.
    const __mmask64 channelLanes[] = {0x1111111111111111ull, 0x2222222222222222ull, 0x4444444444444444ull,
                                      0x8888888888888888ull};
    // Each channel's table is applied to all 64 lanes and blended into the lanes where i % 4 == c.
    // Because 64 is a multiple of 4, every block starts at channel 0.
    const auto lookUpAll = [&table, &channelLanes](__m512i values) PMX_AVX512 {
        __m512i looked = lookUp64(values, table[0]);
        for (int c = 1; c < Channels; ++c)
            looked = _mm512_mask_blend_epi8(channelLanes[c], looked, lookUp64(values, table[c]));
        return looked;
    };
    size_t i = 0;
    for (; i + 64 <= count; i += 64)
        _mm512_storeu_si512(out + i, lookUpAll(_mm512_loadu_si512(in + i)));
    // A tail of fewer than 64 values is loaded and stored under a mask, so no byte past count is
    // touched: count 100 leaves 36, giving the mask (1 << 36) - 1.
    if (i < count) {
        const __mmask64 rest = (1ull << (count - i)) - 1;
        _mm512_mask_storeu_epi8(out + i, rest, lookUpAll(_mm512_maskz_loadu_epi8(rest, in + i)));
    }
}

#endif

template <int Channels>
RowLookUp<Channels> rowLookUp()
{
#if PMX_X86_VECTORS
    if (widestVectors() == VectorInstructions::avx512)
        return lookUpPermuting<Channels>;
#endif
    return lookUpPlain<Channels>;
}

// out = table[in] for a table of Channels channels, in parallel, in place when out is in.
template <int Channels>
void lookUpRows(const cv::Mat& in, const cv::Mat& table, cv::Mat& out)
{
    uchar tables[Channels][256];
    // The table is read as a continuous row of interleaved bytes, with entry i of channel c at i *
    // Channels + c.
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < Channels; ++c)
            tables[c][i] = table.ptr<uchar>()[i * Channels + c];
    const RowLookUp<Channels> lookUpRow = rowLookUp<Channels>();
    // A one-channel table is applied to every byte of the row, whatever in's channel count, as
    // cv::LUT does.
    const size_t rowLength = static_cast<size_t>(in.cols) * in.channels();
    // out is never allocated here, so it must already have in's size and type.
    forEachRowBand(in.rows, [&](int firstRow, int endRow) {
        for (int y = firstRow; y < endRow; ++y)
            lookUpRow(in.ptr<uchar>(y), out.ptr<uchar>(y), rowLength, tables);
    });
}

} // namespace

void applyPixelStep(cv::Mat& image, const PixelStep& step)
{
    if (image.empty() || !step || image.depth() != CV_8U)
        return;
    cv::Mat result = resultFor(image);
    step(image, result);
    image = result;
}

void lookUp(const cv::Mat& in, const cv::Mat& table, cv::Mat& out)
{
    if (table.channels() == 1)
        lookUpRows<1>(in, table, out);
    else if (table.channels() == 4)
        lookUpRows<4>(in, table, out);
    else
        cv::LUT(in, table, out);
}

PixelStep tableStep(const cv::Mat& table)
{
    if (table.empty())
        return {};
    return [table](const cv::Mat& in, cv::Mat& out) { lookUp(in, table, out); };
}

cv::Mat composeTables(const cv::Mat& first, const cv::Mat& then, int channels)
{
    if (first.empty())
        return then;
    if (then.empty())
        return first;
    // The composed table maps v to then[first[v]]. When then has more channels, first is repeated
    // into channels planes so that each channel gets its own result; a grey first with a 4-channel
    // then gives a 4-channel table.
    cv::Mat from = first;
    if (then.channels() > first.channels())
        cv::merge(std::vector<cv::Mat>(channels, first), from);
    cv::Mat composed;
    cv::LUT(from, then, composed);
    return composed;
}

cv::Mat makeTable(const std::function<uchar(int)>& valueOf)
{
    cv::Mat table(1, 256, CV_8UC1);
    for (int i = 0; i < 256; ++i)
        table.at<uchar>(i) = valueOf(i);
    return table;
}

cv::Mat makeChannelTable(int channels, const std::function<uchar(int)>& colourValue,
                         const std::function<uchar(int)>& greyValue)
{
    // A 3-channel image gets a one-channel colour table that is applied to every byte. Only 4
    // channels need their own table, with alpha mapped to itself. Any other count gives an empty
    // table, and so an empty tableStep.
    if (channels == 1)
        return makeTable(greyValue);
    if (channels == 3)
        return makeTable(colourValue);
    if (channels != 4)
        return {};
    cv::Mat table(1, 256, CV_8UC(channels));
    for (int i = 0; i < 256; ++i) {
        uchar* entry = table.ptr<uchar>(0, i);
        const uchar value = colourValue(i);
        for (int c = 0; c < channels; ++c)
            entry[c] = c < 3 ? value : static_cast<uchar>(i);
    }
    return table;
}

void forEachRowBand(int rows, const std::function<void(int firstRow, int endRow)>& rowsBody)
{
    // A few bands per thread: the rows cost alike, so this balances without much overhead.
    const double bands = 4.0 * cv::getNumThreads();
    // The third argument asks for four bands per thread: 8 threads give 32 bands, about 31 rows
    // each for 1000 rows.
    cv::parallel_for_(cv::Range(0, rows), [&](const cv::Range& band) { rowsBody(band.start, band.end); }, bands);
}

} // namespace Pmx
