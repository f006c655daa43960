#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/objdetect.hpp>

namespace Pmx {

// Ticks per second of cv::getTickCount, read once before main.
extern double tickFrequency;

// Follows one face through a stream of frames on a reduced working frame: a cascade search
// over the whole frame, then searches around the last face only, and template matching while
// the face is lost, for at most matchTimeout seconds before searching the whole frame again.
class vbqFaceTracker {
public:
    // Finds faces in region between the two sizes. When unset, the cascade runs if one is
    // loaded, and nothing is found otherwise.
    using Detection = std::function<std::vector<cv::Rect>(const cv::Mat& region, cv::Size minSize, cv::Size maxSize)>;
    // Current tick count, in units of tickFrequency. When unset, cv::getTickCount.
    using Clock = std::function<int64_t()>;

    vbqFaceTracker() = default;
    vbqFaceTracker(const vbqFaceTracker&) = delete;
    vbqFaceTracker& operator=(const vbqFaceTracker&) = delete;

    // Runs one tracking step on frame and returns the centre of the tracked face.
    cv::Point track(const cv::Mat& frame);

    // A copy of the centre half of face.
    static cv::Mat faceTemplate(const cv::Mat& frame, const cv::Rect& face);

    std::unique_ptr<cv::CascadeClassifier> cascade;
    std::vector<cv::Rect> faces;
    cv::Rect trackedFace;
    cv::Rect searchRegion;
    cv::Mat templateImage;
    cv::Mat matchResult;
    bool templateMatching = false;
    int64_t matchStartTick = 0;
    int64_t matchCurrentTick = 0;
    bool faceFound = false;
    double scale = 1.0;
    int workingWidth = 320;
    cv::Point facePosition;
    double matchTimeout = 3.0;

    Detection detection;
    Clock clock;

private:
    void detectAllSizes(const cv::Mat& workingFrame);
    void detectAroundRegion(const cv::Mat& workingFrame);
    void matchTemplateInRegion(const cv::Mat& workingFrame);
    // Makes face the tracked face: its template, the region around it and its centre.
    void follow(const cv::Mat& workingFrame, const cv::Rect& face);
    std::vector<cv::Rect> detectFaces(const cv::Mat& region, cv::Size minSize, cv::Size maxSize);
    int64_t now() const;
};

// Finds one face in a stream of frames and follows it, tracking on every few calls.
class vbqSimpleFaceDetector {
public:
    vbqSimpleFaceDetector() = default;
    virtual ~vbqSimpleFaceDetector() = default;
    vbqSimpleFaceDetector(const vbqSimpleFaceDetector&) = delete;
    vbqSimpleFaceDetector& operator=(const vbqSimpleFaceDetector&) = delete;

    // Counts calls; once the count has passed every, tracks on frame and starts counting
    // again. Returns the new count.
    virtual int detect(const cv::Mat& frame, int every);

    // Loads the cascade classifier file at path into the tracker; false (and no classifier)
    // when it cannot be read.
    bool loadCascade(const std::string& path);

    std::string cascadePath;
    vbqFaceTracker tracker;
    int counter = 0;
};

} // namespace Pmx
