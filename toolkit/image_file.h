#pragma once

#include "platform/child_process.h"
#include "platform/regular_file.h"

#include <opencv2/core.hpp>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class Fl_Widget;

namespace Pmx {

// Pictures of more pixels than this are refused before anything is decoded.
constexpr uint64_t kMaxImagePixels = uint64_t{1} << 28;
// The time a reading child has for a file's header; the decode of a large picture gets more.
constexpr std::chrono::milliseconds kHeaderTimeLimit{5000};

// An image read from a file, or why there is none.
struct ImageReadResult {
    cv::Mat image;       // as stored: all channels, the stored depth; empty on failure
    std::string failure; // a short reason for the user when image is empty
};

// A smaller picture decoded first, to be drawn in place of the picture until it is in.
struct ReducedPicture {
    cv::Mat image;
    cv::Size fullSize; // the size of the picture it stands for
};

// How large a picture of the given full size will be drawn; a reduced first picture is decoded
// only when one at least this large is much cheaper than the whole.
using DrawnSize = std::function<cv::Size(const cv::Size& fullSize)>;

// A file being read in the background, safely whatever its content: every reader of image
// files in the program goes through here. A file named .gif is read by FLTK's GIF reader, any
// other by OpenCV's readers, chosen by the file's content. Only regular files are read. The
// decoders, and the check of the header before them, run in child processes with a time and a
// memory limit and send the pixels back; a child that crashes, runs out of its limits or
// answers nonsense means the file cannot be read. A picture of more than kMaxImagePixels
// pixels, or whose copies would not fit in memory, is refused before it is decoded.
// The failures:
//   "the file cannot be opened"
//   "not a regular file"
//   "the file is damaged or not a picture"
//   "the picture is too large (W x H)"
//   "reading the file took too long"
//   "reading the file needed too much memory"
//   "no process could be started to read the file"
//   "reading the file was stopped" (the reading was cancelled)
// Its member functions may be called from any thread.
class ImageReading : public std::enable_shared_from_this<ImageReading> {
public:
    // Starts reading the file; its child process is asked for before this returns. With a
    // drawn size, the reduced picture is wanted from the start, and its child asked for first.
    static std::shared_ptr<ImageReading> start(const std::string& path, const DrawnSize& drawnSize = {});
    ImageReading(const ImageReading&) = delete;
    ImageReading& operator=(const ImageReading&) = delete;

    const std::string& path() const { return path_; }

    // Also decodes a JPEG at a half, a quarter or an eighth of its size, the smallest that is
    // still at least the size drawn, while the whole is being decoded.
    void wantReducedPicture(const DrawnSize& drawnSize);
    // Calls `news` whenever a reduced picture or the end has come, from the thread that read
    // it, and at once when something has come already. It must be short and must not call
    // back into the reading. An empty function stops the calls; once it returns, no call of
    // the function before is running or will come.
    void watch(std::function<void()> news);

    bool finished() const;
    // The reduced picture while the whole one is not in yet; empty when there is none.
    ReducedPicture reducedPicture() const;
    // What was read, once finished.
    ImageReadResult result() const;
    // Blocks until finished, then the result.
    ImageReadResult wait();
    // Stops the reading at once: its children are killed, and it finishes with a failure.
    // Its memory is freed as soon as nobody holds it.
    void cancel();
    // Whether the file is still the one being read, and the reading not one to do again.
    bool stillValid() const;

private:
    explicit ImageReading(const std::string& path);
    void readWhole(Platform::ChildSession& child);
    void readReduced(Platform::ChildSession& child, const DrawnSize& drawnSize);
    void notify();

    const std::string path_;
    const Platform::FileStamp stamp_;
    const Platform::RegularFile file_;
    Platform::Cancellation cancellation_;
    Platform::Cancellation reducedCancellation_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::function<void()> news_;
    bool finished_ = false;
    ImageReadResult result_;
    ReducedPicture reduced_;
    bool reducedWanted_ = false;
};

// Starts reading the file, or takes the reading started by readAhead when the file has not
// changed since.
std::shared_ptr<ImageReading> startReading(const std::string& path);

// Reads the file, blocking the calling thread until it is read.
ImageReadResult readImageFile(const std::string& path);

// Reads the file while the toolkit's event loop goes on, so the window draws and answers: for
// commands that read a file on the user-interface thread. With `within`, a widget of the window
// the command runs for, closing that window stops the reading at once (its children killed):
// the program is ending.
ImageReadResult awaitImageFile(const std::string& path);
ImageReadResult awaitImageFile(const std::string& path, const Fl_Widget& within);

// A picture as the viewer shows every picture it reads: all channels and the depth as stored, a
// 16-bit image stretched to 8 bits between its own extremes. Empty when the file cannot be
// read; the reason then goes to standard output, as the image widget reports its own failures.
// Reads while the event loop goes on, as awaitImageFile.
cv::Mat readPicture(const std::string& path);
cv::Mat readPicture(const std::string& path, const Fl_Widget& within);

// Writes the image with OpenCV, the format chosen by the file name's extension and `params`
// passed on. False when nothing could be written; the library's reason then goes to standard
// output.
bool saveImageFile(const std::string& path, const cv::Mat& image, const std::vector<int>& params);

// Makes the process the reading children are copies of. Called first thing in main, while the
// program is small and has one thread; otherwise the first read does it. OpenCV's codecs are
// set up in that process after the first file it was asked to read, or, after a start with
// deferCodecs, when prepareImageReader is called: the start-up file need not wait for them.
void startImageReader(bool deferCodecs = false);
void prepareImageReader();

// Starts reading the file in the background, so that a later reading of the same path finds
// the image ready when the file has not changed meanwhile; with `drawnSize`, a reduced picture
// too (wantReducedPicture). Two files are read ahead at a time: a third replaces the older,
// which is stopped when nobody else waits for it.
void readAhead(const std::string& path, const DrawnSize& drawnSize = {});

// Reads ahead the files that follow files[current] in a job that reads them in turn.
void readAheadAfter(const std::vector<std::string>& files, size_t current);

// Stops the readings ahead, for a window that closes.
void stopReadingAhead();

// How the readings start the threads that talk to their children: by default a detached
// std::thread. Tests put in one that fails as a system short of threads does (throwing
// std::system_error); an empty function puts the default back.
using ReaderThreadStart = std::function<void(std::function<void()> body)>;
void setReaderThreadStart(ReaderThreadStart start);

// Stops every reading of the process, for a program that ends, and waits at most `bound` for
// the threads that talk to their children: each ends as soon as it has killed its child.
// Whether all have ended. A thread started meanwhile is waited for but not stopped.
bool stopEveryReading(std::chrono::milliseconds bound);

} // namespace Pmx
