// The adjustments panel's sliders on a 24-megapixel photo like a camera's (the JPEG of the
// viewer's benchmark) in the program's default window. For each slider that runs a neighbourhood
// filter or photo effect, for Brightness alone and for Brightness with ten other sliders set: the
// time from the Enter that confirms a typed value until the picture on screen has settled (its
// last change, after which it stays as it is), best of interleaved rounds, as a ratio to one
// cv::LUT pass over the pixels drawn and to the slider's own preview work on them (the engine at
// the drawn scale, its sizes in pixels scaled alike, as the preview runs it), measured in the
// same run; the time from the Enter until the exact picture (the whole photo through the engine)
// is the picture shown, which the read-out under a still pointer tells, as a ratio to the
// engine's own single call on the whole photo; and the longest the window takes to answer a
// pointer move while a slow preview is made. The real program runs on a private X screen,
// driven and seen from outside. The photo effects that no slider sets (Pencil, Stylization) go
// through the panel's own path in a viewer window of this process, whose loop turns are timed
// while the Stylization preview is made.

#include "support/camera_photo.h"
#include "support/fixtures.h"
#include "support/processes.h"
#include "support/temp_files.h"
#include "support/viewer_session.h"

#include "processing/vbqImageProcessing.h"
#include "toolkit/image_box.h"
#include "toolkit/outer_loop.h"
#include "viewer/commands.h"
#include "viewer/panels.h"
#include "viewer/preview_worker.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

// Last: X11's headers define macros that the program's own headers use as names.
#include "support/viewer_screen.h"

#include <X11/keysym.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

using namespace PmxTest;
using Clock = std::chrono::steady_clock;

namespace {

// The default window is half the work area: 1280 x 720 holds the whole panel.
constexpr int screenWidth = 2560;
constexpr int screenHeight = 1440;
constexpr int panelWidth = 300;
constexpr int menuHeight = 26;
constexpr int statusHeight = 46;
// Even: each Brightness measurement ends at -30, so the next one's first +30 is a change again.
constexpr int brightnessRounds = 8;
constexpr int filterRounds = 2;
constexpr double answerTarget = 100.0;
// A picture that has not changed for this long has settled.
constexpr double quietSeconds = 1.0;

using Setting = std::function<void(Pmx::vbqImageProcessing&)>;

struct Slider {
    const char* label;
    int group;
    int row;
    int value;
    int neutral;
    Setting setting; // what the value does to an engine, for its own time on the pixels drawn
    // The most the exact picture may take, as a ratio to the engine's whole call: less where
    // the step splits into parts without changing a pixel.
    double exactTarget;
};

// Steps whose result at a pixel depends on a bounded neighbourhood, or on its cell, split.
constexpr double splitTarget = 0.35;
constexpr double wholeTarget = 1.05;

const Slider filterSliders[] = {
    {"Blur", 1, 0, 61, 1, [](Pmx::vbqImageProcessing& e) { e.smoothingType = 1, e.smoothingSize = 61; }, splitTarget},
    {"Smoothness", 1, 1, 61, 0, [](Pmx::vbqImageProcessing& e) { e.smoothnessSigma = 61; }, wholeTarget},
    {"Sharpness", 1, 2, 20, 0, [](Pmx::vbqImageProcessing& e) { e.sharpenSigma = 20; }, splitTarget},
    {"Details", 1, 3, 60, 0, [](Pmx::vbqImageProcessing& e) { e.detailSigma = 60; }, wholeTarget},
    {"Threshold", 3, 1, 120, 0, [](Pmx::vbqImageProcessing& e) { e.sketchThreshold = 120; }, splitTarget},
    {"Dots", 3, 2, 40, 5, [](Pmx::vbqImageProcessing& e) { e.dotSize = 40; }, splitTarget},
    {"Equalize", 3, 3, 40, 0, [](Pmx::vbqImageProcessing& e) { e.claheClipLimit = 40; }, wholeTarget},
};

template <class F>
double bestMilliseconds(int rounds, F&& run)
{
    double best = 1e30;
    for (int i = 0; i < rounds; ++i) {
        const Clock::time_point start = Clock::now();
        run();
        best = std::min(best, millisecondsSince(start));
    }
    return best;
}

// The photo as the fitted view draws it in a picture area of that size (fit mode 0: its
// proportions kept).
cv::Mat drawnPixels(const cv::Mat& photo, const cv::Size& area)
{
    cv::Mat drawn;
    cv::resize(photo, drawn, Pmx::fittedSize(photo.size(), area, 0), 0, 0, cv::INTER_AREA);
    return drawn;
}

double lookUpMilliseconds(const cv::Mat& drawn)
{
    cv::Mat table(1, 256, CV_8U);
    for (int i = 0; i < 256; ++i)
        table.at<uchar>(i) = cv::saturate_cast<uchar>(i + 76);
    cv::Mat out(drawn.size(), drawn.type());
    return bestMilliseconds(20, [&] { cv::LUT(drawn, table, out); });
}

// The engine with only this setting on the pixels drawn, its sizes in pixels scaled to the
// drawn scale: what the preview makes.
double ownMilliseconds(const Setting& setting, const cv::Mat& drawn, const cv::Mat& photo)
{
    Pmx::vbqImageProcessing engine;
    setting(engine);
    const double scale = static_cast<double>(drawn.cols) / photo.cols;
    return bestMilliseconds(3, [&] {
        cv::Mat result = drawn;
        engine.processAtScale(result, scale);
    });
}

// The engine's own single call on the whole photo, on this thread: the floor of the exact
// picture.
double wholeMilliseconds(const Setting& setting, const cv::Mat& photo, int rounds)
{
    Pmx::vbqImageProcessing engine;
    setting(engine);
    return bestMilliseconds(rounds, [&] {
        cv::Mat result = photo;
        engine.process(result);
    });
}

// The real program in its default window, seen and driven from outside.
class Program {
public:
    Program(ViewerScreen& screen, const std::string& file)
        : screen_(screen)
        , program_({PMX_PROGRAM, file}, {"DISPLAY=" + screen.name(), "HOME=" + home_.path().string()}, "/dev/null")
    {
        if (!screen.waitForColour(cv::Vec3b(40, 90, 210)) || !screen.findWindow(window_))
            throw std::runtime_error("the photo never showed");
        screen.pressKey(XK_a, true);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const int pictureWidth = window_.width - panelWidth;
        const cv::Point centre(window_.x + pictureWidth / 2, window_.y + menuHeight + (window_.height - menuHeight - statusHeight) / 2);
        // Around the patch in the middle: its edges and the photo's texture. A smoothing step
        // may change little that shows at the drawn scale: any changed pixel counts.
        picture_ = cv::Rect(centre.x - 200, centre.y - 120, 400, 240);
        // The right half of the status row: the pointer's position and colour, and the buttons.
        readOut_ = cv::Rect(window_.x + window_.width / 2, window_.y + window_.height - statusHeight + 2,
                            window_.width / 2, statusHeight - 4);
        pointer_ = centre - window_.tl() - cv::Point(200, 0);
        // The read-out follows the picture under a still pointer.
        screen.moveTo(pointer_.x, pointer_.y);
    }

    // The picture area of the window.
    cv::Size pictureArea() const
    {
        return cv::Size(window_.width - panelWidth, window_.height - menuHeight - statusHeight);
    }

    // Types the value into the row's input; returns at the Enter that confirms it.
    Clock::time_point set(int group, int row, int value)
    {
        // The bar's groups are 167, 141, 141 and 141 high, 4 apart, below the menu bar and a
        // margin; rows are 26 apart from 25 below their group's top; inputs end 10 inside the bar.
        const int groupTops[] = {30, 30 + 167 + 4, 30 + 167 + 4 + 141 + 4, 30 + 167 + 4 + 2 * (141 + 4)};
        screen_.click(window_.width - 30, groupTops[group] + 25 + row * 26 + 11);
        screen_.pressKey(XK_End);
        for (int i = 0; i < 5; ++i)
            screen_.pressKey(XK_BackSpace);
        screen_.type(std::to_string(value));
        const Clock::time_point enter = Clock::now();
        screen_.pressKey(XK_Return);
        return enter;
    }

    // The milliseconds from the change until the picture has settled. With `answers`, the
    // pointer is moved until the picture changes and the longest wait for its read-out to change
    // goes there.
    double change(int group, int row, int value, double* answers = nullptr)
    {
        const cv::Mat before = screen_.grab(picture_);
        const Clock::time_point enter = set(group, row, value);
        if (answers) {
            while (!differs(before)) {
                *answers = std::max(*answers, answer());
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        const std::optional<Clock::time_point> settled = screen_.waitForAreaToSettle(picture_, before, quietSeconds);
        if (!settled)
            throw std::runtime_error(std::string("a change never showed: row ") + std::to_string(group) + "." +
                                     std::to_string(row) + " to " + std::to_string(value));
        return std::chrono::duration<double, std::milli>(*settled - enter).count();
    }

    // The milliseconds from the change until the exact picture is the one shown: the read-out
    // of the pixel under the still pointer reads the picture shown, never a stand-in.
    double changeToExact(int group, int row, int value)
    {
        screen_.moveTo(pointer_.x, pointer_.y);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const cv::Mat before = screen_.grab(readOut_);
        const Clock::time_point enter = set(group, row, value);
        if (!screen_.waitForAreaChange(readOut_, before, 0.01, 3600))
            throw std::runtime_error("the exact picture never came: row " + std::to_string(group) + "." +
                                     std::to_string(row) + " to " + std::to_string(value));
        return millisecondsSince(enter);
    }

private:
    bool differs(const cv::Mat& before) { return meanDifference(screen_.grab(picture_), before) > 0.0; }

    // A pointer move over the picture: milliseconds until its read-out is on screen.
    double answer()
    {
        const cv::Mat before = screen_.grab(readOut_);
        pointer_ += cv::Point(moves_++ % 2 ? -7 : 7, 0);
        const Clock::time_point moved = Clock::now();
        screen_.moveTo(pointer_.x, pointer_.y);
        screen_.waitForAreaChange(readOut_, before, 0.01);
        return millisecondsSince(moved);
    }

    ViewerScreen& screen_;
    const TempHome home_;
    StartedProgram program_;
    cv::Rect window_;
    cv::Rect picture_;
    cv::Rect readOut_;
    cv::Point pointer_;
    int moves_ = 0;
};

void printExact(const char* label, double exact, double whole, double target)
{
    std::printf("%-28s change to exact picture %8.1f ms = %6.2f x the engine's whole call (%.1f ms; target %.2f)\n",
                label, exact, exact / whole, whole, target);
}

void printFilter(const char* label, double change, double lookUp, double own)
{
    std::printf("%-28s change to settled %8.1f ms = %7.2f x LUT | %6.2f x its preview work on the drawn pixels (%.1f "
                "ms; target 1.5)\n",
                label, change, change / lookUp, change / own, own);
}

void measureProgram(const cv::Mat& photo, const std::string& file)
{
    ViewerScreen screen(screenWidth, screenHeight);
    Program program(screen, file);
    const cv::Mat drawn = drawnPixels(photo, program.pictureArea());
    const double lookUp = lookUpMilliseconds(drawn);
    std::printf("one cv::LUT pass over the %d x %d pixels drawn: %.2f ms\n", drawn.cols, drawn.rows, lookUp);

    const auto brightness = [&](const char* label, double target) {
        double best = 1e30;
        for (int round = 0; round < brightnessRounds; ++round) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            best = std::min(best, program.change(0, 0, round % 2 ? -30 : 30));
        }
        std::printf("%-28s change to settled %8.1f ms = %7.2f x LUT (target %.0f)\n", label, best, best / lookUp,
                    target);
    };
    brightness("Brightness alone", 20);

    for (const Slider& slider : filterSliders) {
        double best = 1e30;
        for (int round = 0; round < filterRounds; ++round) {
            best = std::min(best, program.change(slider.group, slider.row, slider.value));
            program.change(slider.group, slider.row, slider.neutral);
        }
        printFilter(slider.label, best, lookUp, ownMilliseconds(slider.setting, drawn, photo));
    }
    for (const Slider& slider : filterSliders) {
        double best = 1e30;
        for (int round = 0; round < filterRounds; ++round) {
            best = std::min(best, program.changeToExact(slider.group, slider.row, slider.value));
            program.changeToExact(slider.group, slider.row, slider.neutral);
        }
        printExact(slider.label, best, wholeMilliseconds(slider.setting, photo, filterRounds), slider.exactTarget);
    }

    double answers = 0.0;
    const double details = program.change(1, 3, 100, &answers);
    std::printf("Details 100: picture settled after %.1f ms; longest answer to a pointer move meanwhile %.1f ms (target "
                "%.0f)\n",
                details, answers, answerTarget);
    program.change(1, 3, 0);

    // Ten sliders of the four groups, each confirmed and previewed in turn.
    const struct {
        int group, row, value;
    } others[] = {{0, 1, 10}, {0, 2, 10}, {0, 3, 10}, {0, 4, 10}, {1, 0, 3},
                  {2, 0, 20}, {2, 1, 20}, {2, 2, 10}, {2, 3, 10}, {3, 0, 5}};
    for (const auto& other : others) {
        program.set(other.group, other.row, other.value);
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    }
    brightness("Brightness, ten others set", 25);
}

// ---- The photo effects no slider sets, in a viewer window of this process ----------------

// The pixels of the picture's area on the screen: the picture zoomed in is larger than it.
cv::Mat onScreen(Pmx::Xom_Image_Viewer& viewer)
{
    const Fl_Widget* const area = viewer.imageBox;
    viewer.make_current();
    uchar* const rgb = fl_read_image(nullptr, area->x(), area->y(), area->w(), area->h());
    if (!rgb)
        throw std::runtime_error("the picture's area could not be read from the screen");
    cv::Mat bgr;
    cv::cvtColor(cv::Mat(area->h(), area->w(), CV_8UC3, rgb), bgr, cv::COLOR_RGB2BGR);
    delete[] rgb;
    return bgr;
}

struct EffectTimes {
    double settled;
    double exact;
};

// Makes a change through a slider's own path, turning the loop until the picture has settled
// and its exact picture is the one shown; the longest turn goes to `longestTurn`.
EffectTimes timeChange(Pmx::Xom_Image_Viewer& viewer, const std::function<void()>& change, double& longestTurn)
{
    Fl::flush();
    cv::Mat shown = onScreen(viewer);
    const Clock::time_point start = Clock::now();
    change();
    longestTurn = std::max(longestTurn, millisecondsSince(start));
    std::optional<Clock::time_point> changed;
    std::optional<Clock::time_point> exact;
    while (!changed || !exact || millisecondsSince(*changed) < quietSeconds * 1e3) {
        const Clock::time_point turn = Clock::now();
        // The program's own loop: the exact picture comes in from there.
        Pmx::OuterLoop::turn(0.0);
        longestTurn = std::max(longestTurn, millisecondsSince(turn));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        Fl::flush();
        cv::Mat now = onScreen(viewer);
        if (meanDifference(now, shown) > 0.0) {
            changed = Clock::now();
            shown = now;
        }
        if (!exact && !viewer.previews.pending() && viewer.road.idle())
            exact = Clock::now();
        if (millisecondsSince(start) > 3600e3)
            throw std::runtime_error("a photo effect's preview never showed");
    }
    const auto since = [start](Clock::time_point then) {
        return std::chrono::duration<double, std::milli>(then - start).count();
    };
    return {since(*changed), since(*exact)};
}

// Sets the effect's sigma and previews it through the Blur slider's path (Blur at 1 blurs
// nothing).
EffectTimes previewEffect(Pmx::Xom_Image_Viewer& viewer, int Pmx::vbqImageProcessing::*sigma, int value,
                          double& longestTurn)
{
    {
        const std::lock_guard<std::mutex> lock(viewer.processing.mutex);
        viewer.processing.*sigma = value;
    }
    return timeChange(viewer, [&viewer] { Pmx::cbAdjustBlur(1, &viewer); }, longestTurn);
}

// This process's resident memory, in MB: now ("VmRSS:"), or at its peak since resetPeakMemory
// ("VmHWM:").
double residentMegabytes(const char* field)
{
    return statusKilobytes(getpid(), field) / 1024.0;
}

void resetPeakMemory()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Dots 40 from none, with the photo fitted and at its own size (zoom 100 %): the time to the
// settled picture, the memory it took beyond what the viewer held, and the same memory for the
// engine's whole call on the photo (what Apply once took), each at its peak.
void measureDotsZoomedIn(Pmx::Xom_Image_Viewer& viewer, const cv::Mat& photo)
{
    double longestTurn = 0.0;
    const auto dots = [&viewer](int size) { return [&viewer, size] { Pmx::cbAdjustDots(size, &viewer); }; };
    const auto measure = [&](const char* view) {
        double settled = 1e30;
        double extra = 0.0;
        for (int round = 0; round < filterRounds; ++round) {
            const double before = residentMegabytes("VmRSS:");
            resetPeakMemory();
            settled = std::min(settled, timeChange(viewer, dots(40), longestTurn).settled);
            extra = std::max(extra, residentMegabytes("VmHWM:") - before);
            timeChange(viewer, dots(5), longestTurn);
        }
        std::printf("Dots 40 %-20s change to settled %8.1f ms, %6.0f MB beyond the viewer's\n", view, settled, extra);
        return settled;
    };
    const double fitted = measure("fitted");
    // The photo at its own size, as the wheel zooms it.
    const double fittedWidth = viewer.picture()->w();
    viewer.imageBox->zoom(photo.cols / fittedWidth);
    viewer.imageBox->refresh();
    runLoopFor(0.5);
    const double zoomed = measure("at 100 %");
    viewer.imageBox->zoom(fittedWidth / photo.cols);
    viewer.imageBox->refresh();
    runLoopFor(0.5);

    const double before = residentMegabytes("VmRSS:");
    resetPeakMemory();
    {
        Pmx::vbqImageProcessing engine;
        engine.dotSize = 40;
        cv::Mat result = photo;
        engine.process(result);
    }
    std::printf("Dots 40 %-20s %6.0f MB for the engine's whole call\n", "", residentMegabytes("VmHWM:") - before);
    std::printf("Dots 40 at 100 %% = %.2f x fitted (target 2)\n", zoomed / fitted);
}

void measureEffects(const cv::Mat& photo, const std::string& file)
{
    const CapturedOutput quiet;
    ViewerSession session;
    Pmx::Xom_Image_Viewer& viewer = session.open(file);
    // The default window of the program's screen, with the panel shown.
    viewer.rightBar->show();
    viewer.resize(0, 0, screenWidth / 2, screenHeight / 2);
    viewer.imageBox->fit(viewer.picture()->regionSize());
    runLoopFor(0.5);
    const cv::Mat drawn = drawnPixels(photo, cv::Size(viewer.picture()->w(), viewer.picture()->h()));
    const double lookUp = lookUpMilliseconds(drawn);

    const struct {
        const char* label;
        int Pmx::vbqImageProcessing::*sigma;
    } effects[] = {{"Pencil", &Pmx::vbqImageProcessing::pencilSigma},
                   {"Stylization", &Pmx::vbqImageProcessing::stylizationSigma}};
    measureDotsZoomedIn(viewer, photo);
    for (const auto& effect : effects) {
        double longestTurn = 0.0;
        // Best of rounds, as for the sliders: the first preview of a picture also scales it.
        double change = 1e30;
        double exact = 1e30;
        for (int round = 0; round < filterRounds; ++round) {
            const EffectTimes times = previewEffect(viewer, effect.sigma, 60, longestTurn);
            change = std::min(change, times.settled);
            exact = std::min(exact, times.exact);
            previewEffect(viewer, effect.sigma, 0, longestTurn);
        }
        const Setting setting = [&effect](Pmx::vbqImageProcessing& e) { e.*effect.sigma = 60; };
        printFilter(effect.label, change, lookUp, ownMilliseconds(setting, drawn, photo));
        printExact(effect.label, exact, wholeMilliseconds(setting, photo, 1), wholeTarget);
        std::printf("%-28s longest loop turn while its preview is made %.1f ms (target %.0f)\n", effect.label,
                    longestTurn, answerTarget);
    }
}

} // namespace

int main()
{
    // Each figure as soon as it is measured: the whole run takes many minutes.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    try {
        TempDir folder;
        const std::string file = folder.file("photo.jpg");
        const cv::Mat photo = writeCameraJpeg(file);
        measureProgram(photo, file);
        measureEffects(photo, file);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "adjust slider speed: %s\n", e.what());
        return 1;
    }
    // What the viewer of this process still makes must not outlive the static objects it uses.
    Pmx::awaitWorkerThreads(std::chrono::minutes(10));
    return 0;
}
