// One change of the adjustments panel's Brightness slider in the running program on a
// 24-megapixel photo, from the Enter that confirms a typed value until its result is on
// screen, against one cv::LUT pass over the same photo in the same run (best of interleaved
// rounds): once with Brightness the only slider set, once with ten other sliders already set.
// Runs the real program on a private X screen.

#include "support/fixtures.h"
#include "support/temp_files.h"
#include "support/viewer_screen.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

using namespace PmxTest;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int photoWidth = 6000;
constexpr int photoHeight = 4000;
// Even: each measurement ends at -30, so the next one's first +30 is a change again.
constexpr int rounds = 8;
// A window tall enough for the whole panel.
constexpr int windowWidth = 1400;
constexpr int windowHeight = 900;
constexpr int panelWidth = 300;

// The stored window size the program starts with.
void writeSettings(const std::filesystem::path& home)
{
    const std::filesystem::path folder = home / ".fltk" / "PELMOX";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "Pelmox-Photo-Viewer.prefs") << "; FLTK preferences file format 1.0\n; vendor: PELMOX\n"
                                                          "; application: Pelmox-Photo-Viewer\n\n[.]\n\nPosX:0\nPosY:0\n"
                                                       << "Width:" << windowWidth << "\nHeight:" << windowHeight
                                                       << "\n";
}

// Where the input of a row of the panel lies in the window: the bar fills the window's right
// 300 pixels below the 25-high menu bar and a margin of 1, with margins of 4; its groups
// (167, 141, 141 and 141 high, 4 apart) hold 22-high rows 4 apart from 25 below their top,
// and each row's 40-wide input ends 10 pixels inside the bar's right edge.
cv::Point rowInput(int group, int row)
{
    const int groupTops[] = {30, 30 + 167 + 4, 30 + 167 + 4 + 141 + 4, 30 + 167 + 4 + 2 * (141 + 4)};
    return {windowWidth - 30, groupTops[group] + 25 + row * 26 + 11};
}

// Types the value into the row's input and presses Enter; the moment of the Enter.
Clock::time_point setRow(ViewerScreen& screen, cv::Point input, int value)
{
    screen.click(input.x, input.y);
    screen.pressKey(XK_End);
    for (int i = 0; i < 5; ++i)
        screen.pressKey(XK_BackSpace);
    screen.type(std::to_string(value));
    const Clock::time_point enter = Clock::now();
    screen.pressKey(XK_Return);
    return enter;
}

double lookUpOnce(const cv::Mat& photo, cv::Mat& out)
{
    cv::Mat table(1, 256, CV_8U);
    for (int i = 0; i < 256; ++i)
        table.at<uchar>(i) = cv::saturate_cast<uchar>(i + 76);
    const Clock::time_point start = Clock::now();
    cv::LUT(photo, table, out);
    return millisecondsSince(start);
}

// Brightness alternately up and down: each change gives another colour in the middle.
void measure(ViewerScreen& screen, const cv::Mat& photo, const char* label, double target)
{
    const cv::Point brightness = rowInput(0, 0);
    cv::Mat out(photo.size(), photo.type());
    double lookUp = 1e30;
    double change = 1e30;
    for (int round = 0; round < rounds; ++round) {
        lookUp = std::min(lookUp, lookUpOnce(photo, out));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const cv::Vec3b before = screen.pictureColour(panelWidth);
        const Clock::time_point enter = setRow(screen, brightness, round % 2 ? -30 : 30);
        if (!screen.waitForChange(before, panelWidth))
            throw std::runtime_error("the brightness change never showed");
        change = std::min(change, millisecondsSince(enter));
    }
    std::printf("%-28s cv::LUT %6.1f ms | change to drawn %7.1f ms = %5.2f x LUT (target %.0f)\n", label, lookUp,
                change, change / lookUp, target);
}

} // namespace

int main()
{
    try {
        ViewerScreen screen;
        TempDir folder;
        const std::string file = folder.file("photo.png");
        cv::Mat photo = makePhotoLike(photoWidth, photoHeight, CV_8UC3);
        cv::rectangle(photo, cv::Rect(photoWidth / 2 - 400, photoHeight / 2 - 400, 800, 800), cv::Scalar(40, 90, 210),
                      cv::FILLED);
        if (!cv::imwrite(file, photo, {cv::IMWRITE_PNG_COMPRESSION, 1}))
            throw std::runtime_error("cannot write " + file);

        const TempHome home;
        writeSettings(home.path());
        StartedProgram program({PMX_PROGRAM, file}, {"DISPLAY=" + screen.name(), "HOME=" + home.path().string()},
                               "/dev/null");
        if (!screen.waitForColour(cv::Vec3b(40, 90, 210)))
            throw std::runtime_error("the photo never showed");
        screen.pressKey(XK_a, true);
        std::this_thread::sleep_for(std::chrono::seconds(1));

        measure(screen, photo, "Brightness alone", 20);

        // Ten sliders of the four groups, each confirmed and previewed in turn.
        const struct {
            int group, row, value;
        } others[] = {{0, 1, 10}, {0, 2, 10}, {0, 3, 10}, {0, 4, 10}, {1, 0, 3},
                      {2, 0, 20}, {2, 1, 20}, {2, 2, 10}, {2, 3, 10}, {3, 0, 5}};
        for (const auto& other : others) {
            setRow(screen, rowInput(other.group, other.row), other.value);
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        }
        measure(screen, photo, "Brightness, ten others set", 25);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "adjust slider speed: %s\n", e.what());
        return 1;
    }
    return 0;
}
