#include "viewer/preview_worker.h"

#include "processing/vbqImageProcessing.h"
#include "toolkit/callback_guard.h"
#include "toolkit/image_box.h"
#include "viewer/Xom_Image_Viewer.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace Pmx {

namespace {

// A preview that takes longer than this is said on the status row until it is drawn.
constexpr double slowSeconds = 0.3;
constexpr char previewNote[] = "Previewing adjustments...";
constexpr char unfitText[] = "the adjustments do not work on this kind of picture";

} // namespace

struct PreviewWorker::Job {
    std::uint64_t generation = 0;
    std::shared_ptr<vbqImageProcessing> record;
    cv::Mat base;
    // The drawing the preview is for; none for the whole picture at full size.
    std::optional<DrawnView> view;
};

namespace {

using Job = PreviewWorker::Job;

struct Outcome {
    Job job;
    cv::Mat pixels;
    std::string failure;
};

// The pictures previews start from, each kept while the next preview starts from the same: a
// slider moved again does not scale the picture again.
struct Start {
    // The shown part as the view draws it, for the per-pixel steps.
    cv::Mat drawnBase;
    std::optional<DrawnView> drawnView;
    cv::Mat drawn;
    // The whole picture at the working scale, for the steps that reach their neighbours: a new
    // value, whose reach differs, or a scroll only cut another part from it.
    cv::Mat scaledBase;
    cv::Mat scaled;
};

// Counts the workers' threads until each has ended. Never destroyed: its threads may outlive
// every object of ours.
class WorkerThreads {
public:
    static WorkerThreads& instance()
    {
        static WorkerThreads* const threads = new WorkerThreads;
        return *threads;
    }

    void enter()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        ++running_;
    }

    void leave()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (--running_ == 0)
            ended_.notify_all();
    }

    bool await(std::chrono::milliseconds bound)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return ended_.wait_for(lock, bound, [this] { return running_ == 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable ended_;
    int running_ = 0;
};

// The part of `view` that `shown` draws already, at the same scale.
bool covers(const DrawnView& shown, const DrawnView& view)
{
    return shown.region == view.region && shown.size == view.size && (shown.visible & view.visible) == view.visible;
}

// The pixels of `view` of the picture run through the record. Per-pixel steps run on the
// picture as the drawing scales it, which gives their pixels exactly. Steps that reach their
// neighbours run on the part that shows plus their reach (the whole picture for those that see
// all of it), at the drawn scale or the picture's own, whichever is smaller, with their sizes
// scaled alike; the result is then placed as the drawing places the picture.
cv::Mat previewPixels(const cv::Mat& base, const DrawnView& view, vbqImageProcessing& record, Start& start)
{
    const cv::Rect& region = view.region;
    const double sx = static_cast<double>(view.size.width) / region.width;
    const double sy = static_cast<double>(view.size.height) / region.height;
    const int reach = record.reach();
    if (reach == 0) {
        if (!sameMatrix(start.drawnBase, base) || start.drawnView != view) {
            start.drawnBase = base;
            start.drawnView = view;
            start.drawn = scaledPart(base(region), view.size, view.visible);
        }
        cv::Mat pixels = start.drawn;
        record.processAtScale(pixels, std::sqrt(sx * sy));
        return pixels;
    }
    const cv::Size whole(std::max(1, static_cast<int>(std::lround(base.cols * std::min(1.0, sx)))),
                         std::max(1, static_cast<int>(std::lround(base.rows * std::min(1.0, sy)))));
    if (!sameMatrix(start.scaledBase, base) || start.scaled.size() != whole) {
        start.scaledBase = base;
        start.scaled = base;
        if (whole != base.size())
            cv::resize(base, start.scaled, whole, 0, 0, cv::INTER_AREA);
    }
    // Picture coordinates to those of the scaled picture.
    const double fx = static_cast<double>(whole.width) / base.cols;
    const double fy = static_cast<double>(whole.height) / base.rows;
    cv::Rect source(cv::Point(), whole);
    if (reach != vbqImageProcessing::wholePicture) {
        // Two pixels more for the placing's interpolation.
        const double left = (region.x + view.visible.x / sx - reach) * fx - 2.0;
        const double top = (region.y + view.visible.y / sy - reach) * fy - 2.0;
        const double right = (region.x + view.visible.br().x / sx + reach) * fx + 2.0;
        const double bottom = (region.y + view.visible.br().y / sy + reach) * fy + 2.0;
        source &= cv::Rect(cv::Point(static_cast<int>(std::floor(left)), static_cast<int>(std::floor(top))),
                           cv::Point(static_cast<int>(std::ceil(right)), static_cast<int>(std::ceil(bottom))));
    }
    cv::Mat processed = start.scaled(source);
    record.processAtScale(processed, std::sqrt(fx * fy));
    // A geometry step may have changed the size: the result still spans the source.
    const double px = static_cast<double>(processed.cols) / source.width;
    const double py = static_cast<double>(processed.rows) / source.height;
    const cv::Matx23d toProcessed(fx * px / sx, 0.0, ((region.x + (view.visible.x + 0.5) / sx) * fx - source.x) * px - 0.5,
                                  0.0, fy * py / sy, ((region.y + (view.visible.y + 0.5) / sy) * fy - source.y) * py - 0.5);
    cv::Mat pixels;
    cv::warpAffine(processed, pixels, toProcessed, view.visible.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                   cv::BORDER_REPLICATE);
    return pixels;
}

Outcome make(Job job, Start& start)
{
    Outcome outcome{std::move(job), {}, {}};
    try {
        cv::Mat& pixels = outcome.pixels;
        if (outcome.job.view) {
            pixels = previewPixels(outcome.job.base, *outcome.job.view, *outcome.job.record, start);
        } else {
            // The engine writes new matrices: the working image itself is never written.
            pixels = outcome.job.base;
            outcome.job.record->process(pixels);
        }
    } catch (const cv::Exception&) {
        outcome.failure = unfitText;
    } catch (const std::exception& e) {
        outcome.failure = e.what();
    }
    return outcome;
}

} // namespace

struct PreviewWorker::Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<Job> preview;
    std::optional<Job> whole;
    std::vector<Outcome> outcomes;
    // Told of each outcome; cleared when the worker goes.
    std::function<void()> news;
    bool closed = false;
    bool threadStarted = false;
};

namespace {

// The thread: one job after another, the whole picture first, until the worker goes.
void work(const std::shared_ptr<PreviewWorker::Shared>& shared)
{
    Start start;
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(shared->mutex);
            shared->changed.wait(lock, [&] { return shared->closed || shared->whole || shared->preview; });
            if (shared->closed)
                return;
            std::optional<Job>& next = shared->whole ? shared->whole : shared->preview;
            job = std::move(*next);
            next.reset();
        }
        Outcome outcome = make(std::move(job), start);
        const std::lock_guard<std::mutex> lock(shared->mutex);
        if (shared->closed)
            return;
        shared->outcomes.push_back(std::move(outcome));
        shared->news();
    }
}

} // namespace

PreviewWorker::PreviewWorker(Xom_Image_Viewer& viewer)
    : viewer_(viewer), shared_(std::make_shared<Shared>()), notifier_([this] { onNews(); })
{
    shared_->news = [this] { notifier_.notify(); };
    slowTimer_.singleShot = true;
    slowTimer_.interval = slowSeconds;
    slowTimer_.function = [this] {
        if (noted_.empty() && (shownGeneration_ != askedGeneration_ || shownView_ != askedView_))
            showNote(previewNote);
    };
}

PreviewWorker::~PreviewWorker()
{
    {
        const std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->closed = true;
        shared_->news = nullptr;
        shared_->preview.reset();
        shared_->whole.reset();
    }
    shared_->changed.notify_all();
}

void PreviewWorker::preview()
{
    auto record = std::make_shared<vbqImageProcessing>();
    viewer_.processing.copyParametersTo(*record);
    record_ = std::move(record);
    base_ = viewer_.workingImage;
    ++generation_;
    viewer_.showResult(base_);
    viewer_.picture()->startPreview(base_, [this](const DrawnView& view) { want(view); });
    viewer_.imageBox->refresh();
}

void PreviewWorker::drop()
{
    ++generation_;
    record_.reset();
    base_.release();
    askedView_.reset();
    shownView_.reset();
    {
        const std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->preview.reset();
    }
    viewer_.picture()->dropPreview();
    slowTimer_.stop();
    endNote(previewNote);
    viewer_.imageBox->refresh();
}

bool PreviewWorker::previewing() const
{
    return record_ && viewer_.picture()->previewing() && sameMatrix(base_, viewer_.workingImage);
}

bool PreviewWorker::pending() const
{
    const bool drawn = shownGeneration_ == generation_ && shownView_ && shownView_ == askedView_;
    return static_cast<bool>(wholeDone_) || (previewing() && !drawn);
}

void PreviewWorker::want(const DrawnView& view)
{
    if (!record_ || (shownGeneration_ == generation_ && shownView_ && covers(*shownView_, view)) ||
        (askedGeneration_ == generation_ && askedView_ == view))
        return;
    askedGeneration_ = generation_;
    askedView_ = view;
    post(&Shared::preview, Job{generation_, record_, base_, view});
    if (!slowTimer_.isActive())
        slowTimer_.start();
}

void PreviewWorker::post(std::optional<Job> Shared::*slot, Job job)
{
    {
        const std::lock_guard<std::mutex> lock(shared_->mutex);
        (*shared_).*slot = std::move(job);
        if (!std::exchange(shared_->threadStarted, true)) {
            WorkerThreads::instance().enter();
            try {
                std::thread([shared = shared_] {
                    work(shared);
                    WorkerThreads::instance().leave();
                }).detach();
            } catch (...) {
                (*shared_).*slot = std::nullopt;
                shared_->threadStarted = false;
                WorkerThreads::instance().leave();
                throw;
            }
        }
    }
    shared_->changed.notify_one();
}

void PreviewWorker::adjustWhole(const std::string& note, std::function<void(const cv::Mat&)> done)
{
    auto record = std::make_shared<vbqImageProcessing>();
    viewer_.processing.copyParametersTo(*record);
    wholeDone_ = std::move(done);
    post(&Shared::whole, Job{++wholeGeneration_, std::move(record), viewer_.workingImage, std::nullopt});
    viewer_.road.awaitWork([this] { abandonWhole(); });
    wholeNote_ = note;
    showNote(note);
}

void PreviewWorker::abandonWhole()
{
    ++wholeGeneration_;
    wholeDone_ = nullptr;
    wholePixels_.release();
    wholeFailure_.clear();
    {
        const std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->whole.reset();
    }
    endNote(wholeNote_);
}

void PreviewWorker::onNews()
{
    std::vector<Outcome> outcomes;
    {
        const std::lock_guard<std::mutex> lock(shared_->mutex);
        outcomes.swap(shared_->outcomes);
    }
    for (Outcome& outcome : outcomes) {
        const Job& job = outcome.job;
        if (!job.view) {
            if (job.generation != wholeGeneration_ || !wholeDone_)
                continue;
            wholePixels_ = outcome.pixels;
            wholeFailure_ = outcome.failure;
            wholeIn_.ask();
            continue;
        }
        if (job.generation != generation_)
            continue;
        shownGeneration_ = job.generation;
        shownView_ = job.view;
        if (shownView_ == askedView_) {
            slowTimer_.stop();
            endNote(previewNote);
        }
        if (!outcome.failure.empty()) {
            reportCallbackFailure(outcome.failure);
            continue;
        }
        viewer_.picture()->showPreview(*job.view, outcome.pixels);
        viewer_.imageBox->refresh();
    }
}

void PreviewWorker::finishWhole()
{
    const cv::Mat pixels = std::exchange(wholePixels_, cv::Mat());
    const std::string failure = std::exchange(wholeFailure_, {});
    if (!wholeDone_ || (pixels.empty() && failure.empty()))
        return;
    const auto done = std::exchange(wholeDone_, nullptr);
    endNote(wholeNote_);
    if (failure.empty())
        guardedCall([&] { done(pixels); });
    else
        reportCallbackFailure(failure);
    viewer_.road.workDone();
}

void PreviewWorker::showNote(const std::string& text)
{
    noted_ = text;
    viewer_.statusBar->showNote(text);
}

void PreviewWorker::endNote(const std::string& text)
{
    if (noted_.empty() || noted_ != text)
        return;
    noted_.clear();
    viewer_.statusBar->endNote();
}

bool awaitPreviewThreads(std::chrono::milliseconds bound)
{
    return WorkerThreads::instance().await(bound);
}

} // namespace Pmx
