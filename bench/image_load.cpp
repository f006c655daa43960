// Opening a 24-megapixel photo: the image widget's load plus the first draw fitted into a
// 960 x 540 box, against OpenCV's bare decode of the same file, measured in the same run.
// Then what reading in a child process costs: the safe reader (header check, decode in a
// child, pixels streamed back over a socket) against the same decode in this process, best
// of interleaved rounds. Needs an X display (the draw goes to an offscreen image).

#include "toolkit/image_box.h"
#include "toolkit/image_file.h"

#include <FL/Fl.H>
#include <FL/Fl_Image_Surface.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <map>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>

namespace {

const std::string& photoFile()
{
    static const std::string file = (std::filesystem::temp_directory_path() / "pmx-bench-24mp.jpg").string();
    return file;
}

// Smooth light falling across the frame, grain and a scatter of soft round shapes: enough
// detail that the JPEG decoder works as hard as on a real photo.
void writePhoto(const std::string& file)
{
    const int width = 6000;
    const int height = 4000;
    cv::Mat photo(height, width, CV_8UC3);
    for (int y = 0; y < height; ++y) {
        auto* row = photo.ptr<cv::Vec3b>(y);
        for (int x = 0; x < width; ++x)
            row[x] = cv::Vec3b(static_cast<uchar>(60 + 120 * x / width), static_cast<uchar>(40 + 150 * y / height),
                               static_cast<uchar>(200 - 100 * (x + y) / (width + height)));
    }
    cv::RNG rng(7);
    for (int i = 0; i < 300; ++i) {
        const cv::Point centre(rng.uniform(0, width), rng.uniform(0, height));
        cv::circle(photo, centre, rng.uniform(20, 400), cv::Scalar(rng.uniform(0, 256), rng.uniform(0, 256), rng.uniform(0, 256)),
                   cv::FILLED, cv::LINE_AA);
    }
    cv::GaussianBlur(photo, photo, cv::Size(0, 0), 3.0);
    cv::Mat grain(photo.size(), photo.type());
    rng.fill(grain, cv::RNG::NORMAL, 0, 10);
    cv::add(photo, grain, photo);
    if (!cv::imwrite(file, photo, {cv::IMWRITE_JPEG_QUALITY, 92})) {
        std::fprintf(stderr, "cannot write %s\n", file.c_str());
        std::exit(1);
    }
}

void BM_BareDecode(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(cv::imread(photoFile(), cv::IMREAD_UNCHANGED).data);
}

void BM_LoadAndFirstDraw(benchmark::State& state)
{
    Fl_Window window(960, 540);
    auto* const box = new Pmx::Xom_ImageBox(0, 0, 960, 540);
    window.end();
    // The surface is made current once and ended once: set_current pushes an empty clip onto
    // the surface's own clip stack (ten entries), and only image() pops it and makes the
    // previous surface current again.
    Fl_Image_Surface surface(960, 540);
    surface.set_current();
    for (auto _ : state) {
        if (!box->imageWidget->loadImage(photoFile(), true)) {
            state.SkipWithError("the photo could not be loaded");
            break;
        }
        box->zoomFactor = 1.0;
        box->fit(box->imageWidget->roi.size());
        surface.draw(box);
        XSync(fl_display, False);
        box->imageWidget->image.release();
    }
    delete surface.image();
}

BENCHMARK(BM_BareDecode)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_LoadAndFirstDraw)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

// Keeps each benchmark's time per iteration for the ratio printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs)
            if (!run.error_occurred)
                times[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
    std::map<std::string, double> times;
};

double secondsOf(const std::function<void()>& run)
{
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The decode in this process and through the safe reader, one after the other in each
// round so both meet the same load on a shared machine; the best of each is compared.
void compareChildWithInProcess()
{
    constexpr int rounds = 9;
    double inProcess = 1e300;
    double inChild = 1e300;
    for (int round = 0; round < rounds; ++round) {
        inProcess = std::min(inProcess, secondsOf([] { cv::imread(photoFile(), cv::IMREAD_UNCHANGED); }));
        inChild = std::min(inChild, secondsOf([] {
            if (Pmx::readImageFile(photoFile()).image.empty())
                std::fprintf(stderr, "the safe reader could not read the photo\n");
        }));
    }
    std::printf("24-megapixel JPEG: decode in this process %.1f ms, through the child %.1f ms: %.3f "
                "(child's cost %.1f ms)\n",
                inProcess * 1e3, inChild * 1e3, inChild / inProcess, (inChild - inProcess) * 1e3);
}

} // namespace

int main(int argc, char** argv)
{
    Pmx::startImageReader();
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "bench_image_load needs an X display\n");
        return 1;
    }
    writePhoto(photoFile());
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    compareChildWithInProcess();
    std::filesystem::remove(photoFile());
    const auto decode = reporter.times.find("BM_BareDecode");
    const auto open = reporter.times.find("BM_LoadAndFirstDraw");
    if (decode != reporter.times.end() && open != reporter.times.end())
        std::printf("load + first fitted draw / bare decode of a 24-megapixel JPEG: %.2f (target <= 1.30)\n",
                    open->second / decode->second);
    return 0;
}
