// The exact picture of the adjustments on a 24-megapixel photo like a camera's (the JPEG the
// viewer's benchmark opens), for each filter slider, the photo effects no slider sets and a
// per-pixel change: the engine's result made in parts (processInParts) as a ratio to its own
// single whole-picture call (process) in the same run, the best of interleaved rounds, each on
// the photo as the viewer holds it (shared, so each call writes a new picture). Beside each:
// the longest the parts went without asking whether to stop (from a question to the next, or
// to the end), and whether stopsSoon says they ask every few tens of milliseconds. Steps that
// split without changing a pixel aim at 0.35, those that need the whole picture at 1.05. Then
// the exact picture as the viewer has it made (ExactWork: here in parts, or in a child): the
// time until it is told and its peak memory (the child's resident memory, or what this process
// took beyond what it held), beside the engine's whole call and the memory it took, the photo
// counted in both.

#include "platform/child_process.h"
#include "platform/memory.h"
#include "processing/vbqImageProcessing.h"
#include "support/camera_photo.h"
#include "support/fixtures.h"
#include "support/processes.h"
#include "support/temp_files.h"
#include "viewer/exact_work.h"

#include <FL/Fl.H>
#include <opencv2/core/utility.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

using namespace PmxTest;
using Pmx::vbqImageProcessing;
using Clock = std::chrono::steady_clock;

namespace {

using Setting = std::function<void(vbqImageProcessing&)>;

struct Adjustment {
    const char* label;
    Setting setting;
    bool splits; // without changing a pixel
};

const Adjustment adjustments[] = {
    {"Brightness 20", [](vbqImageProcessing& e) { e.brightness = 20; }, true},
    {"Blur 61", [](vbqImageProcessing& e) { e.smoothingType = 1, e.smoothingSize = 61; }, true},
    {"Blur 999", [](vbqImageProcessing& e) { e.smoothingType = 1, e.smoothingSize = 999; }, true},
    {"Smoothness 61", [](vbqImageProcessing& e) { e.smoothnessSigma = 61; }, false},
    {"Sharpness 3", [](vbqImageProcessing& e) { e.sharpenSigma = 3; }, true},
    {"Sharpness 20", [](vbqImageProcessing& e) { e.sharpenSigma = 20; }, true},
    {"Details 60", [](vbqImageProcessing& e) { e.detailSigma = 60; }, false},
    {"Threshold 120", [](vbqImageProcessing& e) { e.sketchThreshold = 120; }, true},
    {"Dots 40", [](vbqImageProcessing& e) { e.dotSize = 40; }, true},
    {"Equalize 40", [](vbqImageProcessing& e) { e.claheClipLimit = 40; }, true},
    {"Pencil 60", [](vbqImageProcessing& e) { e.pencilSigma = 60; }, false},
    {"Stylization 60", [](vbqImageProcessing& e) { e.stylizationSigma = 60; }, false},
};

double millisecondsBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// One call in parts: its time and the longest stretch without a question whether to stop.
struct PartsRun {
    double milliseconds = 0.0;
    double longestUnasked = 0.0;
};

// Makes `picture` in parts.
PartsRun inParts(vbqImageProcessing& engine, cv::Mat& picture)
{
    const Clock::time_point start = Clock::now();
    Clock::time_point asked = start;
    PartsRun run;
    // The engine asks one thread at a time.
    const bool made = engine.processInParts(picture, [&] {
        const Clock::time_point now = Clock::now();
        run.longestUnasked = std::max(run.longestUnasked, millisecondsBetween(asked, now));
        asked = now;
        return false;
    });
    const Clock::time_point end = Clock::now();
    if (!made)
        throw std::runtime_error("the engine stopped unasked");
    run.longestUnasked = std::max(run.longestUnasked, millisecondsBetween(asked, end));
    run.milliseconds = millisecondsBetween(start, end);
    return run;
}

bool stopsSoon(const Adjustment& adjustment, const cv::Mat& photo)
{
    vbqImageProcessing engine;
    adjustment.setting(engine);
    return engine.stopsSoon(photo.size(), photo.type());
}

// The best times of both forms on the calling thread, and the longest any call in parts went
// without asking.
struct Figures {
    double whole = 1e30;
    double parts = 1e30;
    double longestUnasked = 0.0;
};

Figures measure(const Adjustment& adjustment, const cv::Mat& photo)
{
    vbqImageProcessing engine;
    adjustment.setting(engine);
    Figures best;
    // The first round also checks the bits; the slow effects get one more, the rest five.
    for (int round = 0;; ++round) {
        cv::Mat expected = photo;
        const Clock::time_point start = Clock::now();
        engine.process(expected);
        best.whole = std::min(best.whole, millisecondsBetween(start, Clock::now()));
        cv::Mat made = photo;
        const PartsRun parts = inParts(engine, made);
        best.parts = std::min(best.parts, parts.milliseconds);
        best.longestUnasked = std::max(best.longestUnasked, parts.longestUnasked);
        if (round == 0 && !sameImage(made, expected))
            throw std::runtime_error(std::string("the result in parts differs: ") + adjustment.label);
        if (round >= (best.whole < 1000.0 ? 5 : 1))
            return best;
    }
}

// The figures on a thread of their own, as the viewer makes its pictures.
Figures measureOnAThread(const Adjustment& adjustment, const cv::Mat& photo)
{
    Figures figures;
    std::exception_ptr failure;
    std::thread([&] {
        try {
            figures = measure(adjustment, photo);
        } catch (...) {
            failure = std::current_exception();
        }
    }).join();
    if (failure)
        std::rethrow_exception(failure);
    return figures;
}

void print(const Adjustment& adjustment, const cv::Mat& photo, const Figures& onMain, const Figures& onThread)
{
    const double target = adjustment.splits ? 0.35 : 1.05;
    const double ratio = onThread.parts / onThread.whole;
    std::printf("%-15s | %8.1f %8.1f ms = %5.2f | %8.1f %8.1f ms = %5.2f x whole (target %.2f%s) | %7.1f ms  %s\n",
                adjustment.label, onMain.whole, onMain.parts, onMain.parts / onMain.whole, onThread.whole,
                onThread.parts, ratio, target, ratio <= target ? "" : ", missed",
                std::max(onMain.longestUnasked, onThread.longestUnasked), stopsSoon(adjustment, photo) ? "yes" : "no");
    std::fflush(stdout);
}

// ---- The exact picture as the viewer has it made ----------------------------------------

double megabytes(long kilobytes)
{
    return kilobytes / 1024.0;
}

double megabytesOf(const cv::Mat& picture)
{
    return picture.total() * picture.elemSize() / 1048576.0;
}

// The peak of this process's resident memory from now on, beyond what it holds now.
class OwnPeak {
public:
    OwnPeak()
    {
        Pmx::releaseFreeMemory();
        std::ofstream("/proc/self/clear_refs") << "5";
        before_ = statusKilobytes(getpid(), "VmRSS:");
    }
    double megabytesTaken() const { return megabytes(statusKilobytes(getpid(), "VmHWM:") - before_); }

private:
    long before_ = 0;
};

// The highest resident memory of an adjusting child (a grandchild of this process, made by its
// fork server) while it is watched, looked at every few milliseconds.
class ChildPeak {
public:
    ChildPeak()
        : watcher_([this] {
            while (!done_) {
                for (const pid_t child : liveDescendants(getpid(), 2))
                    peak_ = std::max(peak_.load(), statusKilobytes(child, "VmHWM:"));
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        })
    {
    }
    ~ChildPeak()
    {
        done_ = true;
        watcher_.join();
    }
    double megabytesTaken() const { return megabytes(peak_); }

private:
    std::atomic<bool> done_{false};
    std::atomic<long> peak_{0};
    std::thread watcher_;
};

struct Exact {
    double milliseconds = 0.0;
    double peak = 0.0;
    bool inChild = false;
};

Exact exactPicture(const Adjustment& adjustment, const cv::Mat& photo)
{
    auto record = std::make_shared<vbqImageProcessing>();
    adjustment.setting(*record);
    bool told = false;
    std::string failure;
    Pmx::ExactWork work([&](const cv::Mat&, const std::string& why) { told = true, failure = why; });
    Exact exact;
    const OwnPeak own;
    {
        const ChildPeak child;
        const Clock::time_point start = Clock::now();
        work.start(photo, record);
        while (!told)
            Fl::wait(0.01);
        exact.milliseconds = millisecondsBetween(start, Clock::now());
        exact.inChild = child.megabytesTaken() > 0.0;
        exact.peak = exact.inChild ? child.megabytesTaken() : own.megabytesTaken() + megabytesOf(photo);
    }
    if (!failure.empty())
        throw std::runtime_error(std::string("no exact picture of ") + adjustment.label + ": " + failure);
    return exact;
}

void printExact(const Adjustment& adjustment, const cv::Mat& photo)
{
    const Exact exact = exactPicture(adjustment, photo);
    vbqImageProcessing engine;
    adjustment.setting(engine);
    const OwnPeak own;
    const Clock::time_point start = Clock::now();
    cv::Mat result = photo;
    engine.process(result);
    const double whole = millisecondsBetween(start, Clock::now());
    const double wholePeak = own.megabytesTaken() + megabytesOf(photo);
    std::printf("%-15s | exact picture %9.1f ms, peak %6.0f MB %-7s | whole call %9.1f ms, peak %6.0f MB\n",
                adjustment.label, exact.milliseconds, exact.peak, exact.inChild ? "(child)" : "(here)", whole,
                wholePeak);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    try {
        // As the program starts them and keeps its memory.
        Pmx::Platform::startChildProcesses(nullptr);
        Pmx::keepLargeBlocksInHeap();
        TempDir folder;
        const std::string file = folder.file("photo.jpg");
        const cv::Mat photo = writeCameraJpeg(file);
        std::printf("the exact picture of a %d x %d camera JPEG on %d threads: process (whole) and processInParts "
                    "(in parts), best of rounds,\non the main thread (memory the heap keeps) and on a thread of "
                    "their own as the viewer makes them;\nthe longest the parts went without asking whether to "
                    "stop, and whether stopsSoon says they ask often\n",
                    photo.cols, photo.rows, cv::getNumThreads());
        std::printf("%-15s | %-27s | %-52s | %-10s %s\n", "", "main thread: whole, parts", "own thread: whole, parts",
                    "unasked", "stops soon");
        // A label as argument measures only the adjustments whose label starts with it.
        const auto chosen = [&](const Adjustment& adjustment) {
            return argc < 2 || std::string(adjustment.label).rfind(argv[1], 0) == 0;
        };
        for (const Adjustment& adjustment : adjustments)
            if (chosen(adjustment))
                print(adjustment, photo, measure(adjustment, photo), measureOnAThread(adjustment, photo));
        std::printf("\nthe exact picture as the viewer has it made, and the engine's whole call, with the photo's "
                    "memory\n");
        for (const Adjustment& adjustment : adjustments)
            if (chosen(adjustment))
                printExact(adjustment, photo);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "exact picture: %s\n", e.what());
        return 1;
    }
    return 0;
}
