// The viewer as a person meets it, on 24-megapixel photos like a camera's (a real photo scaled
// up, with noise; JPEGs of 7 to 8 MB with 4:2:0 and 4:4:4 chroma): from starting the program
// to its first frame on screen and to the full-resolution picture in place, and from pressing
// Left to the next photo on screen, each against cv::imread of the same file in the same run
// (the best of interleaved rounds, with the median and the slowest beside it, as a person
// meets every start and not only the best). feh and nsxiv, where installed, start on the same file in the
// same rounds. Also: an empty program linked with the viewer's load-time libraries, the peak
// memory of each program while it shows the photo, and a 24-megapixel PNG as start file, which
// has no reduced first frame. Runs the real programs on a private X screen.

#include "support/camera_photo.h"
#include "support/processes.h"
#include "support/temp_files.h"
#include "support/viewer_screen.h"

#include <opencv2/imgcodecs.hpp>

#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace PmxTest;
using Clock = std::chrono::steady_clock;

namespace {

// A start that is slow one time in five shows in the slowest of twelve in most runs.
constexpr int rounds = 12;
const std::string fullSizeTitle = "[6000 x 4000px]";

// Milliseconds from starting the empty program to its end.
double bareStartMilliseconds()
{
    char* const argv[] = {const_cast<char*>(PMX_BARE_START), nullptr};
    const Clock::time_point start = Clock::now();
    pid_t pid = -1;
    if (posix_spawn(&pid, PMX_BARE_START, nullptr, nullptr, argv, environ) != 0)
        throw std::runtime_error("cannot start " PMX_BARE_START);
    int status = 0;
    waitpid(pid, &status, 0);
    return millisecondsSince(start);
}

double imreadMilliseconds(const std::string& file)
{
    const Clock::time_point start = Clock::now();
    const cv::Mat decoded = cv::imread(file, cv::IMREAD_UNCHANGED);
    if (decoded.empty())
        throw std::runtime_error("imread cannot read " + file);
    return millisecondsSince(start);
}

// Whether a program of this name is on the PATH.
bool installed(const std::string& program)
{
    const char* const path = std::getenv("PATH");
    std::string folders = path ? path : "";
    for (size_t start = 0; start <= folders.size();) {
        const size_t end = std::min(folders.find(':', start), folders.size());
        if (access((folders.substr(start, end - start) + "/" + program).c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

// Every timing of one figure over the rounds.
struct Timings {
    std::vector<double> values;
    void take(double v) { values.push_back(v); }
    double best() const { return values.empty() ? 0 : *std::min_element(values.begin(), values.end()); }
    double slowest() const { return values.empty() ? 0 : *std::max_element(values.begin(), values.end()); }
    double median() const
    {
        if (values.empty())
            return 0;
        std::vector<double> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        const size_t half = sorted.size() / 2;
        return sorted.size() % 2 ? sorted[half] : (sorted[half - 1] + sorted[half]) / 2;
    }
};

struct Peak {
    long kilobytes = 0;
    void take(pid_t pid) { kilobytes = std::max(kilobytes, statusKilobytes(pid, "VmHWM:")); }
    double megabytes() const { return kilobytes / 1024.0; }
};

// Another viewer started on the photo in the same rounds: its first frame and its peak memory.
struct OtherViewer {
    std::string name;
    std::vector<std::string> argv; // the photo's path follows
    Timings start;
    Peak memory;
};

std::string ratio(double value, double floor)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value / floor);
    return text;
}

// The header over the columns printFigure fills.
void printColumns(const char* label, const Timings& imread)
{
    std::printf("%s, imread %.1f ms (median %.1f, slowest %.1f):\n", label, imread.best(), imread.median(),
                imread.slowest());
    std::printf("  %-26s %7s %7s %7s\n", "", "best", "median", "slowest");
}

// One figure's best, median and slowest, the best and the slowest also as ratios to imread's
// best; the rest of the line (targets, other comparisons) is the caller's.
void printFigure(const char* name, const Timings& timings, const Timings& imread)
{
    std::printf("  %-26s %7.1f %7.1f %7.1f ms = %s, slowest %s x imread", name, timings.best(), timings.median(),
                timings.slowest(), ratio(timings.best(), imread.best()).c_str(),
                ratio(timings.slowest(), imread.best()).c_str());
}

void measureJpeg(ViewerScreen& screen, const char* label, const std::vector<std::string>& encoding,
                 std::vector<OtherViewer>& others)
{
    TempDir folder;
    const std::string first = folder.file("a.jpg");
    const std::string second = folder.file("b.jpg");
    const cv::Vec3b firstColour(40, 90, 210);
    const cv::Vec3b secondColour(210, 140, 40);
    writeCameraLikePhoto(first, firstColour, encoding);
    writeCameraLikePhoto(second, secondColour, encoding);
    for (OtherViewer& other : others)
        other = {other.name, other.argv, {}, {}};

    Timings imread, bareStart, firstFrame, fullPicture, next;
    Peak memory;
    for (int round = 0; round < rounds; ++round) {
        imread.take(imreadMilliseconds(first));
        bareStart.take(bareStartMilliseconds());
        {
            const TempHome home;
            const Clock::time_point start = Clock::now();
            StartedProgram program({PMX_PROGRAM, first},
                                   {"DISPLAY=" + screen.name(), "HOME=" + home.path().string()}, "/dev/null");
            if (!screen.waitForColour(firstColour))
                throw std::runtime_error("the first photo never showed");
            firstFrame.take(millisecondsSince(start));
            if (!screen.waitForTitleHolding(fullSizeTitle))
                throw std::runtime_error("the full photo never came");
            fullPicture.take(millisecondsSince(start));
            memory.take(program.pid());

            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            const Clock::time_point pressed = Clock::now();
            screen.pressKey(XK_Left);
            if (!screen.waitForColour(secondColour))
                throw std::runtime_error("the next photo never showed");
            next.take(millisecondsSince(pressed));
            memory.take(program.pid());
        }
        for (OtherViewer& other : others) {
            std::vector<std::string> argv = other.argv;
            argv.push_back(first);
            const Clock::time_point start = Clock::now();
            StartedProgram program(argv, {"DISPLAY=" + screen.name()}, "/dev/null");
            if (!screen.waitForColourInMiddle(firstColour))
                throw std::runtime_error(other.name + " never showed the photo");
            other.start.take(millisecondsSince(start));
            other.memory.take(program.pid());
        }
    }

    const double decodedMegabytes = 6000.0 * 4000 * 3 / 1e6;
    double fastestOther = 1e30;
    for (const OtherViewer& other : others)
        fastestOther = std::min(fastestOther, other.start.best());
    printColumns(label, imread);
    printFigure("start to first frame", firstFrame, imread);
    std::printf(" (target 0.7, slowest below 1)");
    if (!others.empty())
        std::printf(" = %s x the faster of the others (target 0.6)", ratio(firstFrame.best(), fastestOther).c_str());
    std::printf("\n");
    printFigure("start to full picture", fullPicture, imread);
    std::printf(" (target 1.3)\n");
    printFigure("load-time libraries alone", bareStart, imread);
    std::printf(" (target 0.15)\n");
    printFigure("Next to drawn", next, imread);
    std::printf(" (target 0.15)\n");
    std::printf("  peak memory %.0f MB (limit %.0f MB)", memory.megabytes(), 4 * decodedMegabytes + 80);
    for (const OtherViewer& other : others)
        std::printf(", %s %.0f MB", other.name.c_str(), other.memory.megabytes());
    std::printf("\n");
    for (const OtherViewer& other : others) {
        printFigure((other.name + " start to first frame").c_str(), other.start, imread);
        std::printf("\n");
    }
}

// A PNG has no reduced first frame: its first frame is the full picture.
void measurePng(ViewerScreen& screen)
{
    TempDir folder;
    const std::string photo = folder.file("a.png");
    const cv::Vec3b colour(40, 90, 210);
    writeCameraLikePhoto(photo, colour, {"0"});
    Timings imread, start;
    for (int round = 0; round < rounds; ++round) {
        imread.take(imreadMilliseconds(photo));
        const TempHome home;
        const Clock::time_point started = Clock::now();
        StartedProgram program({PMX_PROGRAM, photo}, {"DISPLAY=" + screen.name(), "HOME=" + home.path().string()},
                               "/dev/null");
        if (!screen.waitForColour(colour))
            throw std::runtime_error("the PNG never showed");
        start.take(millisecondsSince(started));
    }
    printColumns("PNG", imread);
    printFigure("start to picture", start, imread);
    std::printf(" (target 1.2)\n");
}

} // namespace

int main()
{
    try {
        std::vector<OtherViewer> others;
        if (installed("feh"))
            others.push_back({"feh", {"feh", "--geometry", "960x520", "--scale-down"}, {}, {}});
        else
            std::printf("feh is not installed: not measured\n");
        if (installed("nsxiv"))
            others.push_back({"nsxiv", {"nsxiv", "-g", "960x520"}, {}, {}});
        else
            std::printf("nsxiv is not installed: not measured\n");
        ViewerScreen screen;
        measureJpeg(screen, "4:2:0", cameraJpeg(), others);
        measureJpeg(screen, "4:4:4", {"0.25", "-quality", "92", "-sampling-factor", "1x1"}, others);
        measurePng(screen);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "viewer speed: %s\n", e.what());
        return 1;
    }
    return 0;
}
