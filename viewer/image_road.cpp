#include "viewer/image_road.h"

#include "toolkit/callback_guard.h"
#include "toolkit/command_scope.h"
#include "toolkit/image_box.h"
#include "toolkit/util.h"
#include "viewer/Xom_Image_Viewer.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace Pmx {

namespace {

constexpr int droppedSeconds = 10;
constexpr int unreadableSeconds = 5;
constexpr int failedSeconds = 10;
// What a command that says nothing of itself leaves undone.
constexpr char commandUndone[] = "the command given was not done";

// The size a picture will be drawn at in a box of this size, at zoom 1.
DrawnSize drawnIn(const cv::Size& box, int fitMode)
{
    return [box, fitMode](const cv::Size& full) { return fittedSize(full, box, fitMode); };
}

std::string commandsText(size_t count)
{
    return count == 1 ? "the command" : std::to_string(count) + " commands";
}

// What the commands left undone, each said once; those that say nothing of themselves counted.
std::string undoneText(const std::vector<std::string>& undone)
{
    std::vector<std::string> said;
    size_t unsaid = 0;
    for (const std::string& text : undone) {
        if (text.empty())
            ++unsaid;
        else if (std::find(said.begin(), said.end(), text) == said.end())
            said.push_back(text);
    }
    if (unsaid == 1)
        said.push_back(commandUndone);
    else if (unsaid > 1)
        said.push_back(std::to_string(unsaid) + " commands given were not done");
    std::string text;
    for (const std::string& part : said)
        text += (text.empty() ? "" : ", ") + part;
    return text;
}

// How the dropped commands name the picture they were given for.
std::string pictureName(const std::string& path)
{
    const std::string name = getFileName(path);
    return name.empty() ? "the picture shown" : name;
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

void ImageRoad::request(const std::string& path, Ending ending, Waiting waiting)
{
    if (viewer_.closed())
        return;
    stopReading();
    stopWork();
    if (waiting == Waiting::Dropped)
        dropWaiting();
    viewer_.endSelection();
    ending_ = std::move(ending);
    try {
        reading_ = startReading(path);
        if (!reading_->finished()) {
            reading_->wantReducedPicture(
                drawnIn(cv::Size(viewer_.imageBox->w(), viewer_.imageBox->h()), viewer_.imageBox->fitMode));
            reading_->watch([this] { notifier_.notify(); });
        }
    } catch (const std::exception&) {
        // No thread could be had to read it with: the request ends as one whose file cannot be
        // read, and nothing waits for it.
        if (reading_) {
            reading_->watch({});
            reading_->cancel();
            reading_.reset();
        }
        conclude(path, {cv::Mat(), "no thread could be started to read the file"});
        return;
    }
    if (reading_->finished())
        finish();
    else
        viewer_.statusBar->showNote("Reading " + getFileName(path) + "...");
}

void ImageRoad::requestShown(const std::function<void()>& show)
{
    if (viewer_.closed())
        return;
    stopReading();
    stopWork();
    dropWaiting();
    viewer_.endSelection();
    show();
}

void ImageRoad::give(Command command)
{
    if (viewer_.closed() || closing())
        return;
    command.givenFor = givenFor();
    const bool held = holdsWrites();
    if (command.leaves && held) {
        enqueue(std::move(command));
        return;
    }
    if (abandonWork_ && !reading_ && !CommandScope::busy() && !held) {
        if (command.onWork == Command::OnWork::Ends) {
            stopWork();
            dropWaiting();
        } else if (passesWork(command) && waiting_.empty()) {
            run(command);
            return;
        }
    }
    // Given after the picture could not be made, a command that works on it has it made again.
    if (command.waitsForPicture && command.onWork == Command::OnWork::Waits && !pending() && remakeWork_)
        remakeWork_();
    const bool mayRunNow = command.waitsForPicture ? idle() && !CommandScope::busy() : pending() || waiting_.empty();
    if (mayRunNow)
        run(command);
    else
        enqueue(std::move(command));
}

void ImageRoad::run(Command& command)
{
    const bool writes = command.writes;
    if (writes)
        writingNow_ = command.givenFor;
    writing_ += writes;
    command.run();
    writing_ -= writes;
    // A close asked for while it ran waits for no more than this.
    if (closeNow_)
        closeRun_.ask();
}

void ImageRoad::enqueue(Command command)
{
    if (!waiting_.empty() && !command.kind.empty() && waiting_.back().kind == command.kind)
        waiting_.back() = std::move(command);
    else
        waiting_.push_back(std::move(command));
    if (!pending())
        waitingRun_.ask();
    else if (abandonWork_ && workWaitedFor_)
        workWaitedFor_();
}

bool ImageRoad::holdsWrites() const
{
    return writing_ > 0 ||
           std::any_of(waiting_.begin(), waiting_.end(), [](const Command& command) { return command.writes; });
}

std::string ImageRoad::waitingTo() const
{
    for (const Command& command : waiting_)
        if (!command.doing.empty())
            return command.doing;
    return {};
}

std::string ImageRoad::writingFor() const
{
    const auto write = std::find_if(waiting_.begin(), waiting_.end(), [](const Command& command) { return command.writes; });
    return write == waiting_.end() ? writingNow_ : write->givenFor;
}

std::string ImageRoad::givenFor() const
{
    return pictureName(reading_ ? reading_->path() : viewer_.picture()->path);
}

void ImageRoad::awaitWork(std::function<void()> abandon, bool supersedable, std::function<void()> waitedFor)
{
    abandonWork_ = std::move(abandon);
    workSupersedable_ = supersedable;
    workWaitedFor_ = std::move(waitedFor);
    if (!waiting_.empty() && workWaitedFor_)
        workWaitedFor_();
}

void ImageRoad::workDone()
{
    abandonWork_ = {};
    workWaitedFor_ = {};
    if (!waiting_.empty())
        waitingRun_.ask();
}

void ImageRoad::workFailed(const std::string& why)
{
    abandonWork_ = {};
    workWaitedFor_ = {};
    // The commands that wait for this picture: those before the first that brings another.
    std::vector<std::string> undone;
    bool writeUndone = false;
    for (auto command = waiting_.begin(); command != waiting_.end() && !command->leaves &&
                                          command->onWork != Command::OnWork::Ends &&
                                          command->onWork != Command::OnWork::Supersedes;) {
        if (!command->waitsForPicture || command->onWork != Command::OnWork::Waits) {
            ++command;
            continue;
        }
        if (command->keep)
            command->keep();
        writeUndone = writeUndone || command->writes;
        undone.push_back(command->undone);
        command = waiting_.erase(command);
    }
    std::string text = "Couldn't make the adjusted picture (" + why + ")";
    if (!undone.empty())
        text += ": " + undoneText(undone);
    viewer_.statusBar->postMessage(text, failedSeconds);
    // A window closing for a write that cannot be done stays, so that this is seen.
    if (writeUndone)
        closeNow_ = {};
    if (!waiting_.empty())
        waitingRun_.ask();
    else if (closeNow_)
        closeRun_.ask();
}

void ImageRoad::closeAfterWrites(std::function<void()> closeNow)
{
    closeNow_ = std::move(closeNow);
    const auto lastWrite =
        std::find_if(waiting_.rbegin(), waiting_.rend(), [](const Command& command) { return command.writes; });
    for (auto command = lastWrite.base(); command != waiting_.end(); ++command)
        if (command->keep)
            command->keep();
    waiting_.erase(lastWrite.base(), waiting_.end());
    if (!holdsWrites()) {
        closeIfWritten();
        return;
    }
    showClosingNote();
}

void ImageRoad::showClosingNote()
{
    if (abandonWork_ && workWaitedFor_) {
        workWaitedFor_();
        return;
    }
    std::string doing = waitingTo();
    viewer_.statusBar->showNote((doing.empty() ? "Saving" : doing) + " before closing...");
}

void ImageRoad::closeIfWritten()
{
    if (closeNow_ && !holdsWrites())
        std::exchange(closeNow_, {})();
}

void ImageRoad::cancel()
{
    closeNow_ = {};
    stopReading();
    stopWork();
    waiting_.clear();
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

void ImageRoad::stopWork()
{
    workWaitedFor_ = {};
    if (const std::function<void()> abandon = std::exchange(abandonWork_, {}))
        abandon();
}

void ImageRoad::onNews()
{
    if (!reading_)
        return;
    if (reading_->finished()) {
        finish();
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

void ImageRoad::finish()
{
    const std::string path = reading_->path();
    const ImageReadResult read = reading_->result();
    reading_->watch({});
    reading_.reset();
    conclude(path, read);
}

void ImageRoad::conclude(const std::string& path, const ImageReadResult& read)
{
    const Ending ending = std::exchange(ending_, {});
    viewer_.statusBar->endNote();
    // Whatever fails on the way (a thread that cannot start for the next read ahead), the
    // commands waiting for this picture are run or dropped: none waits for good.
    bool shown = false;
    guardedCall([&] { shown = takePicture(path, read); });
    if (!shown)
        sayUnreadable(path);
    if (ending)
        guardedCall([&] { ending(shown); });
    guardedCall([this] { viewer_.readAheadOnward(); });
    if (!waiting_.empty())
        waitingRun_.ask();
}

bool ImageRoad::takePicture(const std::string& path, const ImageReadResult& read)
{
    if (!viewer_.picture()->takeImage(path, read, viewer_.regionUnlocked)) {
        leaveStandIn();
        // The picture that stays may have lost its file meanwhile (Delete).
        if (viewer_.hasImage())
            viewer_.updateTitle();
        return false;
    }
    standIn_ = false;
    viewer_.adoptLoadedImage(read.image);
    // A file that could not be opened is no longer news once another picture is in.
    viewer_.statusBar->withdrawPassingMessage();
    return true;
}

bool ImageRoad::passesWork(const Command& command) const
{
    return abandonWork_ && workSupersedable_ && !reading_ &&
           (command.onWork == Command::OnWork::Supersedes || command.onWork == Command::OnWork::Passes);
}

// Each runs alone, from the outer loop; one that asks for another file drops the rest
// (request), one that reads its own file again keeps them waiting for it. Changes given
// together (the panel's values put back) take each other's place as they come: only the
// last one's work is made.
void ImageRoad::runWaiting()
{
    while (!waiting_.empty() && frontMayRun())
        runNext();
    closeIfWritten();
}

bool ImageRoad::frontMayRun()
{
    const Command& front = waiting_.front();
    if (!front.waitsForPicture)
        return true;
    if (!pending()) {
        // The picture it works on could not be made: it is made again first.
        return front.onWork != Command::OnWork::Waits || !remakeWork_ || !remakeWork_();
    }
    if (front.onWork == Command::OnWork::Ends && !reading_) {
        stopWork();
        return true;
    }
    return passesWork(front);
}

void ImageRoad::runNext()
{
    Command next = std::move(waiting_.front());
    waiting_.pop_front();
    // What was given after a step or an open is for the picture it goes to: that picture's
    // request must not drop it.
    std::deque<Command> after;
    if (next.leaves)
        after = std::exchange(waiting_, {});
    run(next);
    if (viewer_.closed())
        return;
    for (Command& command : after) {
        command.givenFor = givenFor();
        waiting_.push_back(std::move(command));
    }
    if (!after.empty() && abandonWork_ && workWaitedFor_)
        workWaitedFor_();
}

size_t ImageRoad::forgetWaiting()
{
    const auto leaving = std::find_if(waiting_.begin(), waiting_.end(), [](const Command& command) { return command.leaves; });
    const size_t count = static_cast<size_t>(leaving - waiting_.begin());
    for (auto command = waiting_.begin(); command != leaving; ++command)
        if (command->keep)
            command->keep();
    waiting_.erase(waiting_.begin(), leaving);
    if (!waiting_.empty())
        waitingRun_.ask();
    return count;
}

void ImageRoad::dropWaiting()
{
    const std::string name = waiting_.empty() ? std::string() : waiting_.front().givenFor;
    if (const size_t dropped = forgetWaiting())
        viewer_.statusBar->postMessage("Dropped " + commandsText(dropped) + " given for " + name, droppedSeconds);
}

void ImageRoad::sayUnreadable(const std::string& path)
{
    const std::string name = getFileName(path);
    const std::string text = "Couldn't open " + (name.empty() ? path : name);
    if (const size_t dropped = forgetWaiting())
        viewer_.statusBar->postMessage(text + ": dropped " + commandsText(dropped) + " given for it", droppedSeconds);
    else
        viewer_.statusBar->postPassingMessage(text, unreadableSeconds);
}

} // namespace Pmx
