/*
 * Builds synthetic test images and compares them. A gradient generator underlies both the
 * photo-like picture and the folder of PNG files, while channel conversion and an engine pass
 * produce variants. Two comparisons decide exact or approximate equality, and writing fails the
 * current test when OpenCV cannot save.
 */
#include "support/fixtures.h"

#include "processing/vbqImageProcessing.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace PmxTest {

cv::Mat makeGradient(int width, int height, int type)
{
    // Values are computed in 0..1 and multiplied by this in the conversion; floating-point depths
    // keep 1, and 32-bit integers use 1e6 rather than their full range.
    double scale = 1.0;
    switch (CV_MAT_DEPTH(type)) {
    case CV_8U: scale = 255.0; break;
    case CV_8S: scale = 127.0; break;
    case CV_16U: scale = 65535.0; break;
    case CV_16S: scale = 32767.0; break;
    case CV_32S: scale = 1e6; break;
    default: break;
    }
    // Row by row, so a large picture needs no full-size matrix of doubles on the way.
    const int channels = CV_MAT_CN(type);
    cv::Mat result(height, width, type);
    cv::Mat ramp(1, width, CV_MAKETYPE(CV_64F, channels));
    for (int y = 0; y < height; ++y) {
        // The offsets of one keep values strictly inside 0..1: with height 3, the rows get 0.25,
        // 0.5 and 0.75.
        const double v = (y + 1.0) / (height + 1.0);
        double* sample = ramp.ptr<double>();
        for (int x = 0; x < width; ++x) {
            const double u = (x + 1.0) / (width + 1.0);
            const double values[] = {u, v, 0.5 * (u + v), 1.0 - 0.5 * u};
            for (int c = 0; c < channels; ++c)
                *sample++ = values[c % 4];
        }
        cv::Mat row = result.row(y);
        // Since row already has the target size and type, convertTo writes straight into result's
        // memory instead of allocating.
        ramp.convertTo(row, type, scale);
    }
    return result;
}

cv::Mat makePhotoLike(int width, int height, int type)
{
    cv::Mat image = makeGradient(width, height, CV_MAKETYPE(CV_8U, CV_MAT_CN(type)));
    cv::Mat noise(height, width, image.type());
    // A fixed seed gives the same noise and circles on every run.
    cv::RNG rng(12345);
    rng.fill(noise, cv::RNG::NORMAL, 0, 12);
    cv::add(image, noise, image);
    for (int i = 0; i < 40; ++i) {
        const cv::Point center(rng.uniform(0, width), rng.uniform(0, height));
        // uniform excludes its upper bound, so for width 400 the radii run from 11 to 51.
        const int radius = rng.uniform(width / 40 + 1, width / 8 + 2);
        cv::circle(image, center, radius, cv::Scalar::all(rng.uniform(0, 256)), cv::FILLED, cv::LINE_AA);
    }
    return image;
}

cv::Mat withChannels(const cv::Mat& colour, int channels)
{
    cv::Mat result;
    if (channels == 1)
        cv::cvtColor(colour, result, cv::COLOR_BGR2GRAY);
    else if (channels == 4)
        cv::cvtColor(colour, result, cv::COLOR_BGR2BGRA);
    else
        result = colour.clone();
    return result;
}

cv::Mat processedCopy(const cv::Mat& image, const std::function<void(Pmx::vbqImageProcessing&)>& set)
{
    Pmx::vbqImageProcessing engine;
    set(engine);
    // The engine gets a clone, so whatever process does leaves the caller's image as it was.
    cv::Mat result = image.clone();
    engine.process(result);
    return result;
}

void writeImageFile(const std::string& path, const cv::Mat& image)
{
    ASSERT_TRUE(cv::imwrite(path, image)) << path;
}

std::vector<std::string> makeImageFolder(const TempDir& dir, int count)
{
    std::vector<std::string> files;
    for (int i = 1; i <= count; ++i) {
        files.push_back(dir.file(std::to_string(i) + ".png"));
        writeImageFile(files.back(), makeGradient(40 + i, 30 + i, CV_8UC3));
    }
    return files;
}

bool sameImage(const cv::Mat& a, const cv::Mat& b)
{
    if (a.size() != b.size() || a.type() != b.type())
        return false;
    if (a.empty())
        return true;
    cv::Mat difference;
    // The one-channel views let compare and countNonZero, which takes one channel only, look at
    // every element of every channel.
    cv::compare(a.reshape(1), b.reshape(1), difference, cv::CMP_NE);
    return cv::countNonZero(difference) == 0;
}

double meanDifference(const cv::Mat& a, const cv::Mat& b)
{
    cv::Mat difference;
    cv::absdiff(a, b, difference);
    // The mean of the one-channel view pools all channels: differences of 0, 2 and 4 in three
    // channels give 2.
    return cv::mean(difference.reshape(1))[0];
}

} // namespace PmxTest
