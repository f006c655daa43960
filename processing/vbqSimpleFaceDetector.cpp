/*
 * Tracks one face across frames on a reduced copy of each frame. vbqSimpleFaceDetector::detect
 * throttles calls and hands a frame to vbqFaceTracker::track. track shrinks the frame to
 * workingWidth and picks a step by the tracker's state: a cascade search of the whole frame until
 * a face is found, then searches inside searchRegion around the last face, and template matching
 * there while those searches fail, until matchTimeout seconds pass. Each step that finds a face
 * ends in follow, which renews the tracked face, its template, the search region and the returned
 * centre together.
 */
#include "processing/vbqSimpleFaceDetector.h"

#include <algorithm>

#include <opencv2/imgproc.hpp>

namespace Pmx {

// Set during static initialization; matchTemplateInRegion divides tick differences by it to get
// seconds.
double tickFrequency = cv::getTickFrequency();

namespace {

cv::Rect frameRect(const cv::Mat& frame)
{
    return {0, 0, frame.cols, frame.rows};
}

// The face grown to twice its size about its centre, kept inside the frame.
cv::Rect doubled(const cv::Rect& face, const cv::Mat& frame)
{
    // Example: face (10,10,20,20) grows to (0,0,40,40) before it is clipped to the frame.
    const cv::Rect grown(face.x - face.width / 2, face.y - face.height / 2, 2 * face.width, 2 * face.height);
    return grown & frameRect(frame);
}

cv::Point centreOf(const cv::Rect& face)
{
    return {face.x + face.width / 2, face.y + face.height / 2};
}

// The first face of smallest area.
cv::Rect smallest(const std::vector<cv::Rect>& faces)
{
    return *std::min_element(faces.begin(), faces.end(),
                             [](const cv::Rect& a, const cv::Rect& b) { return a.area() < b.area(); });
}

} // namespace

cv::Mat vbqFaceTracker::faceTemplate(const cv::Mat& frame, const cv::Rect& face)
{
    // Example: face (40,30,40,40) gives the template (50,40,20,20); matchTemplateInRegion reverses
    // this to rebuild a face from a match.
    const cv::Rect centreHalf(face.x + face.width / 4, face.y + face.height / 4, face.width / 2, face.height / 2);
    return frame(centreHalf).clone();
}

cv::Point vbqFaceTracker::track(const cv::Mat& frame)
{
    if (frame.empty())
        return facePosition;
    // Frames wider than workingWidth shrink to it; the returned position stays in the working
    // frame's pixels, with scale giving the factor.
    scale = std::min(frame.cols, workingWidth) / static_cast<double>(frame.cols);
    const int width = static_cast<int>(frame.cols * scale);
    const int height = static_cast<int>(frame.rows * scale);
    // Only frames at least twice workingWidth wide are tracked. A 640-wide frame gives width 320,
    // which is not over 320, and goes on. A 600-wide frame gives 320, which is over 300, so the
    // last position is returned unchanged.
    if (width > frame.cols / 2 || height > frame.rows / 2)
        return facePosition;

    cv::Mat workingFrame;
    cv::resize(frame, workingFrame, cv::Size(width, height), 0, 0, cv::INTER_LINEAR);
    if (!faceFound) {
        detectAllSizes(workingFrame);
    } else {
        detectAroundRegion(workingFrame);
        if (templateMatching)
            matchTemplateInRegion(workingFrame);
    }
    return facePosition;
}

void vbqFaceTracker::detectAllSizes(const cv::Mat& workingFrame)
{
    const int rows = workingFrame.rows;
    // Example: a working frame of 240 rows searches for faces from 48 to 160 pixels.
    faces = detectFaces(workingFrame, cv::Size(rows / 5, rows / 5), cv::Size(2 * rows / 3, 2 * rows / 3));
    if (faces.empty())
        return;
    faceFound = true;
    follow(workingFrame, smallest(faces));
}

void vbqFaceTracker::detectAroundRegion(const cv::Mat& workingFrame)
{
    const int w = trackedFace.width;
    const int h = trackedFace.height;
    // The region may reach past a smaller frame than the one it was found in.
    const cv::Rect region = searchRegion & frameRect(workingFrame);
    // Faces found here are relative to region, which is why its corner is added before follow.
    faces = detectFaces(workingFrame(region), cv::Size(w * 8 / 10, h * 8 / 10), cv::Size(w * 12 / 10, w * 12 / 10));
    if (faces.empty()) {
        templateMatching = true;
        // Keeps the tick of the first miss, so the timeout counts from when the face was lost.
        if (matchStartTick == 0)
            matchStartTick = now();
        return;
    }
    templateMatching = false;
    matchStartTick = 0;
    matchCurrentTick = 0;
    follow(workingFrame, smallest(faces) + region.tl());
}

void vbqFaceTracker::matchTemplateInRegion(const cv::Mat& workingFrame)
{
    const int64_t tick = now();
    matchCurrentTick = tick;
    // Past the timeout, the next track searches the whole frame again; this call still matches
    // once.
    if (static_cast<double>(tick - matchStartTick) / tickFrequency > matchTimeout) {
        faceFound = false;
        templateMatching = false;
        matchStartTick = 0;
        matchCurrentTick = 0;
    }

    const cv::Rect region = searchRegion & frameRect(workingFrame);
    // A template from a frame of another size or type cannot be matched here.
    if (templateImage.empty() || templateImage.type() != workingFrame.type() ||
        templateImage.cols > region.width || templateImage.rows > region.height)
        return;
    cv::matchTemplate(workingFrame(region), templateImage, matchResult, cv::TM_SQDIFF_NORMED);
    // Min-max normalizing does not move the minimum, which is the best match for squared
    // differences.
    cv::normalize(matchResult, matchResult, 0, 1, cv::NORM_MINMAX, -1, cv::Mat());
    cv::Point best;
    cv::minMaxLoc(matchResult, nullptr, nullptr, &best, nullptr);
    const cv::Point corner = best + region.tl();
    const int tw = templateImage.cols;
    const int th = templateImage.rows;
    // Example: a 20x20 template best matched at (50,40) gives the face (40,30,40,40).
    const cv::Rect face(corner.x - tw / 2, corner.y - th / 2, 2 * tw, 2 * th);
    follow(workingFrame, face & frameRect(workingFrame));
}

void vbqFaceTracker::follow(const cv::Mat& workingFrame, const cv::Rect& face)
{
    trackedFace = face;
    templateImage = faceTemplate(workingFrame, face);
    searchRegion = doubled(face, workingFrame);
    facePosition = centreOf(face);
}

std::vector<cv::Rect> vbqFaceTracker::detectFaces(const cv::Mat& region, cv::Size minSize, cv::Size maxSize)
{
    if (region.empty())
        return {};
    if (detection)
        return detection(region, minSize, maxSize);
    std::vector<cv::Rect> found;
    if (cascade && !cascade->empty())
        cascade->detectMultiScale(region, found, 1.1, 3, 0, minSize, maxSize);
    return found;
}

int64_t vbqFaceTracker::now() const
{
    return clock ? clock() : cv::getTickCount();
}

int vbqSimpleFaceDetector::detect(const cv::Mat& frame, int every)
{
    // Example with every 2: calls return 1, 2, 3, then the fourth tracks and returns 1, so one
    // call in three tracks.
    if (counter <= every)
        return ++counter;
    tracker.track(frame);
    counter = 1;
    return counter;
}

bool vbqSimpleFaceDetector::loadCascade(const std::string& path)
{
    auto classifier = std::make_unique<cv::CascadeClassifier>();
    try {
        // On failure, the tracker's cascade and cascadePath stay as they were.
        if (!classifier->load(path))
            return false;
    } catch (const cv::Exception&) {
        return false;
    }
    cascadePath = path;
    tracker.cascade = std::move(classifier);
    return true;
}

} // namespace Pmx
