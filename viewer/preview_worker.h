#pragma once

#include "toolkit/image_box.h"
#include "toolkit/notifier.h"
#include "toolkit/outer_loop.h"
#include "toolkit/timer.h"

#include <opencv2/core.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Pmx {

class vbqImageProcessing;
class Xom_Image_Viewer;

// The adjustments panel's pictures, made on a thread of their own: the window never waits for
// them. A preview is the part of the working image that the picture shows, at the scale it is
// drawn at (at most the picture's own) plus the margin its filters reach, run through a copy
// of the engine's parameters with every size in pixels scaled alike. So it costs what the
// screen shows, and scrolling and zooming bring the preview of what comes into view. One
// picture is made at a time: a newer preview takes the place of one not yet begun, and one
// that comes after a newer change is dropped, so only the latest is drawn. While a preview
// takes long, the status row says so.
//
// The exact result, the whole working image at full size, is made for Apply and Update; the
// image road keeps the commands given meanwhile waiting, as during a reading. A window that
// closes does not wait for what is being made: that ends on its own and goes nowhere.
class PreviewWorker {
public:
    explicit PreviewWorker(Xom_Image_Viewer& viewer);
    ~PreviewWorker();
    PreviewWorker(const PreviewWorker&) = delete;
    PreviewWorker& operator=(const PreviewWorker&) = delete;

    // Previews the working image with the engine's parameters as they are now; the picture
    // under the preview is the working image.
    void preview();
    // Drops the preview and what is still being made for it: the picture under it shows.
    void drop();
    // Whether a preview of the working image is shown or being made.
    bool previewing() const;
    // Whether the preview of the latest change or view is not drawn yet, or the whole picture
    // is being made.
    bool pending() const;
    // Runs the working image through the engine at full size; `done` gets the result on the
    // window's thread, unless the road abandons the work first. Meanwhile the status row
    // shows `note`.
    void adjustWhole(const std::string& note, std::function<void(const cv::Mat&)> done);

    // What the worker shares with its thread, which may outlive it, and a picture to make.
    struct Shared;
    struct Job;

private:
    // Puts the job in its slot, in place of one not yet begun, and starts the thread if need be.
    void post(std::optional<Job> Shared::*slot, Job job);
    // The drawing shows `view` of the preview's picture: asks for its pixels unless they are
    // shown or asked for already.
    void want(const DrawnView& view);
    void onNews();
    // Shows the whole picture made, from the outer loop: it changes the picture.
    void finishWhole();
    void abandonWhole();
    // The status row's note while a preview or the whole picture is made; endNote ends only
    // the note with this text.
    void showNote(const std::string& text);
    void endNote(const std::string& text);

    Xom_Image_Viewer& viewer_;
    std::shared_ptr<Shared> shared_;
    Xom_Notifier notifier_;
    Xom_Timer slowTimer_;
    // The preview asked for last: its parameters, its picture and its number.
    std::shared_ptr<vbqImageProcessing> record_;
    cv::Mat base_;
    std::uint64_t generation_ = 0;
    // The view whose pixels were asked for last and the one shown, each with its number.
    std::uint64_t askedGeneration_ = 0;
    std::optional<DrawnView> askedView_;
    std::uint64_t shownGeneration_ = 0;
    std::optional<DrawnView> shownView_;
    // The whole picture being made, what then shows it, and the note shown meanwhile.
    std::uint64_t wholeGeneration_ = 0;
    std::function<void(const cv::Mat&)> wholeDone_;
    std::string wholeNote_;
    cv::Mat wholePixels_;
    std::string wholeFailure_;
    AtOuterLoop wholeIn_{[this] { finishWhole(); }};
    std::string noted_;
};

// Waits at most `bound` for the threads of workers gone with their windows to end; whether all
// have. For a program that ends through the static objects the threads use.
bool awaitPreviewThreads(std::chrono::milliseconds bound);

} // namespace Pmx
