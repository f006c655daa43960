// Times one adjustment-slider event (a copy of the working image plus process) on photo-like
// images against one look-up-table pass over the same image. Each iteration times a pass
// and then the event, and the best time of each counts, so the ratio holds while other work
// shares the machine. Pass --no-heap-setting to measure without keeping large blocks in the
// heap.

#include "platform/memory.h"
#include "processing/pixel_pass.h"
#include "processing/vbqImageProcessing.h"

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace {

using Pmx::vbqImageProcessing;
using Setting = std::function<void(vbqImageProcessing&)>;
using Clock = std::chrono::steady_clock;

// Smooth shapes at several scales with fine grain, like a photograph.
cv::Mat makePhoto(int width, int height)
{
    // The fixed seed draws the same photo on every run, so times compare across runs. The coarse
    // grid has one cell per 200 pixels plus 2, so cubic resizing has neighbours at the edges. For
    // 4000 x 3000 that is 22 x 17 cells.
    cv::RNG rng(2024);
    cv::Mat coarse(height / 200 + 2, width / 200 + 2, CV_8UC3);
    rng.fill(coarse, cv::RNG::UNIFORM, 0, 256);
    cv::Mat photo;
    cv::resize(coarse, photo, cv::Size(width, height), 0, 0, cv::INTER_CUBIC);
    cv::Mat detail(height / 8, width / 8, CV_8UC3);
    rng.fill(detail, cv::RNG::NORMAL, 0, 20);
    cv::Mat detailFull;
    cv::resize(detail, detailFull, photo.size(), 0, 0, cv::INTER_LINEAR);
    // cv::add saturates at 255 for 8-bit images, so detail and grain clip in bright areas rather
    // than wrapping round.
    cv::add(photo, detailFull, photo);
    cv::Mat grain(photo.size(), CV_8UC3);
    rng.fill(grain, cv::RNG::NORMAL, 0, 6);
    cv::add(photo, grain, photo);
    return photo;
}

const cv::Mat& photoOf(int megapixels)
{
    // Photos are built once per size, on first use and outside any timing loop. Only key 12 gives
    // 4000 x 3000; any other key gives 6000 x 4000. References stay valid because std::map never
    // moves its elements on insertion.
    static std::map<int, cv::Mat> photos;
    cv::Mat& photo = photos[megapixels];
    if (photo.empty())
        photo = megapixels == 12 ? makePhoto(4000, 3000) : makePhoto(6000, 4000);
    return photo;
}

// The best times seen, by benchmark name: the event and the look-up pass just before it.
struct Best {
    // Times start at infinity until a benchmark records one, so printRatios can use isfinite to
    // skip benchmarks that never ran.
    double event = std::numeric_limits<double>::infinity();
    double lookUp = std::numeric_limits<double>::infinity();
};
// Entries are keyed by the registered name, such as "12MP/contrast", and every run of that
// benchmark lowers the same entry.
std::map<std::string, Best> bestTimes;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void timeAgainstLookUp(benchmark::State& state, const std::string& name, int megapixels,
                       const std::function<void()>& event)
{
    const cv::Mat& photo = photoOf(megapixels);
    // The table maps i to 255 - i. cv::LUT applies a one-channel table to all three channels. The
    // output is allocated before the loop, so the pass excludes allocation.
    cv::Mat table(1, 256, CV_8UC1);
    for (int i = 0; i < 256; ++i)
        table.at<uchar>(i) = static_cast<uchar>(255 - i);
    cv::Mat looked(photo.size(), photo.type());
    Best& best = bestTimes[name];
    // Each iteration runs the pass and then the event. Only the event time goes to the library
    // through SetIterationTime; the pass exists only in bestTimes.
    for (auto _ : state) {
        const Clock::time_point lookUpStart = Clock::now();
        cv::LUT(photo, table, looked);
        benchmark::DoNotOptimize(looked.data);
        best.lookUp = std::min(best.lookUp, secondsSince(lookUpStart));
        const Clock::time_point eventStart = Clock::now();
        event();
        const double seconds = secondsSince(eventStart);
        best.event = std::min(best.event, seconds);
        state.SetIterationTime(seconds);
    }
}

void copyOnly(benchmark::State& state, const std::string& name, int megapixels)
{
    const cv::Mat& photo = photoOf(megapixels);
    timeAgainstLookUp(state, name, megapixels, [&photo] {
        // Every event allocates and fills a new buffer, so the copy's cost includes allocation.
        cv::Mat copy = photo.clone();
        benchmark::DoNotOptimize(copy.data);
    });
}

// Too short to pair with a look-up pass; the report compares it with the copy.
void processDefaults(benchmark::State& state, const std::string& name, int megapixels)
{
    // The photo is copied once, outside the loop, so only process is timed. This benchmark records
    // no look-up time.
    cv::Mat copy = photoOf(megapixels).clone();
    vbqImageProcessing engine;
    Best& best = bestTimes[name];
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        engine.process(copy);
        benchmark::DoNotOptimize(copy.data);
        const double seconds = secondsSince(start);
        best.event = std::min(best.event, seconds);
        state.SetIterationTime(seconds);
    }
}

void sliderEvent(benchmark::State& state, const std::string& name, int megapixels, const Setting& setting)
{
    const cv::Mat& photo = photoOf(megapixels);
    vbqImageProcessing engine;
    // Settings are applied once. Each event clones a fresh copy, so process always starts from the
    // unchanged photo.
    setting(engine);
    timeAgainstLookUp(state, name, megapixels, [&photo, &engine] {
        cv::Mat copy = photo.clone();
        engine.process(copy);
        benchmark::DoNotOptimize(copy.data);
    });
}

const std::vector<std::pair<std::string, Setting>>& sliders()
{
    // The list is built on the first call and keeps the same order. Its names become benchmark
    // names and report lines.
    static const std::vector<std::pair<std::string, Setting>> all = {
        {"brightness", [](vbqImageProcessing& e) { e.brightness = 20; }},
        {"contrast", [](vbqImageProcessing& e) { e.contrastGain = 15; }},
        {"offset", [](vbqImageProcessing& e) { e.contrast = 10; }},
        {"exposure", [](vbqImageProcessing& e) { e.exposure = 10; }},
        {"gamma", [](vbqImageProcessing& e) { e.gamma = 20; }},
        {"saturation", [](vbqImageProcessing& e) { e.saturation = 30; }},
        {"vibrance", [](vbqImageProcessing& e) { e.vibrance = 25; }},
        {"hue", [](vbqImageProcessing& e) { e.hue = 20; }},
        {"sepia", [](vbqImageProcessing& e) { e.sepia = 40; }},
        {"posterize", [](vbqImageProcessing& e) { e.clipLevel = 10; }},
    };
    return all;
}

void dragState(vbqImageProcessing& engine)
{
    // Applies every slider's setting to one engine for the "drag" event.
    for (const auto& slider : sliders())
        slider.second(engine);
}

// For example, nameOf(24, "hue") gives "24MP/hue".
std::string nameOf(int megapixels, const std::string& what) { return std::to_string(megapixels) + "MP/" + what; }

void printRatios(int megapixels)
{
    const auto found = [megapixels](const std::string& what) {
        const auto best = bestTimes.find(nameOf(megapixels, what));
        // A missing name yields a default Best with infinite times, so its line is skipped.
        return best == bestTimes.end() ? Best() : best->second;
    };
    const Best copy = found("copy");
    // Without a copy time there is no base for this size, so nothing is printed.
    if (!std::isfinite(copy.event))
        return;
    std::printf("%d MP: one look-up pass %.2f ms, a copy %.2f ms\n", megapixels, copy.lookUp * 1e3, copy.event * 1e3);
    const Best noop = found("no-op");
    if (std::isfinite(noop.event))
        std::printf("  %-12s %8.4f %% of a copy (target under 1 %%)\n", "no-op", 100.0 * noop.event / copy.event);
    // For example, a copy of 30 ms against a 10 ms pass prints 3.00.
    std::printf("  %-12s %8.2f look-up passes\n", "copy", copy.event / copy.lookUp);
    std::vector<std::string> events;
    for (const auto& slider : sliders())
        events.push_back(slider.first);
    events.push_back("drag");
    for (const std::string& event : events) {
        const Best best = found(event);
        if (std::isfinite(best.event))
            std::printf("  %-12s %8.2f look-up passes, copy included%s\n", event.c_str(), best.event / best.lookUp,
                        event == "drag" ? " (target at most 12)" : "");
    }
}

} // namespace

int main(int argc, char** argv)
{
    bool heapSetting = true;
    std::vector<char*> arguments;
    for (int i = 0; i < argc; ++i) {
        // The flag is removed before benchmark::Initialize sees the arguments. The heap setting is
        // applied before any benchmark allocates.
        if (std::strcmp(argv[i], "--no-heap-setting") == 0)
            heapSetting = false;
        else
            arguments.push_back(argv[i]);
    }
    if (heapSetting)
        Pmx::keepLargeBlocksInHeap();
    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());

    const auto add = [](int megapixels, const std::string& what, auto function, auto... settings) {
        const std::string name = nameOf(megapixels, what);
        // The name is passed twice: once as the benchmark's name and once as the function's
        // argument, so bestTimes uses the same key. UseManualTime makes the library report the
        // SetIterationTime values.
        benchmark::RegisterBenchmark(name.c_str(), function, name, megapixels, settings...)->UseManualTime();
    };
    for (const int megapixels : {12, 24}) {
        add(megapixels, "copy", copyOnly);
        add(megapixels, "no-op", processDefaults);
        for (const auto& slider : sliders())
            add(megapixels, slider.first, sliderEvent, slider.second);
        // dragState is wrapped as a Setting to match sliderEvent's parameter type.
        add(megapixels, "drag", sliderEvent, Setting(dragState));
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const char* const vectors[] = {"128-bit", "AVX2", "AVX-512"};
    std::printf("\nlarge blocks kept in the heap: %s; colour steps in %s vectors; best of all iterations\n",
                heapSetting ? "yes" : "no", vectors[static_cast<int>(Pmx::widestVectors())]);
    // The ratios are printed after Shutdown, from bestTimes filled during the run.
    printRatios(12);
    printRatios(24);
    return 0;
}
