// The viewer as a person meets it, on 24-megapixel photos: from starting the program to its
// first frame on screen, and from pressing Left to the next photo on screen, each against
// cv::imread of the same file in the same run (best of interleaved rounds); and the program's
// peak memory while it shows the photo, against four decoded copies plus 80 MB. JPEGs with
// 4:2:0 and with 4:4:4 chroma. Runs the real program on a private X screen. Beside the start,
// an empty program linked with the viewer's libraries shows what loading them costs before
// any of the viewer's code runs.

#include "support/fixtures.h"
#include "support/jpeg_files.h"
#include "support/temp_files.h"
#include "support/viewer_screen.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace PmxTest;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int photoWidth = 6000;
constexpr int photoHeight = 4000;
constexpr int rounds = 7;

// A photo-like picture with a flat patch in the middle whose colour tells the photos apart
// on screen.
void writePhoto(const std::string& path, const cv::Scalar& patch, Chroma chroma)
{
    cv::Mat photo = makePhotoLike(photoWidth, photoHeight, CV_8UC3);
    cv::rectangle(photo, cv::Rect(photoWidth / 2 - 400, photoHeight / 2 - 400, 800, 800), patch, cv::FILLED);
    if (!writeJpeg(path, photo, 92, chroma))
        throw std::runtime_error("cannot write " + path);
}

long peakResidentKilobytes(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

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

struct Best {
    double imread = 1e30;
    double bareStart = 1e30;
    double start = 1e30;
    double next = 1e30;
    long peakKilobytes = 0;
};

void measure(ViewerScreen& screen, Chroma chroma, const char* label)
{
    TempDir folder;
    const std::string first = folder.file("a.jpg");
    const std::string second = folder.file("b.jpg");
    const cv::Vec3b firstColour(40, 90, 210);
    const cv::Vec3b secondColour(210, 140, 40);
    writePhoto(first, cv::Scalar(firstColour[0], firstColour[1], firstColour[2]), chroma);
    writePhoto(second, cv::Scalar(secondColour[0], secondColour[1], secondColour[2]), chroma);

    Best best;
    for (int round = 0; round < rounds; ++round) {
        Clock::time_point start = Clock::now();
        const cv::Mat decoded = cv::imread(first, cv::IMREAD_UNCHANGED);
        best.imread = std::min(best.imread, millisecondsSince(start));

        best.bareStart = std::min(best.bareStart, bareStartMilliseconds());

        const TempHome home;
        start = Clock::now();
        StartedProgram program({PMX_PROGRAM, first}, {"DISPLAY=" + screen.name(), "HOME=" + home.path().string()},
                               "/dev/null");
        if (!screen.waitForColour(firstColour))
            throw std::runtime_error("the first photo never showed");
        best.start = std::min(best.start, millisecondsSince(start));
        best.peakKilobytes = std::max(best.peakKilobytes, peakResidentKilobytes(program.pid()));

        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        start = Clock::now();
        screen.pressKey(XK_Left);
        if (!screen.waitForColour(secondColour))
            throw std::runtime_error("the next photo never showed");
        best.next = std::min(best.next, millisecondsSince(start));
        best.peakKilobytes = std::max(best.peakKilobytes, peakResidentKilobytes(program.pid()));
    }
    const double decodedMegabytes = photoWidth * photoHeight * 3 / 1e6;
    const double limitMegabytes = 4 * decodedMegabytes + 80;
    std::printf("%-5s imread %6.1f ms | start to first frame %6.1f ms = %.2f x imread (loading the libraries alone "
                "%.2f) | Next to drawn %6.1f ms = %.2f x imread | peak memory %.0f MB (limit %.0f MB)\n",
                label, best.imread, best.start, best.start / best.imread, best.bareStart / best.imread, best.next,
                best.next / best.imread, best.peakKilobytes / 1024.0, limitMegabytes);
}

} // namespace

int main()
{
    try {
        ViewerScreen screen;
        measure(screen, Chroma::Subsampled420, "4:2:0");
        measure(screen, Chroma::Full444, "4:4:4");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "viewer speed: %s\n", e.what());
        return 1;
    }
    return 0;
}
