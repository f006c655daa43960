#include "toolkit/image_file.h"

#include "platform/block_allocator.h"
#include "platform/memory.h"
#include "platform/on_demand.h"
#include "toolkit/await_work.h"
#include "toolkit/image_box.h"
#include "toolkit/image_header.h"
#include "toolkit/jpeg_reader.h"
#include "toolkit/png_reader.h"
#include "toolkit/util.h"

#include <FL/Enumerations.H>
#include <FL/Fl.H>
#include <FL/Fl_GIF_Image.H>
#include <FL/Fl_RGB_Image.H>
#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <iostream>
#include <list>
#include <optional>
#include <thread>
#include <utility>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace Pmx {

namespace {

using Platform::ChildOutcome;

// FLTK 1.3 sizes the RGBA copy of a GIF as width x height x 4 in an int.
static_assert(kMaxImagePixels * 4 <= INT_MAX, "a GIF of the largest size must fit FLTK's int arithmetic");

// The viewer keeps the shown, the working and the original image and a backup for the
// preview: that many copies of a picture must fit in the computer's memory.
constexpr uint64_t kCopiesKept = 4;

constexpr size_t kMiB = size_t{1} << 20;

const char* const kDamaged = "the file is damaged or not a picture";
const char* const kNoProcess = "no process could be started to read the file";
const char* const kStopped = "reading the file was stopped";

ImageReadResult failed(const std::string& why)
{
    return {cv::Mat(), why};
}

// What was read as the viewer shows it (readPicture).
cv::Mat shownPicture(const ImageReadResult& read)
{
    if (read.image.empty()) {
        std::cout << "Exception reading image from disk: " << read.failure << "\n";
        return {};
    }
    return stretchTo8Bit(read.image);
}

constexpr size_t kLargeBlock = 4 * kMiB;

// Pictures up to this size have their memory taken while their child decodes them; larger ones
// once decoded, so a huge picture never shown (a hostile file, a reading stopped) costs none.
constexpr uint64_t kMostReserved = uint64_t{512} << 20;

// A block of memory taken for a picture before its exact size is known: while a child decodes
// it, as taking fresh memory costs here about as much as decoding. The next large matrix made
// on this thread that fits in it gets it; a block nothing took is given back.
class Reservation {
public:
    explicit Reservation(uint64_t bytes)
    {
        if (bytes >= kLargeBlock && bytes <= kMostReserved && (block_ = takeLargeBlock(bytes)))
            reserved_ = {block_, static_cast<size_t>(bytes)};
    }
    ~Reservation()
    {
        if (block_ && reserved_.block == block_) {
            freeLargeBlock(reserved_.block, reserved_.bytes);
            reserved_ = {};
        }
    }
    Reservation(const Reservation&) = delete;
    Reservation& operator=(const Reservation&) = delete;

    // The reserved block, when there is one of at least `bytes`; it is the taker's then.
    static void* take(size_t bytes, size_t& blockBytes)
    {
        if (!reserved_.block || reserved_.bytes < bytes)
            return nullptr;
        void* const block = std::exchange(reserved_.block, nullptr);
        blockBytes = reserved_.bytes;
        return block;
    }

private:
    struct Block {
        void* block = nullptr;
        size_t bytes = 0;
    };
    static thread_local Block reserved_;
    void* block_ = nullptr;
};

thread_local Reservation::Block Reservation::reserved_;

// Keeps whole images in memory of their own (see takeLargeBlock), in the child that decodes
// them and in the process they are read for; small blocks come from the heap.
class LargeBlocks : public BlockAllocator {
public:
    static cv::MatAllocator* instance()
    {
        // Matrices may outlive any object of ours, so the allocator is never destroyed.
        static LargeBlocks* const allocator = new LargeBlocks;
        return allocator;
    }

protected:
    void* take(size_t bytes, size_t& blockBytes) const override
    {
        void* const block = Reservation::take(bytes, blockBytes);
        return block ? block : takeLargeBlock(bytes);
    }

    void give(void* block, size_t blockBytes) const override { freeLargeBlock(block, blockBytes); }

private:
    LargeBlocks() : BlockAllocator(kLargeBlock) {}
};

// ---- What a child and the process it reads for say to each other -------------------------
//
// The child first reads the file's header and reports it; the reader checks it and answers
// with the scale to decode at, or kills the child. The child then reports the image it
// decoded and sends its pixels, row after row.

struct HeaderReport {
    uint64_t width = 0;
    uint64_t height = 0;
    int32_t channels = 0;
    int32_t sampleBytes = 0;
    int32_t jpeg = 0;
    int32_t png = 0;
    int32_t picture = 0; // 0 when the header is not one the reader knows, or damaged
};

struct Go {
    int32_t scale;
};

struct Placement {
    int32_t rows;
    int32_t columns;
    int32_t type;
};

// The first frame of a GIF as BGRA; transparent pixels carry the toolkit's background
// colour with alpha 0. Empty when FLTK cannot read the file.
cv::Mat readGif(const std::string& file)
{
    Fl_GIF_Image gif(file.c_str());
    if (gif.fail() < 0 || gif.w() <= 0 || gif.h() <= 0)
        return {};
    const Fl_RGB_Image rgba(&gif, FL_BACKGROUND_COLOR);
    if (rgba.d() != 4 || rgba.count() < 1 || !rgba.data()[0])
        return {};
    const cv::Mat wrapped(rgba.h(), rgba.w(), CV_8UC4, const_cast<char*>(rgba.data()[0]),
                          rgba.ld() ? static_cast<size_t>(rgba.ld()) : static_cast<size_t>(cv::Mat::AUTO_STEP));
    cv::Mat bgra;
    cv::cvtColor(wrapped, bgra, cv::COLOR_RGBA2BGRA);
    return bgra;
}

cv::Mat readThroughOpenCv(const std::string& path)
{
    return Platform::imread(path, cv::IMREAD_UNCHANGED);
}

// The picture at 1/scale of its size; only JPEGs are decoded at another scale than 1. JPEGs
// and PNGs are decoded by their libraries, which the program has loaded already, as OpenCV
// decodes them; what those decoders do not take, OpenCV reads.
cv::Mat decode(int file, const ImageHeader& header, int scale, bool gif)
{
    const std::string path = Platform::descriptorPath(file);
    if (gif)
        return scale == 1 ? readGif(path) : cv::Mat();
    cv::Mat image;
    if ((header.jpeg && decodeJpeg(file, scale, image)) || (header.png && scale == 1 && decodePng(file, image)))
        return image;
    return scale == 1 ? readThroughOpenCv(path) : cv::Mat();
}

// The child's work: report the header, then decode the file at the scale the reader asks for
// and send the image.
bool decodeAndSend(int file, int channel, bool gif)
{
    cv::Mat::setDefaultAllocator(LargeBlocks::instance());
    const std::optional<ImageHeader> header = readImageHeader(Platform::RegularFile(file), gif);
    HeaderReport report;
    if (header)
        report = {header->width, header->height, header->channels, header->sampleBytes, header->jpeg, header->png, 1};
    Go go{};
    if (!Platform::writeAll(channel, &report, sizeof report) || !header || !Platform::readAll(channel, &go, sizeof go))
        return false;
    cv::Mat image;
    // Run as one stripe, every OpenCV loop inside runs serially on this thread: the child
    // has none of its parent's worker threads, and must not wait for them.
    cv::parallel_for_(cv::Range(0, 1), [&](const cv::Range&) { image = decode(file, *header, go.scale, gif); });
    if (image.empty() || image.dims != 2 || !image.isContinuous())
        return false;
    const Placement placement{image.rows, image.cols, image.type()};
    return Platform::writeAll(channel, &placement, sizeof placement) &&
           Platform::writeAll(channel, image.data, image.total() * image.elemSize());
}

bool decodeGif(int file, int channel)
{
    return decodeAndSend(file, channel, true);
}

bool decodeByContent(int file, int channel)
{
    return decodeAndSend(file, channel, false);
}

// Time for the child: a few seconds for any file, more for large pictures (JPEG 2000
// decodes at about ten megapixels a second). Before the header is known, the time and
// memory of a small picture.
Platform::ChildLimits childLimits(uint64_t pixels, uint64_t decodedBytes, size_t fileBytes)
{
    const auto time = kHeaderTimeLimit + std::chrono::milliseconds(pixels / 10000);
    const size_t memory = 256 * kMiB + 8 * decodedBytes + 2 * fileBytes;
    return {time, memory};
}

bool fitsInMemory(const ImageHeader& header)
{
    return header.pixels() <= kMaxImagePixels &&
           header.decodedBytes() * kCopiesKept <= static_cast<uint64_t>(physicalMemory());
}

ImageReadResult outcomeFailure(ChildOutcome outcome)
{
    switch (outcome) {
    case ChildOutcome::TimedOut: return failed("reading the file took too long");
    case ChildOutcome::OutOfMemory: return failed("reading the file needed too much memory");
    case ChildOutcome::NotStarted: return failed(kNoProcess);
    case ChildOutcome::Cancelled: return failed(kStopped);
    case ChildOutcome::Finished:
    case ChildOutcome::Failed: break;
    }
    return failed(kDamaged);
}

// The header the child reported, when it is one the reader takes.
std::optional<ImageHeader> receiveHeader(Platform::ChildSession& child, ChildOutcome& outcome)
{
    HeaderReport report;
    outcome = child.receive(&report, sizeof report);
    if (outcome != ChildOutcome::Finished || !report.picture || report.width == 0 || report.height == 0 ||
        report.channels < 1 || report.channels > 4 || report.sampleBytes < 1 || report.sampleBytes > 8)
        return std::nullopt;
    ImageHeader header;
    header.width = report.width;
    header.height = report.height;
    header.channels = report.channels;
    header.sampleBytes = report.sampleBytes;
    header.jpeg = report.jpeg != 0;
    header.png = report.png != 0;
    return header;
}

// Receives the image the child decoded at 1/scale; it may not be larger than the header said.
ImageReadResult receiveImage(Platform::ChildSession& child, const ImageHeader& header, int scale)
{
    Placement p{};
    ChildOutcome outcome = child.receive(&p, sizeof p);
    if (outcome != ChildOutcome::Finished)
        return outcomeFailure(outcome);
    const auto most = [scale](uint64_t side) { return (side + static_cast<uint64_t>(scale) - 1) / scale; };
    if (p.rows <= 0 || p.columns <= 0 || p.type < 0 || CV_MAT_DEPTH(p.type) > CV_64F || CV_MAT_CN(p.type) > 4 ||
        uint64_t(p.rows) * uint64_t(p.columns) > most(header.width) * most(header.height))
        return failed(kDamaged);
    cv::Mat image;
    try {
        image.allocator = LargeBlocks::instance();
        image.create(p.rows, p.columns, p.type);
    } catch (const cv::Exception&) {
        return failed(kDamaged);
    }
    outcome = child.receive(image.data, image.total() * image.elemSize());
    if (outcome == ChildOutcome::Finished)
        outcome = child.finish();
    return outcome == ChildOutcome::Finished ? ImageReadResult{image, {}} : outcomeFailure(outcome);
}

// Talks a child through one decode: its header is checked, then it decodes at the scale
// `chooseScale` picks for it (0 to stop it there).
template <class ChooseScale>
ImageReadResult converse(Platform::ChildSession& child, const Platform::RegularFile& file, ChooseScale chooseScale)
{
    ChildOutcome outcome = ChildOutcome::Finished;
    const std::optional<ImageHeader> header = receiveHeader(child, outcome);
    if (!header)
        return outcome == ChildOutcome::Finished ? failed(kDamaged) : outcomeFailure(outcome);
    if (!fitsInMemory(*header))
        return failed("the picture is too large (" + std::to_string(header->width) + " x " +
                      std::to_string(header->height) + ")");
    const Go go{chooseScale(*header)};
    if (go.scale < 1)
        return failed(kStopped);
    child.setLimits(childLimits(header->pixels(), header->decodedBytes(), file.size()));
    if (!child.send(&go, sizeof go))
        return outcomeFailure(child.outcome());
    const auto reduced = [&go](uint64_t side) { return (side + static_cast<uint64_t>(go.scale) - 1) / go.scale; };
    const Reservation room(reduced(header->width) * reduced(header->height) * static_cast<uint64_t>(header->channels) *
                           static_cast<uint64_t>(header->sampleBytes));
    return receiveImage(child, *header, go.scale);
}

// The largest of the reductions a JPEG can be decoded at whose result still covers the size
// drawn; 0 when only the whole picture does.
int reducedScale(const ImageHeader& header, const DrawnSize& drawnSize)
{
    const cv::Size full(static_cast<int>(header.width), static_cast<int>(header.height));
    const cv::Size drawn = drawnSize(full);
    for (const int scale : {8, 4, 2}) {
        const auto reduced = [scale](uint64_t side) { return static_cast<int>((side + scale - 1) / scale); };
        if (reduced(header.width) >= drawn.width && reduced(header.height) >= drawn.height)
            return scale;
    }
    return 0;
}

bool namedLikeJpeg(const std::string& path)
{
    const std::string extension = toLowerCase(getFileExtension(path));
    return extension == "jpg" || extension == "jpeg" || extension == "jpe";
}

// Whether the file, by its name, is one the reader decodes without OpenCV's codecs.
bool decodedWithoutCodecs(const std::string& path)
{
    const std::string extension = toLowerCase(getFileExtension(path));
    return namedLikeJpeg(path) || extension == "png" || extension == "gif";
}

// The codecs come with a module of a hundred libraries, loaded on demand, and the library sets
// them up on first use. Done once in the process that makes the children, every child that
// needs them inherits them instead of doing it again; JPEGs need neither.
void setUpCodecs()
{
    static const bool ready = Platform::haveImageWriter(".png");
    (void)ready;
}

// Whether the codecs are set up after the first file asked for (the usual case) or only when
// prepareImageReader asks.
std::atomic<bool> codecsAfterFirstRead{true};

void prepareAfterFirstRead()
{
    static std::atomic<bool> done{false};
    if (codecsAfterFirstRead && !done.exchange(true))
        Platform::prepareChildProcesses();
}

ReaderThreadStart& readerThreadStart()
{
    static ReaderThreadStart start;
    return start;
}

// The threads that talk to the reading children, each with the reading it works for. The
// end of the program stops their readings and waits for them.
class ReaderThreads {
public:
    // Runs `talk` for the reading on a thread of its own, counted until `talk` and all it
    // holds are gone.
    void start(const std::shared_ptr<ImageReading>& reading, std::function<void()> talk)
    {
        const Entry entry = enter(reading);
        try {
            std::function<void()> body = [this, entry, talk = std::move(talk)]() mutable {
                std::exchange(talk, nullptr)(); // the reading and the child it held go here
                leave(entry);
            };
            if (const ReaderThreadStart& start = readerThreadStart())
                start(std::move(body));
            else
                std::thread(std::move(body)).detach();
        } catch (...) {
            leave(entry);
            throw;
        }
    }

    // Cancels the reading of every thread, each of which then kills its child and ends, and
    // waits for them at most `bound`; whether all have ended.
    bool stopAll(std::chrono::milliseconds bound)
    {
        std::vector<std::shared_ptr<ImageReading>> readings;
        std::unique_lock<std::mutex> lock(mutex_);
        for (const auto& live : live_)
            if (std::shared_ptr<ImageReading> reading = live.lock())
                readings.push_back(std::move(reading));
        // A reading's lock is taken before this one (wantReducedPicture starts a thread under it).
        lock.unlock();
        for (const auto& reading : readings)
            reading->cancel();
        lock.lock();
        return ended_.wait_for(lock, bound, [this] { return live_.empty(); });
    }

    static ReaderThreads& instance()
    {
        // Its threads may outlive any object of ours, so it is never destroyed.
        static ReaderThreads* const threads = new ReaderThreads;
        return *threads;
    }

private:
    using Entry = std::list<std::weak_ptr<ImageReading>>::iterator;

    Entry enter(const std::shared_ptr<ImageReading>& reading)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return live_.insert(live_.end(), reading);
    }

    void leave(Entry entry)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        live_.erase(entry);
        if (live_.empty())
            ended_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable ended_;
    std::list<std::weak_ptr<ImageReading>> live_; // one entry for each running thread
};

} // namespace

// ---- ImageReading -------------------------------------------------------------------------

ImageReading::ImageReading(const std::string& path) : path_(path), stamp_(Platform::fileStamp(path)), file_(path) {}

std::shared_ptr<ImageReading> ImageReading::start(const std::string& path, const DrawnSize& drawnSize)
{
    const std::shared_ptr<ImageReading> reading(new ImageReading(path));
    const Platform::RegularFile& file = reading->file_;
    if (file.status() != Platform::RegularFile::Status::Open) {
        reading->result_ = failed(file.status() == Platform::RegularFile::Status::NotRegular ? "not a regular file"
                                                                                           : "the file cannot be opened");
        reading->finished_ = true;
        return reading;
    }
    startImageReader();
    if (drawnSize)
        reading->wantReducedPicture(drawnSize);
    const bool gif = toLowerCase(getFileExtension(path)) == "gif";
    // The child is asked for here, so children come in the order files are asked for; the
    // talk with it runs on a thread of its own, which keeps the reading alive until it ends.
    auto child = std::make_shared<Platform::ChildSession>(gif ? decodeGif : decodeByContent, file.descriptor(),
                                                          childLimits(0, 0, file.size()), &reading->cancellation_,
                                                          !decodedWithoutCodecs(path));
    prepareAfterFirstRead();
    ReaderThreads::instance().start(reading, [reading, child] { reading->readWhole(*child); });
    return reading;
}

void ImageReading::readWhole(Platform::ChildSession& child)
{
    ImageReadResult result = converse(child, file_, [](const ImageHeader&) { return 1; });
    const std::lock_guard<std::mutex> lock(mutex_);
    if (finished_)
        return;
    result_ = std::move(result);
    finished_ = true;
    reduced_ = {};
    reducedCancellation_.cancel();
    notify();
}

void ImageReading::wantReducedPicture(const DrawnSize& drawnSize)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (finished_ || reducedWanted_ || !namedLikeJpeg(path_))
        return;
    reducedWanted_ = true;
    auto child = std::make_shared<Platform::ChildSession>(decodeByContent, file_.descriptor(),
                                                          childLimits(0, 0, file_.size()), &reducedCancellation_);
    const std::shared_ptr<ImageReading> reading = shared_from_this();
    ReaderThreads::instance().start(reading,
                                    [reading, child, drawnSize] { reading->readReduced(*child, drawnSize); });
}

void ImageReading::readReduced(Platform::ChildSession& child, const DrawnSize& drawnSize)
{
    cv::Size fullSize;
    ImageReadResult reduced = converse(child, file_, [&](const ImageHeader& header) {
        fullSize = cv::Size(static_cast<int>(header.width), static_cast<int>(header.height));
        return header.jpeg ? reducedScale(header, drawnSize) : 0;
    });
    const std::lock_guard<std::mutex> lock(mutex_);
    if (reduced.image.empty() || finished_)
        return;
    reduced_ = {reduced.image, fullSize};
    notify();
}

// Called with the mutex held.
void ImageReading::notify()
{
    changed_.notify_all();
    if (news_)
        news_();
}

void ImageReading::watch(std::function<void()> news)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    news_ = std::move(news);
    if (finished_ || !reduced_.image.empty())
        notify();
}

bool ImageReading::finished() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return finished_;
}

ReducedPicture ImageReading::reducedPicture() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return reduced_;
}

ImageReadResult ImageReading::result() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return result_;
}

ImageReadResult ImageReading::wait()
{
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return finished_; });
    return result_;
}

void ImageReading::cancel()
{
    cancellation_.cancel();
    reducedCancellation_.cancel();
    const std::lock_guard<std::mutex> lock(mutex_);
    if (finished_)
        return;
    result_ = failed(kStopped);
    finished_ = true;
    reduced_ = {};
    notify();
}

bool ImageReading::stillValid() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // A passing trouble (no process to spare) is not taken: the file is read again.
    return !(finished_ && (result_.failure == kNoProcess || result_.failure == kStopped)) &&
           Platform::fileStamp(path_) == stamp_;
}

// ---- Reading ahead ------------------------------------------------------------------------

namespace {

constexpr size_t kReadings = 2;

// The files read in the background. Two are read at once, so a job that reads ahead for its
// next files keeps two decoders busy.
class ReadAhead {
public:
    ~ReadAhead() { stop(); }

    void start(const std::string& path, const DrawnSize& drawnSize)
    {
        std::shared_ptr<ImageReading> dropped;
        const std::lock_guard<std::mutex> lock(mutex_);
        auto found = find(path);
        if (found == readings_.end()) {
            // The oldest reading makes room; it stops when nobody else holds it.
            if (readings_.size() >= kReadings) {
                dropped = std::move(readings_.front());
                readings_.erase(readings_.begin());
            }
            found = readings_.insert(readings_.end(), ImageReading::start(path, drawnSize));
        } else if (drawnSize) {
            (*found)->wantReducedPicture(drawnSize);
        }
    }

    // The reading of this path, when the file is still the one being read.
    std::shared_ptr<ImageReading> take(const std::string& path)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        const auto found = find(path);
        if (found == readings_.end())
            return nullptr;
        std::shared_ptr<ImageReading> reading = std::move(*found);
        readings_.erase(found);
        return reading->stillValid() ? reading : nullptr;
    }

    void stop()
    {
        std::vector<std::shared_ptr<ImageReading>> stopped;
        const std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& reading : readings_)
            reading->cancel();
        stopped.swap(readings_);
    }

private:
    std::vector<std::shared_ptr<ImageReading>>::iterator find(const std::string& path)
    {
        return std::find_if(readings_.begin(), readings_.end(),
                            [&path](const std::shared_ptr<ImageReading>& r) { return r->path() == path; });
    }

    std::mutex mutex_;
    std::vector<std::shared_ptr<ImageReading>> readings_;
};

ReadAhead& readAheadSlot()
{
    static ReadAhead slot;
    return slot;
}

} // namespace

std::shared_ptr<ImageReading> startReading(const std::string& path)
{
    if (std::shared_ptr<ImageReading> ready = readAheadSlot().take(path))
        return ready;
    return ImageReading::start(path);
}

ImageReadResult readImageFile(const std::string& path)
{
    return startReading(path)->wait();
}

ImageReadResult awaitImageFile(const std::string& path)
{
    const std::shared_ptr<ImageReading> reading = startReading(path);
    while (!reading->finished())
        Fl::wait(0.01);
    return reading->result();
}

ImageReadResult awaitImageFile(const std::string& path, const Fl_Widget& within)
{
    const std::shared_ptr<ImageReading> reading = startReading(path);
    if (!awaitWhileOpen(within, [&reading] { return reading->finished(); }))
        reading->cancel();
    return reading->result();
}

cv::Mat readPicture(const std::string& path)
{
    return shownPicture(awaitImageFile(path));
}

cv::Mat readPicture(const std::string& path, const Fl_Widget& within)
{
    return shownPicture(awaitImageFile(path, within));
}

bool saveImageFile(const std::string& path, const cv::Mat& image, const std::vector<int>& params)
{
    try {
        return !image.empty() && Platform::imwrite(path, image, params);
    } catch (const cv::Exception& e) {
        std::cout << "Exception in saving image file: " << e.what() << "\n";
    } catch (...) {
        std::cout << "Exception in saving image file!" << "\n";
    }
    return false;
}

void startImageReader(bool deferCodecs)
{
    if (deferCodecs)
        codecsAfterFirstRead = false;
    Platform::startChildProcesses(setUpCodecs);
}

void prepareImageReader()
{
    Platform::prepareChildProcesses();
}

void setReaderThreadStart(ReaderThreadStart start)
{
    readerThreadStart() = std::move(start);
}

void readAhead(const std::string& path, const DrawnSize& drawnSize)
{
    readAheadSlot().start(path, drawnSize);
}

void readAheadAfter(const std::vector<std::string>& files, size_t current)
{
    for (size_t next = current + 1; next < files.size() && next <= current + kReadings; ++next)
        readAhead(files[next]);
}

void stopReadingAhead()
{
    readAheadSlot().stop();
}

bool stopEveryReading(std::chrono::milliseconds bound)
{
    return ReaderThreads::instance().stopAll(bound);
}

} // namespace Pmx
