#include "viewer/exact_work.h"

#include "platform/child_process.h"
#include "platform/memory.h"
#include "platform/worker_threads.h"
#include "processing/picture_memory.h"
#include "processing/vbqImageProcessing.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace Pmx {

namespace {

using Platform::ChildOutcome;

constexpr char unfitText[] = "the adjustments do not work on this kind of picture";
constexpr char failedText[] = "the adjustments failed on this picture";
constexpr char tooLargeText[] = "the adjustments needed more memory than the computer has to spare";

// The largest picture a child sends back: what the reader takes, at most four 8-byte channels.
constexpr std::uint64_t largestPixels = std::uint64_t(1) << 28;

// Raised when the work is no longer wanted: the work in parts asks the flag between parts, a
// wait on the child watches the descriptor.
struct Stop {
    std::atomic<bool> raised{false};
    Platform::Cancellation cancellation;

    void raise()
    {
        raised = true;
        cancellation.cancel();
    }
};

struct Job {
    std::uint64_t generation = 0;
    cv::Mat picture;
    std::shared_ptr<vbqImageProcessing> record;
    std::shared_ptr<Stop> stop;
};

struct Outcome {
    std::uint64_t generation = 0;
    cv::Mat pixels;
    std::string failure;
};

// The shape of a picture, as it goes to the child and comes back.
struct Shape {
    int rows = 0;
    int columns = 0;
    int type = 0;

    bool fine() const
    {
        return rows > 0 && columns > 0 && type >= 0 && CV_MAT_DEPTH(type) <= CV_64F && CV_MAT_CN(type) <= 4 &&
               std::uint64_t(rows) * std::uint64_t(columns) <= largestPixels;
    }
    size_t bytes() const { return size_t(rows) * size_t(columns) * CV_ELEM_SIZE(type); }
};

size_t parameterBytes()
{
    size_t bytes = 0;
    vbqImageProcessing::forEachParameter([&bytes](auto member) { bytes += sizeof(std::declval<vbqImageProcessing&>().*member); });
    return bytes;
}

std::vector<char> parametersOf(const vbqImageProcessing& record)
{
    std::vector<char> bytes;
    vbqImageProcessing::forEachParameter([&](auto member) {
        const auto& value = record.*member;
        const char* const first = reinterpret_cast<const char*>(&value);
        bytes.insert(bytes.end(), first, first + sizeof value);
    });
    return bytes;
}

void takeParameters(vbqImageProcessing& record, const char* bytes)
{
    vbqImageProcessing::forEachParameter([&](auto member) {
        auto& value = record.*member;
        std::memcpy(&value, bytes, sizeof value);
        bytes += sizeof value;
    });
}

// A file in memory that holds a picture's pixels, for a child to map.
class PictureFile {
public:
    explicit PictureFile(const cv::Mat& picture) : fd_(memfd_create("picture", MFD_CLOEXEC))
    {
        if (fd_ < 0)
            return;
        const size_t row = picture.cols * picture.elemSize();
        bool written = true;
        for (int y = 0; y < picture.rows && written; ++y)
            written = Platform::writeAllToFile(fd_, picture.ptr(y), row);
        if (!written) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~PictureFile()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    PictureFile(const PictureFile&) = delete;
    PictureFile& operator=(const PictureFile&) = delete;

    int descriptor() const { return fd_; }

private:
    int fd_;
};

// Here, in parts; false when stopped on the way.
bool adjustHere(cv::Mat& pixels, vbqImageProcessing& record, const Stop& stop)
{
    return record.processInParts(pixels, [&stop] { return stop.raised.load(); });
}

// The talk with the child: the shape and the parameters go, the result comes back.
ChildOutcome talk(Platform::ChildSession& child, const cv::Mat& picture, const vbqImageProcessing& record,
                  cv::Mat& result)
{
    const Shape shape{picture.rows, picture.cols, picture.type()};
    const std::vector<char> parameters = parametersOf(record);
    if (!child.send(&shape, sizeof shape) || !child.send(parameters.data(), parameters.size()))
        return child.outcome() == ChildOutcome::Finished ? ChildOutcome::Failed : child.outcome();
    Shape made;
    ChildOutcome outcome = child.receive(&made, sizeof made);
    if (outcome != ChildOutcome::Finished)
        return outcome;
    if (!made.fine())
        return ChildOutcome::Failed;
    // Memory a picture before let go: fresh memory faulted in costs more than the copy.
    result.allocator = pictureAllocator();
    result.create(made.rows, made.columns, made.type);
    outcome = child.receive(result.data, made.bytes());
    return outcome == ChildOutcome::Finished ? child.finish() : outcome;
}

// In a child; nothing when stopped on the way. Where no child can be had, here.
std::optional<Outcome> adjustInAChild(const cv::Mat& picture, vbqImageProcessing& record, Stop& stop)
{
    Outcome outcome;
    ChildOutcome result = ChildOutcome::NotStarted;
    if (const PictureFile file(picture); file.descriptor() >= 0) {
        // The time is the work's own: it may take minutes on a large picture with large sigmas.
        const Platform::ChildLimits limits{std::chrono::hours(24), physicalMemory() / 2};
        Platform::ChildSession child(adjustInChild, file.descriptor(), limits, &stop.cancellation);
        result = talk(child, picture, record, outcome.pixels);
    }
    switch (result) {
    case ChildOutcome::Finished: return outcome;
    case ChildOutcome::Cancelled: return std::nullopt;
    case ChildOutcome::NotStarted:
        outcome.pixels = picture;
        if (!adjustHere(outcome.pixels, record, stop))
            return std::nullopt;
        return outcome;
    case ChildOutcome::OutOfMemory: return Outcome{0, {}, tooLargeText};
    case ChildOutcome::TimedOut:
    case ChildOutcome::Failed: break;
    }
    return Outcome{0, {}, failedText};
}

std::optional<Outcome> make(const Job& job)
{
    try {
        if (!job.record->stopsSoon(job.picture.type()))
            return adjustInAChild(job.picture, *job.record, *job.stop);
        // The engine writes new matrices: the picture itself is never written.
        Outcome outcome{0, job.picture, {}};
        if (!adjustHere(outcome.pixels, *job.record, *job.stop))
            return std::nullopt;
        return outcome;
    } catch (const cv::Exception&) {
        return Outcome{0, {}, unfitText};
    } catch (const std::exception& e) {
        return Outcome{0, {}, e.what()};
    }
}

} // namespace

struct ExactWork::Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<Job> next;
    // The stop of the job being made.
    std::shared_ptr<Stop> current;
    std::vector<Outcome> outcomes;
    // Told of each outcome; cleared when the worker goes.
    std::function<void()> news;
    bool closed = false;
    bool threadStarted = false;
};

namespace {

void work(const std::shared_ptr<ExactWork::Shared>& shared)
{
    for (;;) {
        std::optional<Job> job;
        {
            std::unique_lock<std::mutex> lock(shared->mutex);
            shared->changed.wait(lock, [&] { return shared->closed || shared->next; });
            if (shared->closed)
                return;
            job = std::exchange(shared->next, std::nullopt);
            shared->current = job->stop;
        }
        std::optional<Outcome> outcome = make(*job);
        const std::shared_ptr<Stop> stop = job->stop;
        const std::uint64_t generation = job->generation;
        // The picture and the record go now: nothing is kept past its work.
        job.reset();
        const std::lock_guard<std::mutex> lock(shared->mutex);
        shared->current.reset();
        if (shared->closed)
            return;
        if (outcome && !stop->raised) {
            outcome->generation = generation;
            shared->outcomes.push_back(std::move(*outcome));
            shared->news();
        }
    }
}

} // namespace

ExactWork::ExactWork(Done done)
    : shared_(std::make_shared<Shared>()), notifier_([this] { onNews(); }), done_(std::move(done))
{
    shared_->news = [this] { notifier_.notify(); };
}

ExactWork::~ExactWork()
{
    {
        const std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->closed = true;
        shared_->news = nullptr;
        shared_->next.reset();
        if (shared_->current)
            shared_->current->raise();
    }
    shared_->changed.notify_all();
}

void ExactWork::start(const cv::Mat& picture, std::shared_ptr<vbqImageProcessing> record)
{
    abandon();
    Job job{++generation_, picture, std::move(record), std::make_shared<Stop>()};
    {
        const std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->next = std::move(job);
        if (!shared_->threadStarted) {
            startWorkerThread([shared = shared_] { work(shared); });
            shared_->threadStarted = true;
        }
    }
    shared_->changed.notify_one();
    busy_ = true;
}

void ExactWork::abandon()
{
    ++generation_;
    busy_ = false;
    const std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->next.reset();
    shared_->outcomes.clear();
    if (shared_->current)
        shared_->current->raise();
}

void ExactWork::onNews()
{
    std::vector<Outcome> outcomes;
    {
        const std::lock_guard<std::mutex> lock(shared_->mutex);
        outcomes.swap(shared_->outcomes);
    }
    for (const Outcome& outcome : outcomes) {
        if (!busy_ || outcome.generation != generation_)
            continue;
        busy_ = false;
        done_(outcome.pixels, outcome.failure);
    }
}

bool adjustInChild(int file, int channel)
{
    Shape shape;
    std::vector<char> parameters(parameterBytes());
    if (!Platform::readAll(channel, &shape, sizeof shape) || !shape.fine() ||
        !Platform::readAll(channel, parameters.data(), parameters.size()))
        return false;
    struct stat status {};
    if (fstat(file, &status) != 0 || static_cast<std::uint64_t>(status.st_size) < shape.bytes())
        return false;
    // Private: the steps write only matrices of their own, and this keeps it so whatever they do.
    void* const mapped = mmap(nullptr, shape.bytes(), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_POPULATE, file, 0);
    if (mapped == MAP_FAILED)
        return false;
    cv::Mat picture(shape.rows, shape.columns, shape.type, mapped);
    // One core is left to the window and the stand-ins, which answer the user meanwhile.
    cv::setNumThreads(std::max(1, cv::getNumberOfCPUs() - 1));
    // The child's memory is all fresh: the steps' pictures on huge pages fault in far fewer times.
    cv::Mat::setDefaultAllocator(pictureAllocator());
    vbqImageProcessing record;
    takeParameters(record, parameters.data());
    record.processInParts(picture);
    if (!picture.isContinuous())
        picture = picture.clone();
    const Shape made{picture.rows, picture.cols, picture.type()};
    return Platform::writeAll(channel, &made, sizeof made) &&
           Platform::writeAll(channel, picture.data, made.bytes());
}

} // namespace Pmx
