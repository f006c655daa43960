#pragma once

#include "toolkit/notifier.h"

#include <opencv2/core.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>

namespace Pmx {

class vbqImageProcessing;

// For tests: values a test sets before it starts a picture; the program leaves them as they are.
namespace ExactWorkSeams {
// How long each picture's work waits before it begins; abandon ends the wait at once.
inline std::chrono::milliseconds delay{0};
// Told, on the work's thread, the pid of each adjusting child once it has started.
inline std::function<void(pid_t)> childStarted;
// The adjusting child's memory limit in bytes; 0 for the computer's memory.
inline size_t childMemory = 0;
} // namespace ExactWorkSeams

// A picture run through the engine at full size, bit for bit what process gives, made off the
// window's thread: where the engine's steps split into short parts, here, on every core, and
// abandoned between two parts; where a step is one long call of the library, in a child
// process, which is killed when the work is abandoned. The child may take all the computer's
// memory, as the engine's own call would: where the memory runs short it runs fewer parts at
// once, and only when the system's out-of-memory killer takes it (first of all processes) does
// the picture fail. Abandoned work stops holding the thread and the cores at once, and nothing
// of it comes back; where no child can be had, a long call abandoned goes on by itself on its
// own thread, and the next picture starts at once on another. One picture at a time: a new one
// abandons the one being made.
class ExactWork {
public:
    // Told on the window's thread of the picture last started, unless abandoned first: its
    // pixels, or why there are none in a few words that read well inside "Couldn't make the
    // adjusted picture (...)": "out of memory", "the adjusting process ended unexpectedly", or
    // the engine's own reason for a picture its steps cannot take.
    using Done = std::function<void(const cv::Mat& pixels, const std::string& failure)>;
    // Told on the window's thread how far the picture last started has come, in percent: only
    // more than it was told before, at most every tenth of a second, and never after Done or
    // after the picture was abandoned.
    using Progress = std::function<void(int percent)>;

    explicit ExactWork(Done done, Progress progress = {});
    // Abandons what is being made; its thread ends by itself.
    ~ExactWork();
    ExactWork(const ExactWork&) = delete;
    ExactWork& operator=(const ExactWork&) = delete;

    // Runs `picture` through `record`, whose parameters no one changes any more.
    void start(const cv::Mat& picture, std::shared_ptr<vbqImageProcessing> record);
    void abandon();
    // Started and neither told nor abandoned yet.
    bool busy() const { return busy_; }

    struct Shared;
    struct Stop;

private:
    void onNews();

    std::shared_ptr<Shared> shared_;
    Xom_Notifier notifier_;
    Done done_;
    Progress progress_;
    // The stop of the picture last started.
    std::shared_ptr<Stop> stop_;
    std::uint64_t generation_ = 0;
    int toldPercent_ = 0;
    bool busy_ = false;
};

// For the child process that makes a picture: reads the parameters, the picture's shape and its
// memory limit from `channel`, the pixels from the memory file `file`, and sends back how far it
// has come as it works, then the result or why there is none.
bool adjustInChild(int file, int channel);

} // namespace Pmx
