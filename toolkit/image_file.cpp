#include "toolkit/image_file.h"

#include "platform/child_process.h"
#include "platform/memory.h"
#include "platform/regular_file.h"
#include "platform/shared_memory.h"
#include "toolkit/image_header.h"
#include "toolkit/util.h"

#include <FL/Enumerations.H>
#include <FL/Fl_GIF_Image.H>
#include <FL/Fl_RGB_Image.H>
#include <algorithm>
#include <climits>
#include <future>
#include <memory>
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
using Platform::SharedMemory;

// FLTK 1.3 sizes the RGBA copy of a GIF as width x height x 4 in an int.
static_assert(kMaxImagePixels * 4 <= INT_MAX, "a GIF of the largest size must fit FLTK's int arithmetic");

// The viewer keeps the shown, the working and the original image and a backup for the
// preview: that many copies of a picture must fit in the computer's memory.
constexpr uint64_t kCopiesKept = 4;

constexpr size_t kMiB = size_t{1} << 20;

ImageReadResult failed(const std::string& why)
{
    return {cv::Mat(), why};
}

size_t roundToPages(size_t bytes)
{
    const size_t page = Platform::pageSize();
    return (bytes + page - 1) / page * page;
}

// A shared memory file and the parent's mapping of the whole of it. The mapping is kept
// out of children: each maps the file of its own segment and no other.
struct Segment {
    Segment(std::unique_ptr<const SharedMemory> file, uchar* mapping, size_t size)
        : memory(std::move(file)), base(mapping), capacity(size)
    {
    }
    ~Segment() { Platform::unmap(base, capacity); }
    Segment(const Segment&) = delete;
    Segment& operator=(const Segment&) = delete;

    const std::unique_ptr<const SharedMemory> memory;
    uchar* const base;
    const size_t capacity;
    bool used = false; // it held pixels before, which the next picture must not show
};

// Segments freed by the images they held, kept for the next reads: a page taken from the
// system and mapped costs far more than reusing one. Only a few are kept, and none much
// larger than the picture being read, so memory does not grow.
class SegmentCache {
public:
    // A kept segment of at least this capacity, or a new one; null when none can be made.
    std::unique_ptr<Segment> take(size_t capacity)
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            const auto tooLarge = [capacity](const std::unique_ptr<Segment>& s) {
                return s->capacity / 2 > capacity;
            };
            kept_.erase(std::remove_if(kept_.begin(), kept_.end(), tooLarge), kept_.end());
            const auto fits = std::find_if(kept_.begin(), kept_.end(),
                                           [capacity](const std::unique_ptr<Segment>& s) { return s->capacity >= capacity; });
            if (fits != kept_.end()) {
                std::unique_ptr<Segment> segment = std::move(*fits);
                kept_.erase(fits);
                return segment;
            }
        }
        auto memory = std::make_unique<const SharedMemory>();
        if (!memory->valid() || !memory->resize(capacity))
            return nullptr;
        auto* const base = static_cast<uchar*>(memory->map(0, capacity, false));
        if (!base)
            return nullptr;
        Platform::keepFromChildren(base, capacity);
        return std::make_unique<Segment>(std::move(memory), base, capacity);
    }

    void give(std::unique_ptr<Segment> segment)
    {
        segment->used = true;
        const std::lock_guard<std::mutex> lock(mutex_);
        kept_.push_back(std::move(segment));
        if (kept_.size() > kSegmentsKept)
            kept_.erase(kept_.begin());
    }

private:
    static constexpr size_t kSegmentsKept = 2;
    std::mutex mutex_;
    std::vector<std::unique_ptr<Segment>> kept_;
};

SegmentCache& segmentCache()
{
    // Images may outlive any object of ours and give their segment back, so the cache is
    // never destroyed.
    static SegmentCache* const cache = new SegmentCache;
    return *cache;
}

// Hands out the matrices made in the child from the segment, mapped at `base` in the child,
// in order, so the decoded image is already where the parent reads it. Freed blocks give
// their memory back at once.
class SharedArena : public cv::MatAllocator {
public:
    SharedArena(const Segment& segment, uchar* base) : segment_(segment), base_(base) {}

    cv::UMatData* allocate(int dims, const int* sizes, int type, void* data, size_t* step, cv::AccessFlag flags,
                           cv::UMatUsageFlags usage) const override
    {
        if (data)
            return cv::Mat::getStdAllocator()->allocate(dims, sizes, type, data, step, flags, usage);
        size_t total = CV_ELEM_SIZE(type);
        for (int i = dims - 1; i >= 0; --i) {
            if (step)
                step[i] = total;
            total *= static_cast<size_t>(sizes[i]);
        }
        const size_t block = roundToPages(std::max<size_t>(total, 1));
        if (block > segment_.capacity - next_)
            CV_Error(cv::Error::StsNoMem, "the picture needs more memory than its header says");
        uchar* const start = base_ + next_;
        Platform::prefault(start, block);
        // A decoder that stops early leaves zeros, as in fresh memory, not an older picture.
        if (segment_.used)
            std::memset(start, 0, block);
        auto* const u = new cv::UMatData(this);
        u->data = u->origdata = start;
        u->size = total;
        next_ += block;
        return u;
    }

    bool allocate(cv::UMatData*, cv::AccessFlag, cv::UMatUsageFlags) const override { return false; }

    void deallocate(cv::UMatData* u) const override
    {
        if (!u)
            return;
        segment_.memory->discard(static_cast<size_t>(u->origdata - base_), roundToPages(u->size));
        delete u;
    }

    // Where the image's pixels lie in the segment, when they lie there.
    bool place(const cv::Mat& image, size_t& offset) const
    {
        if (!image.u || image.u->currAllocator != this || image.data != image.u->origdata)
            return false;
        offset = static_cast<size_t>(image.data - base_);
        return true;
    }

private:
    const Segment& segment_;
    uchar* const base_;
    mutable size_t next_ = 0;
};

// Owns the segment holding an image's pixels: it goes back to the cache when the last
// matrix lets go of it.
class MappedPixels : public cv::MatAllocator {
public:
    cv::UMatData* allocate(int dims, const int* sizes, int type, void* data, size_t* step, cv::AccessFlag flags,
                           cv::UMatUsageFlags usage) const override
    {
        return cv::Mat::getStdAllocator()->allocate(dims, sizes, type, data, step, flags, usage);
    }
    bool allocate(cv::UMatData*, cv::AccessFlag, cv::UMatUsageFlags) const override { return false; }
    void deallocate(cv::UMatData* u) const override
    {
        if (!u)
            return;
        segmentCache().give(std::unique_ptr<Segment>(static_cast<Segment*>(u->userdata)));
        delete u;
    }

    static cv::Mat wrap(std::unique_ptr<Segment> segment, size_t offset, size_t length, int rows, int columns,
                        int type)
    {
        // Matrices may outlive any object of ours, so the allocator is never destroyed.
        static const MappedPixels* const owner = new MappedPixels;
        uchar* const pixels = segment->base + offset;
        cv::Mat image(rows, columns, type, pixels);
        image.u = new cv::UMatData(owner);
        image.u->data = image.u->origdata = pixels;
        image.u->size = length;
        image.u->userdata = segment.release();
        image.u->refcount = 1;
        return image;
    }
};

// What the child reports of the image it decoded into the shared memory.
struct Placement {
    int32_t rows;
    int32_t columns;
    int32_t type;
    uint64_t offset;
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

// The child's work: decode into the shared memory and say where the image lies.
std::string decodeIntoShared(const std::string& file, bool gif, const Segment& segment)
{
    auto* const base = static_cast<uchar*>(segment.memory->map(0, segment.capacity, false));
    if (!base)
        return {};
    SharedArena arena(segment, base);
    cv::Mat::setDefaultAllocator(&arena);
    cv::Mat image;
    // Run as one stripe, every OpenCV loop inside runs serially on this thread: the child
    // has none of its parent's worker threads, and must not wait for them.
    cv::parallel_for_(cv::Range(0, 1), [&](const cv::Range&) {
        image = gif ? readGif(file) : cv::imread(file, cv::IMREAD_UNCHANGED);
        size_t offset = 0;
        if (!image.empty() && !arena.place(image, offset))
            image = image.clone();
    });
    Placement placement{image.rows, image.cols, image.type(), 0};
    if (image.empty() || image.dims != 2 || !image.isContinuous() || !arena.place(image, placement.offset))
        return {};
    image.addref(); // its memory must outlive this function: the child ends without freeing it
    return std::string(reinterpret_cast<const char*>(&placement), sizeof placement);
}

// The image the child placed in the segment; empty when the report does not describe an
// image that lies inside the segment and agrees with the header.
cv::Mat takePlacement(std::unique_ptr<Segment> segment, const std::string& report, const ImageHeader& header)
{
    Placement p{};
    if (report.size() != sizeof p)
        return {};
    std::memcpy(&p, report.data(), sizeof p);
    const int channels = CV_MAT_CN(p.type);
    if (p.rows <= 0 || p.columns <= 0 || p.type < 0 || CV_MAT_DEPTH(p.type) > CV_64F || channels > 4 ||
        uint64_t(p.rows) * uint64_t(p.columns) > header.pixels())
        return {};
    const size_t length = static_cast<size_t>(p.rows) * static_cast<size_t>(p.columns) * CV_ELEM_SIZE(p.type);
    if (p.offset > segment->capacity || length > segment->capacity - p.offset)
        return {};
    Platform::prefault(segment->base + p.offset, length);
    return MappedPixels::wrap(std::move(segment), p.offset, length, p.rows, p.columns, p.type);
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
// which costs about as much as decoding a photo. Done once here, before the first child is
// forked, every child inherits it instead of doing it again.
void setUpCodecs()
{
    static const bool ready = cv::haveImageWriter(".png");
    (void)ready;
}

ImageReadResult decodeInChild(const Platform::RegularFile& file, bool gif, const ImageHeader& header)
{
    setUpCodecs();
    // Room for the image, a decoder's copy of the file and a working copy of the image.
    const size_t capacity = roundToPages(2 * header.decodedBytes() + file.size() + 16 * kMiB);
    std::unique_ptr<Segment> segment = segmentCache().take(capacity);
    if (!segment)
        return failed("no process could be started to read the file");
    const std::string openPath = file.openPath();
    const Platform::ChildResult result = Platform::runInChild(
        [&] { return decodeIntoShared(openPath, gif, *segment); }, childLimits(header, file.size()));
    switch (result.outcome) {
    case ChildOutcome::Finished: break;
    case ChildOutcome::TimedOut: return failed("reading the file took too long");
    case ChildOutcome::OutOfMemory: return failed("reading the file needed too much memory");
    case ChildOutcome::NotStarted: return failed("no process could be started to read the file");
    case ChildOutcome::Failed: return failed("the file is damaged or not a picture");
    }
    const cv::Mat image = takePlacement(std::move(segment), result.report, header);
    return image.empty() ? failed("the file is damaged or not a picture") : ImageReadResult{image, {}};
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

// The one file read in the background: its path, its stamp when the reading began and the
// reading itself.
class ReadAhead {
public:
    ~ReadAhead() { discard(); }

    void start(const std::string& path)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // A reading still running is waited for: its child has a time limit.
        reading_ = {};
        path_ = path;
        stamp_ = Platform::fileStamp(path);
        reading_ = std::async(std::launch::async, readNow, path);
    }

    // The image read ahead for this path, when the file is still the one that was read and
    // the reading succeeded; a failure is not trusted (the background child may have met a
    // lock another thread held when it was forked) and the caller reads again.
    std::optional<ImageReadResult> take(const std::string& path)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!reading_.valid() || path != path_)
            return std::nullopt;
        const Platform::FileStamp started = stamp_;
        ImageReadResult result = reading_.get();
        path_.clear();
        if (result.image.empty() || Platform::fileStamp(path) != started)
            return std::nullopt;
        return result;
    }

    void discard()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        reading_ = {};
        path_.clear();
    }

private:
    std::mutex mutex_;
    std::string path_;
    Platform::FileStamp stamp_;
    std::future<ImageReadResult> reading_;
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

void readAhead(const std::string& path)
{
    readAheadSlot().start(path);
}

} // namespace Pmx
