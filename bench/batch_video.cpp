// Batch Process and Create Video from Photos on twenty 24-megapixel photo-like JPEGs, each
// against its floor measured in the same run, best of interleaved rounds:
// - Batch Process with three adjustment sliders set, per file, against reading and writing
//   the same files with the library (imread + imwrite); target 1.2.
// - Create Video from Photos at a 1920 x 1080 request (frames of 1620 x 1080), per frame,
//   against imread + resize + one VideoWriter::write of each photo; target 1.2.
// Both jobs read their photos through the viewer's image reader, which decodes in a child
// process; the breakdown shows what that costs against imread. The viewer runs on a private
// X screen, as the program would.

#include "platform/memory.h"
#include "processing/image_utils.h"
#include "processing/vbqImageProcessing.h"
#include "support/fixtures.h"
#include "support/jpeg_files.h"
#include "support/private_display.h"
#include "support/temp_files.h"
#include "support/viewer_session.h"
#include "viewer/commands.h"
#include "toolkit/image_file.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int photoCount = 20;
constexpr int rounds = 5;
// 6000 x 4000 is 24 megapixels with a 3:2 aspect, so fitting it into the 1920 x 1080 request is
// limited by the height: 1080 x 1.5 = 1620, giving the 1620 x 1080 frame.
const cv::Size photoSize(6000, 4000);
const cv::Size requestedFrame(1920, 1080);

// Uses the steady clock, so changes to the wall clock during a run cannot shift the figures.
double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A folder of photoCount copies of one photo-like JPEG (quality 92, 4:2:0, as cameras write).
std::vector<std::string> writePhotos(const PmxTest::TempDir& folder)
{
    // Only the first photo is encoded; the rest are byte copies of it, so every file costs the
    // same to decode. copy_file throws if a name already exists, so the folder must start empty.
    std::vector<std::string> files;
    const std::string first = folder.file("photo00.jpg");
    if (!PmxTest::writeJpeg(first, PmxTest::makePhotoLike(photoSize.width, photoSize.height), 92,
                            PmxTest::Chroma::Subsampled420))
        throw std::runtime_error("cannot write " + first);
    files.push_back(first);
    for (int i = 1; i < photoCount; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "photo%02d.jpg", i);
        fs::copy_file(first, folder.file(name));
        files.push_back(folder.file(name));
    }
    return files;
}

// Leaves the JPEGs in place and deletes only folders beside them: the floor's "floor" folder and
// whatever folder the batch job writes. Each following measure then starts from the same folder
// contents.
void removeSubFolders(const fs::path& folder)
{
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_directory())
            fs::remove_all(entry.path());
}

// Empties the Videos folder between runs, so each video measure writes into an empty folder.
void removeFiles(const fs::path& folder)
{
    for (const auto& entry : fs::directory_iterator(folder))
        fs::remove(entry.path());
}

double batchFloor(const std::vector<std::string>& files, const fs::path& output)
{
    // Creating the folder happens before the clock starts, so only the reading and writing are
    // timed.
    fs::create_directory(output);
    const Clock::time_point start = Clock::now();
    for (const auto& file : files)
        cv::imwrite((output / fs::path(file).filename()).string(), cv::imread(file, cv::IMREAD_UNCHANGED),
                    {cv::IMWRITE_PNG_COMPRESSION, 5});
    return secondsSince(start);
}

double batchJob(const std::string& folder, Pmx::vbqImageProcessing& engine)
{
    const Clock::time_point start = Clock::now();
    // The engine's process call is the per-image step of the batch, so the slider values set in
    // main are applied to every photo.
    const int written =
        Pmx::batchProcess(folder, {}, [&engine](cv::Mat& image) { engine.process(image); }, nullptr).written;
    const double seconds = secondsSince(start);
    // A run that wrote fewer than photoCount files would look falsely fast against the floor, so
    // it fails instead.
    if (written != photoCount)
        throw std::runtime_error("the batch process did not write every photo");
    return seconds;
}

double videoFloor(const std::vector<std::string>& files, const fs::path& output, cv::Size frame)
{
    const Clock::time_point start = Clock::now();
    // The writer is opened inside the timing at 3 frames a second, the same rate videoJob asks
    // for, so opening the container is counted on both sides.
    cv::VideoWriter writer((output / "floor.mp4").string(), cv::CAP_FFMPEG, cv::VideoWriter::fourcc('H', '2', '6', '4'),
                           3, frame, true);
    for (const auto& file : files) {
        cv::Mat sized;
        // The frame has the photo's 3:2 aspect, so resizing straight to it does not distort the
        // picture.
        cv::resize(cv::imread(file, cv::IMREAD_UNCHANGED), sized, frame, 0, 0, cv::INTER_AREA);
        writer.write(sized);
    }
    // Release is timed as well, because the writer may flush frames it still holds when it is
    // closed.
    writer.release();
    return secondsSince(start);
}

double videoJob(Pmx::Xom_Image_Viewer& viewer, const std::vector<std::string>& files)
{
    // The job prints every photo's path; only the figures below are of interest here.
    const PmxTest::CapturedOutput paths;
    const Clock::time_point start = Clock::now();
    const Pmx::VideoOutcome outcome = Pmx::createVideoFromFolder(&viewer, files, 3, requestedFrame);
    const double seconds = secondsSince(start);
    // A video that skipped any photo has fewer frames than the floor's, so the comparison would
    // not hold.
    if (!outcome.written || outcome.skipped != 0)
        throw std::runtime_error("the video was not written whole");
    return seconds;
}

// Where a file's time goes: the best of each step over the photos.
void breakDown(const std::vector<std::string>& files, Pmx::vbqImageProcessing& engine, const fs::path& output,
               cv::Size frame)
{
    // The 1e300 starting values let the first measured time always become the minimum.
    double read = 1e300, safeRead = 1e300, process = 1e300, write = 1e300, resize = 1e300;
    for (const auto& file : files) {
        Clock::time_point start = Clock::now();
        cv::Mat image = cv::imread(file, cv::IMREAD_UNCHANGED);
        read = std::min(read, secondsSince(start));
        start = Clock::now();
        // The child reader's result is only checked for emptiness. The resize and the adjustments
        // both work on the imread image.
        if (Pmx::readPicture(file).empty())
            throw std::runtime_error("the image reader could not read " + file);
        safeRead = std::min(safeRead, secondsSince(start));
        start = Clock::now();
        cv::Mat sized;
        cv::resize(image, sized, frame, 0, 0, cv::INTER_AREA);
        resize = std::min(resize, secondsSince(start));
        start = Clock::now();
        // process changes image in place, so imwrite saves the adjusted picture. The resize above
        // was timed on the unadjusted one.
        engine.process(image);
        process = std::min(process, secondsSince(start));
        start = Clock::now();
        // Every photo overwrites the same out.jpg; main clears it afterwards with removeFiles.
        cv::imwrite((output / "out.jpg").string(), image);
        write = std::min(write, secondsSince(start));
    }
    std::printf("best single steps: imread %.1f ms, the viewer's reader (a child process) %.1f ms, adjustments "
                "%.1f ms, imwrite %.1f ms, resize to the frame %.1f ms\n",
                read * 1e3, safeRead * 1e3, process * 1e3, write * 1e3, resize * 1e3);
}

void report(const char* what, const char* unit, double floor, double job)
{
    // Both totals cover photoCount items, so dividing by it gives a time per file or per frame.
    // For example, a 2000 ms floor and a 2300 ms job print 100.0 and 115.0 ms, a ratio of 1.150.
    std::printf("%s: %.1f ms a %s, floor %.1f ms: %.3f x the floor (target 1.2)\n", what, job * 1e3 / photoCount,
                unit, floor * 1e3 / photoCount, job / floor);
}

} // namespace

int main()
{
    try {
        Pmx::startImageReader();
        Pmx::keepLargeBlocksInHeap();
        // The display is declared before the session, so it is destroyed after it and outlives
        // every viewer window.
        const PmxTest::PrivateDisplay display;
        setenv("DISPLAY", display.name().c_str(), 1);
        PmxTest::ViewerSession session(PmxTest::TempHome::Videos);
        Pmx::Xom_Image_Viewer& viewer = session.open();
        const fs::path videos = session.home().path() / "Videos";

        const PmxTest::TempDir photos;
        const std::vector<std::string> files = writePhotos(photos);
        // viewer.processing is the engine that both batchJob and breakDown receive, so these three
        // sliders apply to both.
        viewer.processing.brightness = 20;
        viewer.processing.contrast = 15;
        viewer.processing.saturation = 25;
        const cv::Size frame = Pmx::fittedSize(photoSize, requestedFrame, true);

        double bestBatchFloor = 1e300, bestBatch = 1e300, bestVideoFloor = 1e300, bestVideo = 1e300;
        // Each round runs all four measures one after another, so slow spells on the machine reach
        // floors and jobs alike; the best of each over the rounds is kept.
        for (int round = 0; round < rounds; ++round) {
            bestBatchFloor = std::min(bestBatchFloor, batchFloor(files, photos.path() / "floor"));
            removeSubFolders(photos.path());
            bestBatch = std::min(bestBatch, batchJob(photos.path().string(), viewer.processing));
            removeSubFolders(photos.path());
            bestVideoFloor = std::min(bestVideoFloor, videoFloor(files, videos, frame));
            removeFiles(videos);
            bestVideo = std::min(bestVideo, videoJob(viewer, files));
            removeFiles(videos);
        }
        std::printf("%d photos of %d x %d, best of %d interleaved rounds\n", photoCount, photoSize.width,
                    photoSize.height, rounds);
        // The breakdown writes into the Videos folder, which is why it is emptied again right
        // after.
        breakDown(files, viewer.processing, videos, frame);
        removeFiles(videos);
        report("Batch Process (brightness, contrast, saturation)", "file", bestBatchFloor, bestBatch);
        report(("Create Video from Photos at " + std::to_string(frame.width) + " x " + std::to_string(frame.height))
                   .c_str(),
               "frame", bestVideoFloor, bestVideo);
    } catch (const std::exception& e) {
        // Any failure of setup or of a measure ends the run with status 1, and no ratios are
        // printed.
        std::fprintf(stderr, "batch and video: %s\n", e.what());
        return 1;
    }
    return 0;
}
