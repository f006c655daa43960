/*
 * Helpers on OpenCV matrices: exact or resampled rotation, copying FLTK RGB image pixels into a
 * matrix, judging image files and writer depth support from a file name, listing a folder by
 * extension, inverting colours and checking an image size against memory. flImageToMat allocates a
 * matrix and lets copyFlImageToMat fill it. listImageFiles passes the shared extension table to
 * listFiles. No state is kept between calls.
 */
#include "processing/image_utils.h"

#include "platform/memory.h"
#include "toolkit/util.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <FL/Fl_Image.H>
#include <opencv2/imgproc.hpp>

namespace Pmx {

namespace {

// isImageFile accepts all 18 entries, but listings take only the first baseListingCount, so gif,
// dcm and dicom must stay at the end.
const std::array<const char*, 18> imageFileExtensions = {
    "jpg", "jpeg", "jpe", "jp2", "png", "bmp", "dib", "tif", "tiff",
    "pgm", "pbm", "ppm", "ras", "sr", "webp", "gif", "dcm", "dicom"};

// The formats every image listing takes; callers add gif and DICOM as they need them.
constexpr size_t baseListingCount = 15;

} // namespace

cv::Mat rotateImage(const cv::Mat& image, double angle, int interpolation)
{
    if (image.empty())
        return cv::Mat();
    // A turn by a non-finite angle means nothing: the source stays as it is.
    if (angle == 0.0 || !std::isfinite(angle))
        return image;

    cv::Mat result;
    // Exact quarter turns avoid resampling. A transpose followed by a flip round the horizontal
    // axis turns counter-clockwise, and the same transpose flipped round the vertical axis (270)
    // turns clockwise. Angles such as -90 or 450 still go through warpAffine.
    if (angle == 90.0) {
        cv::transpose(image, result);
        cv::flip(result, result, 0);
        return result;
    }
    if (angle == 180.0) {
        cv::flip(image, result, -1);
        return result;
    }
    if (angle == 270.0) {
        cv::transpose(image, result);
        cv::flip(result, result, 1);
        return result;
    }

    const cv::Point2f center(image.cols * 0.5f, image.rows * 0.5f);
    cv::Mat turn = cv::getRotationMatrix2D(center, angle, 1.0);
    const cv::Rect box = cv::RotatedRect(center, cv::Size2f(static_cast<float>(image.cols),
                                                            static_cast<float>(image.rows)),
                                         static_cast<float>(angle))
                             .boundingRect();
    // The matrix turns about the source centre, and this shift moves that centre to the middle of
    // the bounding box: a 100 by 50 source's (50, 25) lands at (box.width / 2, box.height / 2).
    turn.at<double>(0, 2) += box.width * 0.5 - center.x;
    turn.at<double>(1, 2) += box.height * 0.5 - center.y;
    cv::warpAffine(image, result, turn, box.size(), interpolation, cv::BORDER_CONSTANT,
                   cv::Scalar::all(0));
    return result;
}

void copyFlImageToMat(const Fl_RGB_Image* image, cv::Mat& destination, bool exchange)
{
    if (!image || image->count() != 1 || !image->data() || !image->data()[0])
        return;
    const int depth = image->d();
    if (depth != 1 && depth != 3 && depth != 4)
        return;
    // destination is never allocated here; its rows, columns and type must already match, or
    // nothing is written.
    if (image->w() <= 0 || image->h() <= 0 || destination.rows != image->h()
        || destination.cols != image->w() || destination.type() != CV_8UC(depth))
        return;

    // Rows are packed unless the image names its own line length.
    const size_t lineBytes = image->ld() > 0 ? static_cast<size_t>(image->ld())
                                             : static_cast<size_t>(image->w()) * depth;
    // Wraps the toolkit's pixels without copying them; a packed 10-pixel RGB row is 30 bytes. The
    // const_cast only suits the constructor, and source is only read.
    const cv::Mat source(image->h(), image->w(), CV_8UC(depth),
                         const_cast<char*>(image->data()[0]), lineBytes);
    // Grey images have no channel order to exchange.
    if (!exchange || depth == 1)
        source.copyTo(destination);
    else
        cv::cvtColor(source, destination, depth == 3 ? cv::COLOR_RGB2BGR : cv::COLOR_RGBA2BGRA);
}

cv::Mat flImageToMat(const Fl_RGB_Image* image)
{
    cv::Mat result;
    if (!image)
        return result;
    const int depth = image->d();
    if ((depth == 1 || depth == 3 || depth == 4) && image->w() > 0 && image->h() > 0) {
        result.create(image->h(), image->w(), CV_8UC(depth));
        copyFlImageToMat(image, result, true);
    }
    return result;
}

bool isImageFile(const std::string& path)
{
    if (path.empty())
        return false;
    const std::string extension = toLowerCase(getFileExtension(path));
    return std::find(imageFileExtensions.begin(), imageFileExtensions.end(), extension)
        != imageFileExtensions.end();
}

bool writerKeepsDepth(const std::string& path, int depth)
{
    // The file name's own extension: a dotted folder does not name the format.
    const std::size_t slash = path.rfind('/');
    const std::string extension =
        toLowerCase(getFileExtension(slash == std::string::npos ? path : path.substr(slash + 1)));
    if (extension == "tif" || extension == "tiff")
        return true;
    if (depth == CV_16U)
        return extension == "png" || extension == "pgm" || extension == "ppm" || extension == "pnm" ||
               extension == "pam" || extension == "jp2";
    return depth == CV_8U;
}

std::vector<std::string> listFiles(const std::string& folder,
                                   const std::vector<std::string>& extensions)
{
    if (folder.empty())
        return {};
    const char last = folder.back();
    const std::string pattern = folder + (last == '/' || last == '\\' ? "*.*" : "/*.*");
    std::vector<cv::String> found;
    try {
        cv::glob(pattern, found, false);
    } catch (const cv::Exception&) {
        return {}; // a folder that can't be opened holds no files for us
    }
    if (extensions.empty())
        return found;

    std::vector<std::string> result;
    for (const auto& path : found) {
        const std::string extension = toLowerCase(getFileExtension(path));
        // Only the file's extension is lower-cased, so an upper-case entry in extensions never
        // matches.
        if (std::find(extensions.begin(), extensions.end(), extension) != extensions.end())
            result.push_back(path);
    }
    return result;
}

std::vector<std::string> listImageFiles(const std::string& folder,
                                        const std::vector<std::string>& extra)
{
    if (folder.empty())
        return {};
    std::vector<std::string> extensions(imageFileExtensions.begin(),
                                        imageFileExtensions.begin() + baseListingCount);
    extensions.insert(extensions.end(), extra.begin(), extra.end());
    return listFiles(folder, extensions);
}

cv::Mat invertColours(const cv::Mat& image)
{
    cv::Mat inverted;
    // Floating-point images are taken to run from 0 to 1, so 0.25 becomes 0.75. Integer types get
    // the bitwise complement, so 200 becomes 55 in 8 bits.
    if (image.depth() == CV_32F || image.depth() == CV_64F)
        cv::subtract(cv::Scalar::all(1.0), image, inverted);
    else
        cv::bitwise_not(image, inverted);
    if (image.channels() == 4) {
        const int alpha[] = {3, 3};
        // Copies channel 3 of the source over the inverted alpha, so transparency is unchanged.
        cv::mixChannels(&image, 1, &inverted, 1, alpha, 1);
    }
    return inverted;
}

bool fitsInMemory(cv::Size size, int type)
{
    if (size.width <= 0 || size.height <= 0)
        return false;
    // The library refuses to read images of more pixels than this, so larger results could
    // not even be opened again.
    constexpr double maxPixels = 1 << 30;
    // The count is computed in double so width times height cannot overflow. For example, 40000 by
    // 30000 is 1.2e9 pixels, which is above 2^30 and fails.
    const double pixels = static_cast<double>(size.width) * size.height;
    if (pixels > maxPixels)
        return false;
    const size_t memory = physicalMemory();
    // A reported memory of 0 passes. Otherwise a 20000 by 20000 CV_8UC3 image needs 1.2e9 bytes,
    // so the machine must have at least 2.4e9 bytes.
    return memory == 0 || pixels * CV_ELEM_SIZE(type) <= static_cast<double>(memory) / 2;
}

} // namespace Pmx
