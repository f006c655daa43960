#pragma once

#include "toolkit/notifier.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Pmx {

class vbqImageProcessing;

// A picture run through the engine at full size, bit for bit what process gives, made off the
// window's thread: where the engine's steps split into short parts, here, on every core, and
// abandoned between two parts; where a step is one long call of the library, in a child
// process, which is killed when the work is abandoned. Either way abandoned work stops holding
// the thread and the cores at once, and nothing of it comes back. One picture at a time: a new
// one abandons the one being made.
class ExactWork {
public:
    // Told on the window's thread of the picture last started, unless abandoned first: its
    // pixels, or why there are none.
    using Done = std::function<void(const cv::Mat& pixels, const std::string& failure)>;

    // Told on the window's thread how far the picture last started has come, in percent.
    using Progress = std::function<void(int percent)>;

    explicit ExactWork(Done done, Progress progress = {});
    // Abandons what is being made; the thread ends by itself.
    ~ExactWork();
    ExactWork(const ExactWork&) = delete;
    ExactWork& operator=(const ExactWork&) = delete;

    // Runs `picture` through `record`, whose parameters no one changes any more.
    void start(const cv::Mat& picture, std::shared_ptr<vbqImageProcessing> record);
    void abandon();
    // Started and neither told nor abandoned yet.
    bool busy() const { return busy_; }

    struct Shared;

private:
    void onNews();

    std::shared_ptr<Shared> shared_;
    Xom_Notifier notifier_;
    Done done_;
    Progress progress_;
    std::uint64_t generation_ = 0;
    bool busy_ = false;
};

// For the child process that makes a picture: reads the parameters and the picture's shape
// from `channel`, the pixels from the memory file `file`, and sends the result back.
bool adjustInChild(int file, int channel);

} // namespace Pmx
