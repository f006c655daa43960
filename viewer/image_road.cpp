#include "viewer/image_road.h"

#include "toolkit/command_scope.h"
#include "toolkit/image_box.h"
#include "toolkit/util.h"
#include "viewer/Xom_Image_Viewer.h"

#include <FL/Fl.H>

#include <utility>

namespace Pmx {

namespace {

constexpr int droppedSeconds = 10;

// The size a picture will be drawn at in a box of this size, at zoom 1.
DrawnSize drawnIn(const cv::Size& box, int fitMode)
{
    return [box, fitMode](const cv::Size& full) { return fittedSize(full, box, fitMode); };
}

std::string commandsText(size_t count)
{
    return count == 1 ? "the command" : std::to_string(count) + " commands";
}

bool samePlace(const Fl_Widget& widget, const cv::Rect& place)
{
    return widget.w() == place.width && widget.h() == place.height;
}

} // namespace

ImageRoad::ImageRoad(Xom_Image_Viewer& viewer) : viewer_(viewer), notifier_([this] { onNews(); }) {}

ImageRoad::~ImageRoad()
{
    cancel();
}

void ImageRoad::request(const std::string& path, Ending ending)
{
    stopReading();
    dropWaiting(false);
    viewer_.endSelection();
    reading_ = startReading(path);
    ending_ = std::move(ending);
    if (reading_->finished()) {
        finish(reading_->result());
        return;
    }
    viewer_.statusBar->showNote("Reading " + getFileName(path) + "...");
    reading_->wantReducedPicture(drawnIn(cv::Size(viewer_.imageBox->w(), viewer_.imageBox->h()), viewer_.imageBox->fitMode));
    reading_->watch([this] { notifier_.notify(); });
}

void ImageRoad::give(Command command)
{
    if (idle()) {
        command.run();
        return;
    }
    if (waiting_.empty())
        waitingFor_ = getFileName(pending() ? reading_->path() : viewer_.picture()->path);
    if (!waiting_.empty() && !command.kind.empty() && waiting_.back().kind == command.kind)
        waiting_.back() = std::move(command);
    else
        waiting_.push_back(std::move(command));
    if (!pending())
        runWaiting();
}

void ImageRoad::cancel()
{
    stopReading();
    waiting_.clear();
    if (retrying_)
        Fl::remove_check(retryWaiting, this);
    retrying_ = false;
}

void ImageRoad::stopReading()
{
    if (!reading_)
        return;
    reading_->watch({});
    reading_->cancel();
    reading_.reset();
    ending_ = {};
    leaveStandIn();
    viewer_.statusBar->endNote();
}

void ImageRoad::onNews()
{
    if (!reading_)
        return;
    if (reading_->finished()) {
        finish(reading_->result());
        return;
    }
    const ReducedPicture reduced = reading_->reducedPicture();
    if (!reduced.image.empty() && !standIn_)
        showReduced(reduced);
}

void ImageRoad::showReduced(const ReducedPicture& reduced)
{
    Xom_Box* const picture = viewer_.picture();
    standIn_ = true;
    zoomBefore_ = viewer_.imageBox->zoomFactor;
    textBefore_ = picture->text;
    placeBefore_ = cv::Rect(picture->x(), picture->y(), picture->w(), picture->h());
    picture->showStandIn(reduced.image, reduced.fullSize, viewer_.regionUnlocked);
    picture->text.clear();
    viewer_.imageBox->zoomFactor = 1.0;
    viewer_.imageBox->fit(picture->regionSize());
    viewer_.imageBox->refresh();
    // The first frame is out: the next file can start while this one's decode ends.
    viewer_.readAheadOnward();
}

// A stand-in that is not followed by its picture leaves the picture before as it was, where
// it was scrolled to.
void ImageRoad::leaveStandIn()
{
    if (!standIn_)
        return;
    standIn_ = false;
    Xom_Box* const picture = viewer_.picture();
    picture->dropStandIn();
    picture->text = textBefore_;
    viewer_.imageBox->zoomFactor = zoomBefore_;
    viewer_.imageBox->fit(picture->regionSize());
    if (samePlace(*picture, placeBefore_))
        picture->position(placeBefore_.x, placeBefore_.y);
    viewer_.imageBox->refresh();
}

void ImageRoad::finish(const ImageReadResult& read)
{
    const std::string path = reading_->path();
    reading_->watch({});
    reading_.reset();
    const Ending ending = std::move(ending_);
    ending_ = {};
    viewer_.statusBar->endNote();
    const bool shown = viewer_.picture()->takeImage(path, read, viewer_.regionUnlocked);
    if (shown) {
        standIn_ = false;
        viewer_.adoptLoadedImage();
    } else {
        leaveStandIn();
    }
    if (ending)
        ending(shown);
    viewer_.readAheadOnward();
    if (shown)
        runWaiting();
    else
        dropWaiting(true);
}

// In the order given, each once no other command runs; a command that asks for another file
// leaves the rest waiting for that one, as it would have been given while it was read.
void ImageRoad::runWaiting()
{
    while (!waiting_.empty() && !pending()) {
        if (CommandScope::busy()) {
            if (!std::exchange(retrying_, true))
                Fl::add_check(retryWaiting, this);
            return;
        }
        // The rest stand aside while it runs, so that a file it asks for does not drop them.
        std::deque<Command> rest = std::exchange(waiting_, {});
        const Command next = std::move(rest.front());
        rest.pop_front();
        next.run();
        waiting_ = std::move(rest);
        if (pending())
            waitingFor_ = getFileName(reading_->path());
    }
}

void ImageRoad::retryWaiting(void* data)
{
    auto* const road = static_cast<ImageRoad*>(data);
    if (CommandScope::busy())
        return;
    Fl::remove_check(retryWaiting, road);
    road->retrying_ = false;
    road->runWaiting();
}

void ImageRoad::dropWaiting(bool unreadable)
{
    if (waiting_.empty())
        return;
    const std::string dropped = commandsText(waiting_.size());
    for (const Command& command : std::exchange(waiting_, {}))
        if (command.keep)
            command.keep();
    viewer_.statusBar->postMessage(unreadable ? "Couldn't read " + waitingFor_ + ": dropped " + dropped + " given for it"
                                              : "Dropped " + dropped + " given for " + waitingFor_,
                                   droppedSeconds);
}

} // namespace Pmx
