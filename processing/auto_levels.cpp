/*
 * Stretches an image's grey range over the whole 8-bit span, and blends an overlay onto a copy of
 * a base picture. autoBrightnessContrast measures the range on greyOf's grey image, by minimum and
 * maximum or by clippedRange, then applies one linear map to every channel. blendImage first
 * converts the overlay to the base's channel count, then mixes it into the rectangle that
 * overlayRegion picks.
 */
#include "processing/image_utils.h"

#include <opencv2/imgproc.hpp>

namespace Pmx {

namespace {

// The grey image the range search runs on; empty for images other than 8-bit 1, 3 or 4 channels.
cv::Mat greyOf(const cv::Mat& src)
{
    cv::Mat grey;
    switch (src.type()) {
    // Shares src's pixels rather than copying them; the grey image is only read.
    case CV_8UC1: grey = src; break;
    case CV_8UC3: cv::cvtColor(src, grey, cv::COLOR_BGR2GRAY); break;
    case CV_8UC4: cv::cvtColor(src, grey, cv::COLOR_BGRA2GRAY); break;
    default: break;
    }
    return grey;
}

// The lowest and highest grey levels once clip percent of the pixels, half at each end,
// are left out. Both searches stay within the 256 bins.
void clippedRange(const cv::Mat& grey, float clipPercent, double& low, double& high)
{
    cv::Mat counts;
    const int channel = 0;
    const int bins = 256;
    const float bounds[] = {0.0f, 256.0f};
    const float* ranges[] = {bounds};
    cv::calcHist(&grey, 1, &channel, cv::Mat(), counts, 1, &bins, ranges, true, false);

    float cumulative[256];
    cumulative[0] = counts.at<float>(0);
    for (int i = 1; i < bins; ++i)
        cumulative[i] = cumulative[i - 1] + counts.at<float>(i);
    const float total = cumulative[bins - 1];
    // With 1000 pixels and clipPercent 2, clip is 20, so 10 pixels are dropped at each end.
    float clip = static_cast<float>(total / 100.0 * clipPercent);
    clip = clip * 0.5f;

    int lowBin = 0;
    // Stops at the first bin whose running count reaches the low half of the clip.
    while (lowBin < bins - 1 && clip > cumulative[lowBin])
        ++lowBin;
    int highBin = bins - 1;
    // Walks down past every bin whose running count already includes all but the top half of the
    // clip.
    while (highBin > 0 && cumulative[highBin] >= total - clip)
        --highBin;
    low = lowBin;
    high = highBin;
}

} // namespace

void autoBrightnessContrast(const cv::Mat& src, cv::Mat& dst, float clipPercent)
{
    // A negative clip percent leaves dst as the caller passed it.
    if (clipPercent < 0.0f)
        return;
    const cv::Mat grey = greyOf(src);
    double low = 0.0;
    double high = 0.0;
    if (!grey.empty()) {
        if (clipPercent == 0.0f)
            cv::minMaxLoc(grey, &low, &high);
        else
            clippedRange(grey, clipPercent, low, high);
    }
    // Also catches every depth greyOf rejects: low and high stay 0, so the image is copied
    // unchanged.
    if (high <= low) {
        src.copyTo(dst);
        return;
    }
    // For low 20 and high 220, scale is 1.275 and offset is -25.5, mapping 20 to 0 and 220 to 255.
    const double scale = 255.0 / (high - low);
    const double offset = -low * scale;
    src.convertTo(dst, -1, scale, offset);
    // The alpha channel is copied back from src, so the stretch leaves transparency as it was.
    if (dst.type() == CV_8UC4) {
        const int alpha[] = {3, 3};
        cv::mixChannels(&src, 1, &dst, 1, alpha, 1);
    }
}

cv::Mat blendImage(const cv::Mat& base, const cv::Mat& overlay, double alpha, int position)
{
    if (base.empty())
        return cv::Mat();
    // Conversion codes by [base channels][overlay channels]; -1 copies, -2 has no match.
    static const int codes[5][5] = {
        {-2, -2, -2, -2, -2},
        {-2, -1, -2, cv::COLOR_BGR2GRAY, cv::COLOR_BGRA2GRAY},
        {-2, -2, -2, -2, -2},
        {-2, cv::COLOR_GRAY2BGR, -2, -1, cv::COLOR_BGRA2BGR},
        {-2, cv::COLOR_GRAY2BGRA, -2, cv::COLOR_BGR2BGRA, -1},
    };
    const int baseChannels = base.channels();
    const int overlayChannels = overlay.channels();
    if (overlay.empty() || baseChannels > 4 || overlayChannels > 4)
        return cv::Mat();
    // Rows and columns for 0 and 2 channels hold only -2, so those counts are rejected.
    const int code = codes[baseChannels][overlayChannels];
    if (code == -2)
        return cv::Mat();
    cv::Mat matched;
    if (code == -1)
        overlay.copyTo(matched);
    else
        cv::cvtColor(overlay, matched, code);

    cv::Mat result = base.clone();
    cv::Mat region(result, overlayRegion(base.size(), matched.size(), position));
    // region is a view into result, so the blend lands in the clone and base is untouched.
    cv::addWeighted(region, 1.0 - alpha, matched, alpha, 0.0, region);
    return result;
}

cv::Rect overlayRegion(cv::Size base, cv::Size overlay, int position)
{
    if (overlay == base)
        return cv::Rect(cv::Point(0, 0), overlay);
    // The last term keeps a one-pixel margin: for a base 100 wide and an overlay 30 wide, right is
    // 69.
    const int right = base.width - overlay.width - 1;
    const int bottom = base.height - overlay.height - 1;
    cv::Point corner;
    switch (position) {
    case 0: corner = cv::Point(1, 1); break;
    case 1: corner = cv::Point(1, bottom); break;
    case 2: corner = cv::Point(right, bottom); break;
    case 3: corner = cv::Point(right, 1); break;
    default: corner = cv::Point((base.width - overlay.width) / 2, (base.height - overlay.height) / 2); break;
    }
    return cv::Rect(corner, overlay);
}

} // namespace Pmx
