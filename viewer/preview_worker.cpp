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
#include <utility>
#include <vector>

namespace Pmx {

namespace {

// An exact picture that takes longer than this is said on the status row until it is shown.
constexpr double slowSeconds = 0.3;
constexpr char previewNote[] = "Previewing adjustments...";
constexpr char unfitText[] = "the adjustments do not work on this kind of picture";

} // namespace

struct PreviewWorker::Job {
    std::uint64_t generation = 0;
    std::shared_ptr<vbqImageProcessing> record;
    cv::Mat base;
    // The drawing the stand-in is for.
    DrawnView view;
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

// The part of `view` that `shown` draws already, at the same scale.
bool covers(const DrawnView& shown, const DrawnView& view)
{
    return shown.region == view.region && shown.size == view.size && (shown.visible & view.visible) == view.visible;
}

// The pixels of `view` of the picture run through the record. Per-pixel steps run on the
// picture as the drawing scales it, which gives their pixels exactly. Steps that reach their
// neighbours run on the part that shows plus their reach (the dots on their whole cells in
// view, and steps that see the whole picture on all of it), at the drawn scale or the
// picture's own, whichever is smaller, with their sizes scaled alike; the result is then placed
// as the drawing places the picture.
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
    // What shows, two pixels more for the placing's interpolation, and what the steps read
    // around it: their reach (for the photo effects, where they fade below a level), or what
    // the engine says the steps that see more need (the dots' whole cells, or all of it).
    const auto around = [&](double margin) {
        const double left = (region.x + view.visible.x / sx - margin) * fx - 2.0;
        const double top = (region.y + view.visible.y / sy - margin) * fy - 2.0;
        const double right = (region.x + view.visible.br().x / sx + margin) * fx + 2.0;
        const double bottom = (region.y + view.visible.br().y / sy + margin) * fy + 2.0;
        return cv::Rect(cv::Point(static_cast<int>(std::floor(left)), static_cast<int>(std::floor(top))),
                        cv::Point(static_cast<int>(std::ceil(right)), static_cast<int>(std::ceil(bottom)))) &
               cv::Rect(cv::Point(), whole);
    };
    cv::Rect source = reach == vbqImageProcessing::wholePicture
                          ? record.partFor(around(0.0), whole, base.type(), std::sqrt(fx * fy))
                          : around(reach);
    if (source.empty())
        source = cv::Rect(cv::Point(), whole);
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
        outcome.pixels = previewPixels(outcome.job.base, outcome.job.view, *outcome.job.record, start);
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
    std::vector<Outcome> outcomes;
    // Told of each outcome; cleared when the worker goes.
    std::function<void()> news;
    // The pictures stand-ins start from are no longer wanted.
    bool forget = false;
    bool closed = false;
    bool threadStarted = false;
};

namespace {

// The thread: one stand-in after another, until the worker goes.
void work(const std::shared_ptr<PreviewWorker::Shared>& shared)
{
    Start start;
    for (;;) {
        std::optional<Job> job;
        {
            std::unique_lock<std::mutex> lock(shared->mutex);
            shared->changed.wait(lock, [&] { return shared->closed || shared->preview || shared->forget; });
            if (shared->closed)
                return;
            if (std::exchange(shared->forget, false))
                start = Start();
            if (!shared->preview)
                continue;
            job = std::exchange(shared->preview, std::nullopt);
        }
        Outcome outcome = make(std::move(*job), start);
        job.reset();
        const std::lock_guard<std::mutex> lock(shared->mutex);
        if (shared->closed)
            return;
        shared->outcomes.push_back(std::move(outcome));
        shared->news();
    }
}

} // namespace

PreviewWorker::PreviewWorker(Xom_Image_Viewer& viewer)
    : viewer_(viewer)
    , shared_(std::make_shared<Shared>())
    , notifier_([this] { onNews(); })
    , exact_(
          [this](const cv::Mat& pixels, const std::string& failure) {
              exactPixels_ = pixels;
              exactFailure_ = failure;
              exactIn_.ask();
          },
          [this](int percent) {
              exactPercent_ = percent;
              if (noted_)
                  showNote();
          })
{
    shared_->news = [this] { notifier_.notify(); };
    slowTimer_.singleShot = true;
    slowTimer_.interval = slowSeconds;
    slowTimer_.function = [this] {
        if (exactAwaited_)
            showNote();
    };
    viewer_.road.remakeFailedWork([this] {
        if (!exactFailed_ || !previewing())
            return false;
        startExact();
        return true;
    });
}

PreviewWorker::~PreviewWorker()
{
    {
        const std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->closed = true;
        shared_->news = nullptr;
        shared_->preview.reset();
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
    // The exact picture of the values before stays drawn until the stand-in of these comes.
    cv::Mat under = viewer_.picture()->image;
    if (!sameMatrix(under, exactShown_) || under.size() != base_.size() || under.type() != base_.type()) {
        under = base_;
        viewer_.showAdjusted(base_);
    }
    exactShown_.release();
    viewer_.picture()->startPreview(under, [this](const DrawnView& view) { want(view); });
    viewer_.imageBox->refresh();
    startExact();
}

void PreviewWorker::startExact()
{
    // A record of its own: the stand-ins' thread runs theirs meanwhile.
    auto record = std::make_shared<vbqImageProcessing>();
    record_->copyParametersTo(*record);
    exactPixels_.release();
    exactFailure_.clear();
    exactFailed_ = false;
    exactPercent_ = -1;
    exact_.start(base_, std::move(record));
    exactAwaited_ = true;
    viewer_.road.awaitWork([this] { abandonExact(); }, true, [this] { showNote(); });
    // Counted from the latest change: a slider dragged on does not flash the note.
    slowTimer_.start();
}

void PreviewWorker::drop()
{
    ++generation_;
    record_.reset();
    base_.release();
    askedView_.reset();
    shownView_.reset();
    exact_.abandon();
    exactPixels_.release();
    exactFailure_.clear();
    exactFailed_ = false;
    exactShown_.release();
    {
        const std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->preview.reset();
        shared_->forget = true;
    }
    shared_->changed.notify_one();
    viewer_.picture()->dropPreview();
    slowTimer_.stop();
    endNote();
    // Not expected: the road waits for the exact picture, so a command that drops the preview
    // runs once it is in or given up. Should it come to pass, the road does not wait for good.
    if (std::exchange(exactAwaited_, false))
        viewer_.road.workDone();
    viewer_.imageBox->refresh();
}

void PreviewWorker::abandonExact()
{
    exactAwaited_ = false;
    // A stand-in is no picture to work on.
    if (previewing())
        viewer_.showAdjusted(base_);
    drop();
}

bool PreviewWorker::previewing() const
{
    return record_ && sameMatrix(base_, viewer_.workingImage);
}

bool PreviewWorker::showsExact(vbqImageProcessing& engine) const
{
    if (!previewing() || exactShown_.empty() || !sameMatrix(viewer_.picture()->image, exactShown_))
        return false;
    vbqImageProcessing now;
    engine.copyParametersTo(now);
    bool same = true;
    vbqImageProcessing::forEachParameter([&](auto member) { same = same && now.*member == record_.get()->*member; });
    return same;
}

bool PreviewWorker::pending() const
{
    const bool drawn = shownGeneration_ == generation_ && shownView_ && shownView_ == askedView_;
    return exactAwaited_ || (previewing() && exactShown_.empty() && !drawn);
}

void PreviewWorker::want(const DrawnView& view)
{
    if (!record_ || (shownGeneration_ == generation_ && shownView_ && covers(*shownView_, view)) ||
        (askedGeneration_ == generation_ && askedView_ == view))
        return;
    askedGeneration_ = generation_;
    askedView_ = view;
    post(Job{generation_, record_, base_, view});
}

void PreviewWorker::post(Job job)
{
    {
        const std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->preview = std::move(job);
        if (!shared_->threadStarted) {
            startWorkerThread([shared = shared_] { work(shared); });
            shared_->threadStarted = true;
        }
    }
    shared_->changed.notify_one();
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
        if (job.generation != generation_)
            continue;
        shownGeneration_ = job.generation;
        shownView_ = job.view;
        if (!outcome.failure.empty()) {
            reportCallbackFailure(outcome.failure);
            continue;
        }
        viewer_.picture()->showPreview(job.view, outcome.pixels);
        viewer_.imageBox->refresh();
    }
}

void PreviewWorker::showExact()
{
    if (!exactAwaited_ || (exactPixels_.empty() && exactFailure_.empty()))
        return;
    const cv::Mat pixels = std::exchange(exactPixels_, cv::Mat());
    const std::string failure = std::exchange(exactFailure_, {});
    exactAwaited_ = false;
    slowTimer_.stop();
    endNote();
    if (!failure.empty()) {
        // The stand-in and the values stay, to be tried again or changed; nothing works on a
        // picture that is not there.
        exactFailed_ = true;
        viewer_.road.workFailed(failure);
        return;
    }
    exactShown_ = pixels;
    viewer_.showAdjusted(pixels);
    viewer_.picture()->dropPreview();
    viewer_.imageBox->refresh();
    viewer_.road.workDone();
}

void PreviewWorker::showNote()
{
    const std::string doing = viewer_.road.waitingTo();
    const std::string done = exactPercent_ < 0 ? "" : " (" + std::to_string(exactPercent_) + "%)";
    std::string text;
    if (viewer_.road.closing())
        text = (doing.empty() ? std::string("Saving") : doing) + " before closing" + done + "...";
    else if (doing.empty())
        text = previewNote + done;
    else
        text = doing + " when the adjusted picture is made" + done + "...";
    noted_ = true;
    viewer_.statusBar->showNote(text);
}

void PreviewWorker::endNote()
{
    if (std::exchange(noted_, false))
        viewer_.statusBar->endNote();
}

} // namespace Pmx
