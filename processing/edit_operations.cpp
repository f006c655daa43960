/*
 * Helpers for size and value range: fitting a size into a box (keeping the image's aspect if
 * asked), resizing with area sampling when either side shrinks and cubic otherwise, and stretching
 * values to 0..1 for floating depths or 0..255 otherwise.
 */
#include "processing/image_utils.h"

#include <algorithm>

namespace Pmx {

cv::Size fittedSize(cv::Size image, cv::Size box, bool keepAspect)
{
    int width = box.width;
    int height = box.height;
    if (keepAspect && !image.empty()) {
        const double fittedHeight = static_cast<double>(image.height) / image.width * width;
        // The box height is kept only if it is at least the aspect-scaled height; otherwise the
        // width follows from the box height. For example, a 200x100 image in a 50x50 box gives a
        // scaled height of 25, so the result is 50x25.
        if (height >= fittedHeight)
            height = static_cast<int>(fittedHeight);
        else
            width = static_cast<int>(static_cast<double>(image.width) / image.height * height);
    }
    // A very flat or tall image keeps at least one pixel on its short side.
    return cv::Size(std::max(width, 1), std::max(height, 1));
}

cv::Mat resizedImage(const cv::Mat& image, cv::Size size)
{
    const bool shrinking = size.width < image.cols || size.height < image.rows;
    cv::Mat resized;
    cv::resize(image, resized, size, 0, 0, shrinking ? cv::INTER_AREA : cv::INTER_CUBIC);
    return resized;
}

cv::Mat stretchedToFullRange(const cv::Mat& image)
{
    const bool floating = image.depth() == CV_32F || image.depth() == CV_64F;
    cv::Mat stretched;
    cv::normalize(image, stretched, floating ? 1.0 : 255.0, 0.0, cv::NORM_MINMAX, -1);
    return stretched;
}

} // namespace Pmx
