#include "viewer/exact_work.h"

#include "platform/child_process.h"
#include "platform/memory.h"
#include "platform/worker_threads.h"
#include "processing/picture_memory.h"
#include "processing/vbqImageProcessing.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace Pmx {

namespace {

using Platform::ChildOutcome;
using Clock = std::chrono::steady_clock;

constexpr char outOfMemoryText[] = "out of memory";
constexpr char endedText[] = "the adjusting process ended unexpectedly";
constexpr char tooLongText[] = "the adjusting process took too long";
constexpr char unfitText[] = "the adjustments do not work on this kind of picture";
constexpr char failedText[] = "the adjustments failed on this picture";

// The window hears of a whole percent more at most this often.
constexpr std::chrono::milliseconds progressInterval(100);

// The largest picture a child sends back: what the reader takes, at most four 8-byte channels.
constexpr std::uint64_t largestPixels = std::uint64_t(1) << 28;
// The longest reason a child sends for a picture it could not make.
constexpr std::uint32_t longestFailure = 1000;

// What a child sends, each with its tag: how far it has come (a double from 0 to 1) as often as
// it likes, then the picture (its shape, then its pixels) or why there is none (a length, then
// as many characters).
enum class Tag : char { progress = 'p', picture = 'r', failure = 'f' };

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

// What the child is asked to make: the picture's shape and the memory it may take beyond what
// it started with. The parameters follow.
struct Order {
    Shape shape;
    std::uint64_t memory = 0;
};

// Why the engine could not make a picture, from what it threw.
std::string failureOf(const std::exception_ptr& thrown)
{
    try {
        std::rethrow_exception(thrown);
    } catch (const cv::Exception& e) {
        return e.code == cv::Error::StsNoMem ? outOfMemoryText : unfitText;
    } catch (const std::bad_alloc&) {
        return outOfMemoryText;
    } catch (const std::exception& e) {
        return *e.what() ? e.what() : failedText;
    } catch (...) {
        return failedText;
    }
}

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

} // namespace

// Raised when the work is no longer wanted: the work in parts asks the flag between parts, a
// wait on the child watches the descriptor.
struct ExactWork::Stop {
    std::atomic<bool> raised{false};
    Platform::Cancellation cancellation;

    void raise()
    {
        raised = true;
        cancellation.cancel();
    }
};

namespace {

using Stop = ExactWork::Stop;
using Share = std::function<void(double)>;

struct Job {
    std::uint64_t generation = 0;
    cv::Mat picture;
    std::shared_ptr<vbqImageProcessing> record;
    std::shared_ptr<Stop> stop;
    // The seams as they were when it started.
    std::chrono::milliseconds delay{0};
    std::function<void(pid_t)> childStarted;
    size_t childMemory = 0;
};

struct Outcome {
    std::uint64_t generation = 0;
    cv::Mat pixels;
    std::string failure;
};

// Waits the job's delay, unless it is abandoned first; whether it is still wanted.
bool waitOut(const Job& job)
{
    const Clock::time_point until = Clock::now() + job.delay;
    pollfd raised{job.stop->cancellation.descriptor(), POLLIN, 0};
    for (Clock::time_point now; !job.stop->raised && (now = Clock::now()) < until;)
        poll(&raised, 1, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(until - now).count()));
    return !job.stop->raised;
}

// Here, in parts; nothing when stopped on the way.
std::optional<Outcome> adjustHere(const Job& job, const Share& progress)
{
    // The engine writes new matrices: the picture itself is never written.
    Outcome outcome{0, job.picture, {}};
    const Stop& stop = *job.stop;
    if (!job.record->processInParts(outcome.pixels, [&stop] { return stop.raised.load(); }, progress))
        return std::nullopt;
    return outcome;
}

// The talk with the child: the order and the parameters go, how far it has come comes back
// while it works, then the picture or why there is none.
ChildOutcome talk(Platform::ChildSession& child, const Job& job, size_t memory, const Share& progress,
                  Outcome& outcome)
{
    const Order order{{job.picture.rows, job.picture.cols, job.picture.type()}, memory};
    const std::vector<char> parameters = parametersOf(*job.record);
    if (!child.send(&order, sizeof order) || !child.send(parameters.data(), parameters.size()))
        return child.outcome() == ChildOutcome::Finished ? ChildOutcome::Failed : child.outcome();
    if (job.childStarted)
        job.childStarted(child.pid());
    for (;;) {
        Tag tag{};
        ChildOutcome got = child.receive(&tag, sizeof tag);
        if (got != ChildOutcome::Finished)
            return got;
        if (tag == Tag::progress) {
            double share = 0.0;
            if ((got = child.receive(&share, sizeof share)) != ChildOutcome::Finished)
                return got;
            progress(share);
        } else if (tag == Tag::failure) {
            std::uint32_t length = 0;
            if ((got = child.receive(&length, sizeof length)) != ChildOutcome::Finished)
                return got;
            if (length == 0 || length > longestFailure)
                return ChildOutcome::Failed;
            outcome.failure.assign(length, '\0');
            got = child.receive(outcome.failure.data(), length);
            return got == ChildOutcome::Finished ? child.finish() : got;
        } else if (tag == Tag::picture) {
            Shape made;
            if ((got = child.receive(&made, sizeof made)) != ChildOutcome::Finished)
                return got;
            if (!made.fine())
                return ChildOutcome::Failed;
            // Memory a picture before let go: fresh memory faulted in costs more than the copy.
            outcome.pixels.allocator = pictureAllocator();
            outcome.pixels.create(made.rows, made.columns, made.type);
            got = child.receive(outcome.pixels.data, made.bytes());
            return got == ChildOutcome::Finished ? child.finish() : got;
        } else {
            return ChildOutcome::Failed;
        }
    }
}

// In a child; nothing when stopped on the way. Where no child can be had, here.
std::optional<Outcome> adjustInAChild(const Job& job, const Share& progress)
{
    Outcome outcome;
    ChildOutcome result = ChildOutcome::NotStarted;
    if (const PictureFile file(job.picture); file.descriptor() >= 0) {
        // No limit below the computer's own: the child may take what the engine's whole call
        // would. Its time is the work's own: minutes on a large picture with large sigmas.
        const size_t memory = job.childMemory > 0 ? job.childMemory : physicalMemory();
        const Platform::ChildLimits limits{std::chrono::hours(24), memory};
        Platform::ChildSession child(adjustInChild, file.descriptor(), limits, &job.stop->cancellation);
        result = talk(child, job, memory, progress, outcome);
    }
    switch (result) {
    case ChildOutcome::Finished: return outcome;
    case ChildOutcome::Cancelled: return std::nullopt;
    case ChildOutcome::NotStarted: return adjustHere(job, progress);
    case ChildOutcome::OutOfMemory: return Outcome{0, {}, outOfMemoryText};
    case ChildOutcome::TimedOut: return Outcome{0, {}, tooLongText};
    case ChildOutcome::Failed: break;
    }
    return Outcome{0, {}, endedText};
}

std::optional<Outcome> make(const Job& job, const Share& progress)
{
    try {
        if (!job.record->stopsSoon(job.picture.size(), job.picture.type()))
            return adjustInAChild(job, progress);
        return adjustHere(job, progress);
    } catch (...) {
        return Outcome{0, {}, failureOf(std::current_exception())};
    }
}

} // namespace

struct ExactWork::Shared {
    std::mutex mutex;
    std::vector<Outcome> outcomes;
    // How far the picture of `progressOf` has come, in percent.
    std::uint64_t progressOf = 0;
    int percent = 0;
    // Told of each outcome and of progress; cleared when the work's owner goes.
    std::function<void()> news;
    bool closed = false;
};

namespace {

// Passes on how far a job has come: a whole percent more, at most every progressInterval. Told
// from one thread at a time.
class ProgressRelay {
public:
    ProgressRelay(std::shared_ptr<ExactWork::Shared> shared, std::uint64_t generation)
        : shared_(std::move(shared)), generation_(generation)
    {
    }

    void operator()(double share)
    {
        const int percent = std::clamp(static_cast<int>(share * 100.0), 0, 100);
        const Clock::time_point now = Clock::now();
        if (percent <= percent_ || now - told_ < progressInterval)
            return;
        percent_ = percent;
        told_ = now;
        const std::lock_guard<std::mutex> lock(shared_->mutex);
        if (shared_->closed)
            return;
        shared_->progressOf = generation_;
        shared_->percent = percent;
        shared_->news();
    }

private:
    std::shared_ptr<ExactWork::Shared> shared_;
    std::uint64_t generation_;
    int percent_ = 0;
    Clock::time_point told_;
};

// One job on a thread of its own: a job abandoned while a long call runs, which nothing can stop
// where no child can be had, holds no other job.
void work(const std::shared_ptr<ExactWork::Shared>& shared, Job job)
{
    ProgressRelay relay(shared, job.generation);
    std::optional<Outcome> outcome;
    if (waitOut(job))
        outcome = make(job, std::ref(relay));
    const std::shared_ptr<Stop> stop = job.stop;
    const std::uint64_t generation = job.generation;
    // The picture and the record go now: nothing is kept past its work.
    job = Job();
    const std::lock_guard<std::mutex> lock(shared->mutex);
    if (shared->closed || !outcome || stop->raised)
        return;
    outcome->generation = generation;
    shared->outcomes.push_back(std::move(*outcome));
    shared->news();
}

} // namespace

ExactWork::ExactWork(Done done, Progress progress)
    : shared_(std::make_shared<Shared>())
    , notifier_([this] { onNews(); })
    , done_(std::move(done))
    , progress_(std::move(progress))
{
    shared_->news = [this] { notifier_.notify(); };
}

ExactWork::~ExactWork()
{
    abandon();
    const std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->closed = true;
    shared_->news = nullptr;
}

void ExactWork::start(const cv::Mat& picture, std::shared_ptr<vbqImageProcessing> record)
{
    abandon();
    stop_ = std::make_shared<Stop>();
    Job job{++generation_,
            picture,
            std::move(record),
            stop_,
            ExactWorkSeams::delay,
            ExactWorkSeams::childStarted,
            ExactWorkSeams::childMemory};
    startWorkerThread([shared = shared_, job = std::move(job)]() mutable { work(shared, std::move(job)); });
    busy_ = true;
    toldPercent_ = 0;
}

void ExactWork::abandon()
{
    ++generation_;
    busy_ = false;
    if (stop_)
        stop_->raise();
    stop_.reset();
    const std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->outcomes.clear();
}

void ExactWork::onNews()
{
    std::vector<Outcome> outcomes;
    std::uint64_t progressOf = 0;
    int percent = 0;
    {
        const std::lock_guard<std::mutex> lock(shared_->mutex);
        outcomes.swap(shared_->outcomes);
        progressOf = shared_->progressOf;
        percent = shared_->percent;
    }
    if (busy_ && progressOf == generation_ && percent > toldPercent_ && progress_) {
        toldPercent_ = percent;
        progress_(percent);
    }
    for (const Outcome& outcome : outcomes) {
        if (!busy_ || outcome.generation != generation_)
            continue;
        busy_ = false;
        done_(outcome.pixels, outcome.failure);
    }
}

namespace {

// Sends a tag and what follows it; false when the other side has gone.
bool sendTagged(int channel, Tag tag, const void* data, size_t size)
{
    return Platform::writeAll(channel, &tag, sizeof tag) && Platform::writeAll(channel, data, size);
}

} // namespace

bool adjustInChild(int file, int channel)
{
    Order order;
    std::vector<char> parameters(parameterBytes());
    if (!Platform::readAll(channel, &order, sizeof order) || !order.shape.fine() ||
        !Platform::readAll(channel, parameters.data(), parameters.size()))
        return false;
    const Shape& shape = order.shape;
    // The parent holds the child's resident memory below its own pages at its start and the
    // limit: so does the engine, which runs fewer parts at once where they would not fit.
    const size_t ceiling = residentMemory(0, true) + order.memory;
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
    // The child's memory is all fresh: the steps' pictures on huge pages fault in far fewer
    // times, and go back as soon as they are let go.
    cv::Mat::setDefaultAllocator(pictureAllocator());
    keepNoPictures();
    vbqImageProcessing record;
    takeParameters(record, parameters.data());
    int sent = 0;
    const auto progress = [channel, &sent](double share) {
        // A thousandth more at least: the parent hears of no more.
        const int thousandths = static_cast<int>(share * 1000.0);
        if (thousandths > sent) {
            sent = thousandths;
            sendTagged(channel, Tag::progress, &share, sizeof share);
        }
    };
    try {
        record.processInParts(picture, {}, progress, ceiling);
    } catch (...) {
        const std::string failure = failureOf(std::current_exception()).substr(0, longestFailure);
        const auto length = static_cast<std::uint32_t>(failure.size());
        return sendTagged(channel, Tag::failure, &length, sizeof length) &&
               Platform::writeAll(channel, failure.data(), failure.size());
    }
    if (!picture.isContinuous())
        picture = picture.clone();
    const Shape made{picture.rows, picture.cols, picture.type()};
    return sendTagged(channel, Tag::picture, &made, sizeof made) &&
           Platform::writeAll(channel, picture.data, made.bytes());
}

} // namespace Pmx
