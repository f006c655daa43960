// The window answering during a slow read: a viewer window steps from a small PNG onto a file
// whose reading takes seconds, the loop turns for a while as a test turns it, and the longest
// turn is printed, against the longest turn of the same loop in the same window once it has
// stepped on past the file and nothing is read. Target: no turn over 100 ms. Needs an X
// display.

#include "support/event_loop.h"
#include "support/image_bytes.h"
#include "support/temp_files.h"
#include "support/viewer_session.h"
#include "support/widget_events.h"

#include "toolkit/image_file.h"
#include "toolkit/outer_loop.h"

#include <FL/Fl.H>
#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>

using namespace PmxTest;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double turningSeconds = 2.0;
constexpr uint64_t eightGiB = uint64_t{8} << 30;

// Headers that never end, in files of 8 GiB that take no room: each is read until the
// reading's time limit, seconds. The GIF goes to the toolkit's decoder, the PGM to OpenCV's.
const struct {
    const char* extension;
    std::string header;
} slowFiles[] = {
    {"pgm", "P5\n#"},
    {"gif", gifBytes(100, 100, 1, 2).substr(0, 19)},
};

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Turns the loop as a test does, with a short pause between turns; the longest turn in ms.
double longestTurnMilliseconds()
{
    double longest = 0.0;
    const Clock::time_point start = Clock::now();
    while (millisecondsSince(start) < turningSeconds * 1e3) {
        const Clock::time_point turn = Clock::now();
        Pmx::OuterLoop::turn(0.0);
        longest = std::max(longest, millisecondsSince(turn));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return longest;
}

void writePng(const std::string& path, const cv::Scalar& colour)
{
    if (!cv::imwrite(path, cv::Mat(24, 32, CV_8UC3, colour)))
        throw std::runtime_error("cannot write " + path);
}

void measure(const char* extension, const std::string& header)
{
    TempDir dir;
    writePng(dir.file("1.png"), cv::Scalar(0, 0, 200));
    writeSparse(dir.file(std::string("2.") + extension), header, eightGiB);
    writePng(dir.file("3.png"), cv::Scalar(0, 200, 0));

    double step = 0.0;
    double reading = 0.0;
    double idle = 0.0;
    bool stillReading = false;
    {
        // The viewer's own lines about each picture it reads.
        const CapturedOutput quiet;
        ViewerSession session;
        Pmx::Xom_Image_Viewer& viewer = session.open(dir.file("1.png"));
        const Clock::time_point pressed = Clock::now();
        pressKey(viewer, FL_Left);
        step = millisecondsSince(pressed);
        reading = longestTurnMilliseconds();
        stillReading = viewer.road.pending();
        // On past it, which stops its reading; once the next picture is drawn, the same loop
        // with nothing being read.
        pressKey(viewer, FL_Left);
        pumpUntil([&] { return !viewer.road.pending(); });
        runLoopFor(0.5);
        idle = longestTurnMilliseconds();
    }
    std::printf("endless .%s: Left %5.1f ms | longest turn while it is read %6.1f ms (target 100) = %6.2f x with "
                "nothing read (%.1f ms)%s\n",
                extension, step, reading, reading / idle, idle,
                stillReading ? "" : " [its read ended before the turning did]");
}

} // namespace

int main()
{
    Pmx::startImageReader();
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "bench_slow_read_answering needs an X display\n");
        return 1;
    }
    int status = 0;
    try {
        for (const auto& slow : slowFiles)
            measure(slow.extension, slow.header);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "slow read answering: %s\n", e.what());
        status = 1;
    }
    // A reading read ahead must not outlive the static objects its thread uses.
    Pmx::stopEveryReading(std::chrono::seconds(5));
    return status;
}
