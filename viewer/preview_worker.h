#pragma once

#include "platform/worker_threads.h"
#include "toolkit/image_box.h"
#include "toolkit/notifier.h"
#include "toolkit/outer_loop.h"
#include "toolkit/timer.h"
#include "viewer/exact_work.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace Pmx {

class vbqImageProcessing;
class Xom_Image_Viewer;

// The adjustments panel's pictures, as a picture read from a file comes: a stand-in at once,
// then the picture itself. The stand-in is the part of the working image that the picture
// shows, at the scale it is drawn at (at most the picture's own) plus the margin its filters
// reach, run through a copy of the engine's parameters with every size in pixels scaled alike:
// it costs what the screen shows, and scrolling and zooming bring the stand-in of what comes
// into view. The exact picture, the whole working image run through the engine at full size,
// is made meanwhile (ExactWork) and then takes the stand-in's place as the picture shown, which
// every command reads: commands given meanwhile wait for it on the image road, as for a
// reading, while a newer change takes its place at once. All of it off the window's thread;
// only the latest change is drawn, and while the exact picture is still to come the status row
// says so.
class PreviewWorker {
public:
    explicit PreviewWorker(Xom_Image_Viewer& viewer);
    ~PreviewWorker();
    PreviewWorker(const PreviewWorker&) = delete;
    PreviewWorker& operator=(const PreviewWorker&) = delete;

    // Previews the working image with the engine's parameters as they are now, and makes its
    // exact picture.
    void preview();
    // Forgets the preview and what is being made for it; the picture keeps what it shows.
    void drop();
    // Whether a preview of the working image is on: its stand-in or its exact picture.
    bool previewing() const;
    // Whether the picture shown is the exact picture of the engine's parameters as they are now.
    bool showsExact(vbqImageProcessing& engine) const;
    // Whether the stand-in of the latest change or view is not drawn yet, or the exact picture
    // is still to come.
    bool pending() const;

    // What the worker shares with its thread, which may outlive it, and a stand-in to make.
    struct Shared;
    struct Job;

private:
    // Puts the job in place of one not yet begun, and starts the thread if need be.
    void post(Job job);
    // The drawing shows `view` of the preview's picture: asks for its pixels unless they are
    // shown or asked for already.
    void want(const DrawnView& view);
    void onNews();
    void startExact();
    // Shows the exact picture made, from the outer loop: it changes the picture.
    void showExact();
    // The image road gives the exact picture up: the working image shows again.
    void abandonExact();
    // The status row's note while the exact picture is to come: what waits for it, and how far
    // it has come.
    void showNote();
    void endNote();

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
    // The exact picture: being made while the road waits for it, made and not yet shown, shown.
    ExactWork exact_;
    bool exactAwaited_ = false;
    // The exact picture of the preview could not be made: a command that needs it has it made
    // again.
    bool exactFailed_ = false;
    // How far the exact picture has come; -1 before it says.
    int exactPercent_ = -1;
    cv::Mat exactPixels_;
    std::string exactFailure_;
    cv::Mat exactShown_;
    AtOuterLoop exactIn_{[this] { showExact(); }};
    bool noted_ = false;
};

} // namespace Pmx
