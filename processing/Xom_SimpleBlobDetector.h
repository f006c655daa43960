#pragma once

#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>

namespace Pmx {

// Outlines of the blobs reported by the latest detection, one per key point in key-point
// order (before any mask filter). Each detection empties it first; read it before the next.
extern std::vector<std::vector<cv::Point>> blobContours;

// Finds blobs of one brightness by thresholding an 8-bit image at a series of levels,
// keeping the outlines that pass the shape filters of the parameters and reporting one key
// point per group of centres that recurs at enough levels.
class Xom_SimpleBlobDetector : public cv::SimpleBlobDetector {
public:
    struct Center {
        cv::Point2d location;
        double radius = 0.0;
        double confidence = 0.0;
    };

    explicit Xom_SimpleBlobDetector(const cv::SimpleBlobDetector::Params& p);

    // Replaces keypoints and blobContours with the blobs of image (1, 3 or 4 channels of
    // 8 bits); an empty mask means no mask. Throws cv::Exception when minRepeatability is 0
    // and std::invalid_argument for an image that is not 8-bit.
    virtual void detect(const cv::Mat& image, std::vector<cv::KeyPoint>& keypoints,
                        const cv::Mat& mask);

    // Replaces centers and contours with the accepted blobs of one thresholded image; the
    // i-th contour is the outline of the i-th centre. image is not read.
    virtual void findBlobs(const cv::Mat& image, const cv::Mat& thresholded,
                           std::vector<Center>& centers,
                           std::vector<std::vector<cv::Point>>& contours);

    cv::SimpleBlobDetector::Params params;
};

} // namespace Pmx
