#pragma once

#include <opencv2/core.hpp>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The image codecs, video writing and downloads live in a module of our own that is loaded
// on demand: together with the libraries behind them they are more than a hundred shared
// libraries, which the program would otherwise bind before its first line runs. Each call
// here loads the module when it is not loaded yet. When it cannot be loaded, each call fails
// the way the library's own call fails: an empty image, false, a writer that is not open, a
// download that could not be prepared.
namespace Pmx::Platform {

// Loads the module now unless it is loaded; callers during a load wait for it. A module that
// could not be loaded is not looked for again. False when it cannot be loaded.
bool loadOnDemandModule();

// Starts that load on a thread of its own and returns at once.
void loadOnDemandModuleInBackground();
// Waits for a load started in the background to end; at once when none was started. A program
// that started one calls this before it returns from main.
void finishLoadingInBackground();

bool onDemandModuleLoaded();

// For tests: the module is looked for at this path alone. Before the first load.
void useOnDemandModuleAt(const std::string& path);

// Image files, as cv::imread, cv::imwrite and cv::haveImageWriter; the library's exceptions
// reach the caller as they are.
cv::Mat imread(const std::string& path, int flags);
bool imwrite(const std::string& path, const cv::Mat& image, const std::vector<int>& params = {});
bool haveImageWriter(const std::string& fileName);

class ModuleVideoWriter;

// A video file, as cv::VideoWriter: open, write frames in order, release (or destroy).
class VideoWriter {
public:
    VideoWriter();
    ~VideoWriter();
    VideoWriter(const VideoWriter&) = delete;
    VideoWriter& operator=(const VideoWriter&) = delete;

    // Opens the file, closing one open before; whether the writer is open afterwards.
    bool open(const std::string& fileName, int apiPreference, int fourcc, double fps, const cv::Size& frameSize,
              bool isColor);
    bool isOpened() const;
    // Ignored while the writer is not open.
    void write(const cv::Mat& frame);
    void release();

    // The code of a four-character codec name, the first character in the lowest byte.
    static int fourcc(char c1, char c2, char c3, char c4);

private:
    std::unique_ptr<ModuleVideoWriter> writer_;
};

// One download over http or https (also after redirects, at most five of them).
struct DownloadRequest {
    std::string url;
    std::string userAgent;
    long connectSeconds = 0;
    // A server that sends nothing for this long is taken as silent.
    long silentSeconds = 0;
    long longestSeconds = 0;
    // A larger body ends the transfer.
    size_t largestBody = 0;
    // Asked at least once a second, also while nothing arrives; false ends the transfer.
    // Called from inside the library: it must not throw.
    std::function<bool()> keepGoing;
};

struct DownloadResult {
    enum class Outcome {
        Finished,    // the server answered: see status and body
        NotPrepared, // no transfer could be set up
        TooLarge,    // the body grew beyond largestBody
        TimedOut,    // one of the time-outs ran out
        Failed,      // anything else: see error
    };
    Outcome outcome = Outcome::NotPrepared;
    long status = 0;
    std::string body;
    std::string error; // the library's text for the failure
};

DownloadResult download(const DownloadRequest& request);

} // namespace Pmx::Platform
