/*
 * Finds blobs by thresholding a grey copy of the image at levels from minThreshold up to, but not
 * including, maxThreshold. At each level, findBlobs keeps the contours that pass the enabled
 * filters and gives each one a centre and a median radius. detect puts each centre into the first
 * earlier group whose middle centre it lies near, or starts a new group with it. Groups found at
 * least minRepeatability times become key points, and their first contours go into the shared
 * blobContours in the same order.
 */
#include "processing/Xom_SimpleBlobDetector.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <stdexcept>

#include <opencv2/imgproc.hpp>

namespace Pmx {

// A single namespace-level vector, so every detector instance writes to this same one.
std::vector<std::vector<cv::Point>> blobContours;

namespace {

// The centres found for one blob across the threshold levels, with the outline of the
// centre that started the group.
struct BlobGroup {
    std::vector<Xom_SimpleBlobDetector::Center> centers;
    std::vector<cv::Point> contour;
};

// Places the newest centre (the last element) by radius. Only its first comparison involves
// the new centre itself; later ones compare stored neighbours, as the detector always has,
// so the middle element it reports stays where it was.
void insertByRadius(std::vector<Xom_SimpleBlobDetector::Center>& centers)
{
    // Larger entries shift up one place and the new centre drops into the gap. The comparisons
    // after the first use the shifted copies: radii [4, 5, 3] become [4, 5, 5], then 4 > 5 fails,
    // giving [4, 3, 5].
    const Xom_SimpleBlobDetector::Center added = centers.back();
    size_t k = centers.size() - 1;
    while (k > 0 && centers[k - 1].radius > centers[k].radius) {
        centers[k] = centers[k - 1];
        --k;
    }
    centers[k] = added;
}

bool joinsGroup(const BlobGroup& group, const Xom_SimpleBlobDetector::Center& center,
                double minDist)
{
    // With an even count, the middle is the upper of the two central entries, for example index 2
    // of 4.
    const Xom_SimpleBlobDetector::Center& mid = group.centers[group.centers.size() / 2];
    const double dist = cv::norm(mid.location - center.location);
    // A centre joins when it is closer than minDist or falls inside either the middle centre's
    // radius or its own.
    return dist < minDist || dist < mid.radius || dist < center.radius;
}

cv::KeyPoint keyPointOf(const BlobGroup& group)
{
    double sumX = 0.0;
    double sumY = 0.0;
    double sumWeights = 0.0;
    for (const auto& c : group.centers) {
        // Confidence is 1 unless the inertia filter set it to the squared inertia ratio.
        sumX += c.confidence * c.location.x;
        sumY += c.confidence * c.location.y;
        sumWeights += c.confidence;
    }
    if (sumWeights == 0.0) {
        // Every confidence is 0: the plain mean stands in for the weighted one.
        sumX = sumY = 0.0;
        for (const auto& c : group.centers) {
            sumX += c.location.x;
            sumY += c.location.y;
        }
        sumWeights = static_cast<double>(group.centers.size());
    }
    const double reciprocal = 1.0 / sumWeights;
    // The size is the middle centre's diameter. The angle is -1 and the class id is -1.
    const float size = static_cast<float>(group.centers[group.centers.size() / 2].radius) * 2.0f;
    return cv::KeyPoint(cv::Point2f(static_cast<float>(sumX * reciprocal),
                                    static_cast<float>(sumY * reciprocal)),
                        size, -1.0f, 0.0f, 0, -1);
}

bool outside(double value, double low, double high)
{
    // The range is half-open: a value equal to low passes, and a value equal to high is filtered
    // out.
    return value < low || value >= high;
}

} // namespace

Xom_SimpleBlobDetector::Xom_SimpleBlobDetector(const cv::SimpleBlobDetector::Params& p)
    : params(p)
{
}

void Xom_SimpleBlobDetector::detect(const cv::Mat& image, std::vector<cv::KeyPoint>& keypoints,
                                    const cv::Mat& mask)
{
    blobContours.clear();
    keypoints.clear();
    // This check comes before the empty-image return, so a value of 0 fails even on an empty
    // image.
    if (params.minRepeatability == 0)
        cv::error(cv::Error::StsAssert, "params.minRepeatability != 0",
                  "Pmx::Xom_SimpleBlobDetector::detect", __FILE__, __LINE__);
    if (image.empty())
        return;

    const char* const notEightBit = "Blob detector only supports 8-bit images!";
    if (image.depth() != CV_8U)
        throw std::invalid_argument(notEightBit);
    cv::Mat grey;
    // The conversion takes three or four channels, dropping the fourth. Any other count is copied
    // as it is and must then be a single 8-bit channel.
    if (image.channels() == 3 || image.channels() == 4)
        cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
    else
        grey = image.clone();
    if (grey.type() != CV_8UC1)
        throw std::invalid_argument(notEightBit);

    std::vector<BlobGroup> groups;
    const double step = params.thresholdStep;
    const double maxThreshold = params.maxThreshold;
    const double minDist = params.minDistBetweenBlobs;
    cv::Mat binary;
    std::vector<Center> centers;
    std::vector<std::vector<cv::Point>> contours;
    // A step that is not positive would never reach the top: it gives no levels.
    for (double t = params.minThreshold; step > 0.0 && maxThreshold > t;) {
        cv::threshold(grey, binary, t, 255, cv::THRESH_BINARY);
        findBlobs(grey, binary, centers, contours);

        std::vector<BlobGroup> fresh;
        // Only groups that existed before this level are searched. Centres from the same level
        // therefore never merge with each other, and new groups join the list only after the level
        // is done.
        const size_t earlier = groups.size();
        for (size_t i = 0; i < centers.size(); ++i) {
            bool taken = false;
            for (size_t g = 0; g < earlier && !taken; ++g) {
                if (joinsGroup(groups[g], centers[i], minDist)) {
                    groups[g].centers.push_back(centers[i]);
                    insertByRadius(groups[g].centers);
                    taken = true;
                }
            }
            if (!taken)
                fresh.push_back({{centers[i]}, contours[i]});
        }
        std::move(fresh.begin(), fresh.end(), std::back_inserter(groups));

        const double next = t + step;
        // Stops when t is so large beside step that their sum rounds back to t.
        if (!(next > t))
            break; // a step too small to move t on
        t = next;
    }

    for (const auto& group : groups) {
        if (group.centers.size() < params.minRepeatability)
            continue;
        keypoints.push_back(keyPointOf(group));
        blobContours.push_back(group.contour);
    }
    if (!mask.empty())
        cv::KeyPointsFilter::runByPixelsMask(keypoints, mask);
}

void Xom_SimpleBlobDetector::findBlobs(const cv::Mat&, const cv::Mat& thresholded,
                                       std::vector<Center>& centers,
                                       std::vector<std::vector<cv::Point>>& contours)
{
    centers.clear();
    contours.clear();
    std::vector<std::vector<cv::Point>> found;
    // RETR_LIST returns every contour, inner holes included. CHAIN_APPROX_NONE keeps every
    // boundary pixel, which the median radius below is measured over.
    cv::findContours(thresholded, found, cv::RETR_LIST, cv::CHAIN_APPROX_NONE);

    for (auto& contour : found) {
        Center center;
        center.confidence = 1.0;
        const cv::Moments m = cv::moments(contour);

        if (params.filterByArea && outside(m.m00, params.minArea, params.maxArea))
            continue;

        if (params.filterByCircularity) {
            const double perimeter = cv::arcLength(contour, true);
            const double ratio = 12.566370614359172 * m.m00 / (perimeter * perimeter);
            if (outside(ratio, params.minCircularity, params.maxCircularity))
                continue;
        }

        if (params.filterByInertia) {
            // The ratio compares the smallest and largest second moments. A contour with mu11 of 0
            // and equal mu20 and mu02 gives d of 0 and keeps a ratio of 1.
            const double d = std::sqrt(std::pow(2 * m.mu11, 2) + std::pow(m.mu20 - m.mu02, 2));
            double ratio = 1.0;
            if (d > 0.01) {
                const double cosmin = (m.mu20 - m.mu02) / d;
                const double sinmin = 2 * m.mu11 / d;
                const double imin = 0.5 * (m.mu20 + m.mu02) - 0.5 * (m.mu20 - m.mu02) * cosmin
                    - m.mu11 * sinmin;
                const double imax = 0.5 * (m.mu20 + m.mu02) + 0.5 * (m.mu20 - m.mu02) * cosmin
                    + m.mu11 * sinmin;
                ratio = imin / imax;
            }
            if (outside(ratio, params.minInertiaRatio, params.maxInertiaRatio))
                continue;
            // Squaring lowers the weight of elongated blobs when the key point's position is
            // averaged.
            center.confidence = ratio * ratio;
        }

        if (params.filterByConvexity) {
            std::vector<cv::Point> hull;
            cv::convexHull(contour, hull, false, true);
            const double area = cv::contourArea(contour);
            const double hullArea = cv::contourArea(hull);
            // A hull of no area is skipped before it can be used as a divisor.
            if (std::fabs(hullArea) < DBL_EPSILON)
                continue;
            if (outside(area / hullArea, params.minConvexity, params.maxConvexity))
                continue;
        }

        // A contour of no area has no centroid. When the area filter is off, this check is the one
        // that drops it.
        if (m.m00 == 0.0)
            continue;
        center.location = cv::Point2d(m.m10 / m.m00, m.m01 / m.m00);

        if (params.filterByColor) {
            // The binary image is read at the rounded centroid. A centre that falls outside the
            // image, or on a value other than blobColor, is dropped.
            const int row = cvRound(center.location.y);
            const int col = cvRound(center.location.x);
            if (row < 0 || col < 0 || row >= thresholded.rows || col >= thresholded.cols
                || thresholded.at<uchar>(row, col) != params.blobColor)
                continue;
        }

        std::vector<double> distances;
        distances.reserve(contour.size());
        for (const auto& point : contour)
            distances.push_back(cv::norm(center.location - cv::Point2d(point)));
        std::sort(distances.begin(), distances.end());
        const size_t n = distances.size();
        // The radius is the median distance to the contour points, with the two middle distances
        // averaged. For example, distances 1, 2, 3 and 5 give (3 + 2) / 2 = 2.5.
        center.radius = (distances[n / 2] + distances[(n - 1) / 2]) / 2.0;

        centers.push_back(center);
        // The contour is moved rather than copied, since found is thrown away when the loop ends.
        contours.push_back(std::move(contour));
    }
}

} // namespace Pmx
