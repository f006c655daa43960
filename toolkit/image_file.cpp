#include "toolkit/image_file.h"

#include "platform/child_process.h"
#include "platform/memory.h"
#include "platform/on_demand.h"
#include "platform/regular_file.h"
#include "toolkit/image_header.h"
#include "toolkit/util.h"

#include <FL/Enumerations.H>
#include <FL/Fl_GIF_Image.H>
#include <FL/Fl_RGB_Image.H>
#include <algorithm>
#include <climits>
#include <future>
#include <mutex>
#include <optional>
#include <cstring>
#include <utility>
#include <vector>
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

const char* const kNoProcess = "no process could be started to read the file";

ImageReadResult failed(const std::string& why)
{
    return {cv::Mat(), why};
}

// Keeps whole images in memory of their own (see takeLargeBlock), in the child that decodes
// them and in the process they are read for; small blocks come from the heap.
class LargeBlocks : public cv::MatAllocator {
public:
    cv::UMatData* allocate(int dims, const int* sizes, int type, void* data, size_t* step, cv::AccessFlag flags,
                           cv::UMatUsageFlags usage) const override
    {
        size_t total = CV_ELEM_SIZE(type);
        for (int i = 0; i < dims; ++i)
            total *= static_cast<size_t>(sizes[i]);
        void* const block = data || total < kLargeBlock ? nullptr : takeLargeBlock(total);
        if (!block)
            return cv::Mat::getStdAllocator()->allocate(dims, sizes, type, data, step, flags, usage);
        if (step) {
            size_t stride = CV_ELEM_SIZE(type);
            for (int i = dims - 1; i >= 0; --i) {
                step[i] = stride;
                stride *= static_cast<size_t>(sizes[i]);
            }
        }
        auto* const u = new cv::UMatData(this);
        u->data = u->origdata = static_cast<uchar*>(block);
        u->size = total;
        return u;
    }

    bool allocate(cv::UMatData*, cv::AccessFlag, cv::UMatUsageFlags) const override { return false; }

    void deallocate(cv::UMatData* u) const override
    {
        if (!u)
            return;
        freeLargeBlock(u->origdata, u->size);
        delete u;
    }

    static cv::MatAllocator* instance()
    {
        // Matrices may outlive any object of ours, so the allocator is never destroyed.
        static LargeBlocks* const allocator = new LargeBlocks;
        return allocator;
    }

private:
    static constexpr size_t kLargeBlock = 4 * kMiB;
};

// What the child reports of the image it decoded; the pixels follow, row by row.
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

// The child's work: decode the file and send the image.
bool decodeAndSend(int file, int report, bool gif)
{
    cv::Mat::setDefaultAllocator(LargeBlocks::instance());
    const std::string path = Platform::descriptorPath(file);
    cv::Mat image;
    // Run as one stripe, every OpenCV loop inside runs serially on this thread: the child
    // has none of its parent's worker threads, and must not wait for them.
    cv::parallel_for_(cv::Range(0, 1), [&](const cv::Range&) {
        image = gif ? readGif(path) : Platform::imread(path, cv::IMREAD_UNCHANGED);
    });
    if (image.empty() || image.dims != 2 || !image.isContinuous())
        return false;
    const Placement placement{image.rows, image.cols, image.type()};
    return Platform::writeAll(report, &placement, sizeof placement) &&
           Platform::writeAll(report, image.data, image.total() * image.elemSize());
}

bool decodeGif(int file, int report)
{
    return decodeAndSend(file, report, true);
}

bool decodeByContent(int file, int report)
{
    return decodeAndSend(file, report, false);
}

// Room for the image the child describes; none when it is not an image or does not agree
// with the header.
std::optional<Platform::ReportBody> placeImage(const std::string& report, const ImageHeader& header, cv::Mat& image)
{
    Placement p{};
    std::memcpy(&p, report.data(), sizeof p);
    if (p.rows <= 0 || p.columns <= 0 || p.type < 0 || CV_MAT_DEPTH(p.type) > CV_64F || CV_MAT_CN(p.type) > 4 ||
        uint64_t(p.rows) * uint64_t(p.columns) > header.pixels())
        return std::nullopt;
    try {
        image.allocator = LargeBlocks::instance();
        image.create(p.rows, p.columns, p.type);
    } catch (const cv::Exception&) {
        return std::nullopt;
    }
    return Platform::ReportBody{image.data, image.total() * image.elemSize()};
}

// Time for the child: a few seconds for any file, more for large pictures (JPEG 2000
// decodes at about ten megapixels a second).
Platform::ChildLimits childLimits(const ImageHeader& header, size_t fileBytes)
{
    const auto time = std::chrono::milliseconds(5000 + header.pixels() / 10000);
    const size_t memory = 256 * kMiB + 8 * header.decodedBytes() + 2 * fileBytes;
    return {time, memory};
}

// The library sets its codecs up on first use, and one of them registers every GDAL driver,
// which costs about as much as decoding a photo. Done once in the process that makes the
// children, which loads the module that holds the codecs for it, every child inherits it
// instead of doing it again.
void setUpCodecs()
{
    static const bool ready = Platform::haveImageWriter(".png");
    (void)ready;
}

ImageReadResult decodeInChild(const Platform::RegularFile& file, bool gif, const ImageHeader& header)
{
    startImageReader();
    cv::Mat image;
    const Platform::ChildResult result =
        Platform::runInChild(gif ? decodeGif : decodeByContent, file.descriptor(), childLimits(header, file.size()),
                             sizeof(Placement),
                             [&](const std::string& report) { return placeImage(report, header, image); });
    switch (result.outcome) {
    case ChildOutcome::Finished: return {image, {}};
    case ChildOutcome::TimedOut: return failed("reading the file took too long");
    case ChildOutcome::OutOfMemory: return failed("reading the file needed too much memory");
    case ChildOutcome::NotStarted: return failed(kNoProcess);
    case ChildOutcome::Failed: break;
    }
    return failed("the file is damaged or not a picture");
}

bool fitsInMemory(const ImageHeader& header)
{
    return header.pixels() <= kMaxImagePixels &&
           header.decodedBytes() * kCopiesKept <= static_cast<uint64_t>(physicalMemory());
}

ImageReadResult readNow(const std::string& path)
{
    const Platform::RegularFile file(path);
    if (file.status() == Platform::RegularFile::Status::CannotOpen)
        return failed("the file cannot be opened");
    if (file.status() == Platform::RegularFile::Status::NotRegular)
        return failed("not a regular file");
    const bool gif = toLowerCase(getFileExtension(path)) == "gif";
    const std::optional<ImageHeader> header = readImageHeader(file, gif);
    if (!header)
        return failed("the file is damaged or not a picture");
    if (!fitsInMemory(*header))
        return failed("the picture is too large (" + std::to_string(header->width) + " x " +
                      std::to_string(header->height) + ")");
    return decodeInChild(file, gif, *header);
}

constexpr size_t kReadings = 2;

// The files read in the background: each one's path, its stamp when the reading began and
// the reading itself. Two are read at once, so a job that reads ahead for its next files keeps
// two decoders busy.
class ReadAhead {
public:
    ~ReadAhead() { discard(); }

    void start(const std::string& path)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (find(path) != readings_.end())
            return;
        // The oldest reading makes room; one still running is waited for: its child has a
        // time limit.
        if (readings_.size() >= kReadings)
            readings_.erase(readings_.begin());
        readings_.push_back({path, Platform::fileStamp(path), std::async(std::launch::async, readNow, path)});
    }

    // What was read ahead for this path, when the file is still the one that was read; a
    // passing trouble (no process to spare) is not taken, and the caller reads again.
    std::optional<ImageReadResult> take(const std::string& path)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        const auto found = find(path);
        if (found == readings_.end())
            return std::nullopt;
        const Platform::FileStamp started = found->stamp;
        ImageReadResult result = found->result.get();
        readings_.erase(found);
        if (result.failure == kNoProcess || Platform::fileStamp(path) != started)
            return std::nullopt;
        return result;
    }

    void discard()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        readings_.clear();
    }

private:
    struct Reading {
        std::string path;
        Platform::FileStamp stamp;
        std::future<ImageReadResult> result;
    };

    std::vector<Reading>::iterator find(const std::string& path)
    {
        return std::find_if(readings_.begin(), readings_.end(), [&path](const Reading& r) { return r.path == path; });
    }

    std::mutex mutex_;
    std::vector<Reading> readings_;
};

ReadAhead& readAheadSlot()
{
    static ReadAhead slot;
    return slot;
}

} // namespace

ImageReadResult readImageFile(const std::string& path)
{
    if (std::optional<ImageReadResult> ready = readAheadSlot().take(path))
        return std::move(*ready);
    return readNow(path);
}

void startImageReader()
{
    Platform::startChildProcesses(setUpCodecs);
}

void readAhead(const std::string& path)
{
    readAheadSlot().start(path);
}

void readAheadAfter(const std::vector<std::string>& files, size_t current)
{
    for (size_t next = current + 1; next < files.size() && next <= current + kReadings; ++next)
        readAhead(files[next]);
}

} // namespace Pmx
