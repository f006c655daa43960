// Batch resize of 20 photos of 24 megapixels to 640 x 480, against the floor of reading,
// resizing and writing the same files with the library directly, in the same run.
#include "processing/image_utils.h"
#include "toolkit/image_file.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <algorithm>
#include <random>
#include <string>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace fs = std::filesystem;

namespace {

constexpr int photoCount = 20;
const cv::Size photoSize(6000, 4000);
const cv::Size target(640, 480);

// A folder of photoCount JPEG files, removed at the end.
class PhotoFolder {
public:
    PhotoFolder()
    {
        std::random_device seed;
        path_ = fs::temp_directory_path() / ("pmx_bench_" + std::to_string(seed()));
        fs::create_directories(path_);
        cv::Mat photo(photoSize, CV_8UC3);
        cv::randn(photo, cv::Scalar::all(128), cv::Scalar::all(20));
        for (int i = 0; i < 30; ++i)
            cv::circle(photo, cv::Point(200 * i, 130 * i), 300 + 20 * i,
                       cv::Scalar(8 * i, 255 - 8 * i, 100), cv::FILLED, cv::LINE_AA);
        cv::GaussianBlur(photo, photo, cv::Size(5, 5), 0);
        const std::string first = (path_ / "photo00.jpg").string();
        cv::imwrite(first, photo);
        for (int i = 1; i < photoCount; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "photo%02d.jpg", i);
            fs::copy_file(first, path_ / name);
        }
    }
    ~PhotoFolder() { fs::remove_all(path_); }

    std::string path() const { return path_.string(); }

    // Drops every output folder, so the next run can make its own.
    void clearOutputs() const
    {
        for (const auto& entry : fs::directory_iterator(path_))
            if (entry.is_directory())
                fs::remove_all(entry.path());
    }

private:
    fs::path path_;
};

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void libraryFloor(const PhotoFolder& photos, const std::vector<std::string>& files)
{
    const std::vector<int> params = {cv::IMWRITE_PNG_COMPRESSION, 5};
    const fs::path output = fs::path(photos.path()) / "floor";
    fs::create_directory(output);
    for (const auto& file : files) {
        const cv::Mat image = cv::imread(file, cv::IMREAD_UNCHANGED);
        cv::Mat resized;
        cv::resize(image, resized, target, 0, 0, cv::INTER_AREA);
        cv::imwrite((output / fs::path(file).filename()).string(), resized, params);
    }
}

// Each iteration runs the floor and the job one after the other, so both meet the same load
// on a shared machine; the best time of each is compared.
void batchResizeAgainstFloor(benchmark::State& state, const PhotoFolder* photos)
{
    const std::vector<std::string> files = Pmx::listImageFiles(photos->path(), {});
    double bestFloor = 1e300;
    double bestJob = 1e300;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        libraryFloor(*photos, files);
        bestFloor = std::min(bestFloor, secondsSince(start));
        photos->clearOutputs();

        start = std::chrono::steady_clock::now();
        const int written =
            Pmx::batchResize(photos->path(), target.width, target.height, false, {}, nullptr).written;
        bestJob = std::min(bestJob, secondsSince(start));
        photos->clearOutputs();
        if (written != photoCount)
            state.SkipWithError("not every photo was written");
    }
    state.counters["floor_ms"] = bestFloor * 1e3;
    state.counters["batchResize_ms"] = bestJob * 1e3;
    state.counters["ratio"] = bestJob / bestFloor;
    std::printf("batch resize of %d photos of 24 MP to 640x480: %.3f x the library floor "
                "(imread + resize + imwrite; target 1.1)\n",
                photoCount, bestJob / bestFloor);
}

} // namespace

int main(int argc, char** argv)
{
    Pmx::startImageReader();
    const PhotoFolder photos;
    benchmark::RegisterBenchmark("batchResize_vs_floor", batchResizeAgainstFloor, &photos)
        ->Unit(benchmark::kMillisecond)->Iterations(4)->UseRealTime();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
