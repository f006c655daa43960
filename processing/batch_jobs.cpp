#include "processing/image_utils.h"

#include "platform/file_writes.h"
#include "platform/on_demand.h"
#include "toolkit/await_work.h"
#include "toolkit/image_box.h"
#include "toolkit/image_file.h"
#include "toolkit/main_window.h"
#include "toolkit/util.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace Pmx {

namespace {

// Seconds a progress text stays: until the next text replaces it.
constexpr int untilReplaced = 100000;

void post(Xom_StatusBar* statusBar, const std::string& text, int seconds)
{
    if (statusBar)
        statusBar->showMessage(text, seconds);
}

bool isDicomPath(const std::string& path)
{
    const std::string extension = toLowerCase(getFileExtension(path));
    return extension == "dcm" || extension == "dicom";
}

std::string joinPath(const std::string& folder, const std::string& name)
{
    return !folder.empty() && folder.back() == '/' ? folder + name : folder + "/" + name;
}

// What one job does to each image and the texts it posts.
struct BatchJob {
    std::string prefix;
    std::string startText;
    std::string savingText;
    std::string done; // "resized", "inverted"
    std::string failedVerb;
    std::vector<int> writeParams;
    // Transforms the image; false when it refuses it, with why to post (when there is
    // something to say). Called on a thread of its own for a job run from a window.
    std::function<bool(cv::Mat& image, const std::string& name, std::string& why)> transform;
    int folderFailureSeconds = 30; // how long an output folder that cannot be made is reported
    // Whether the transform works at every depth; one that works on 8 bits gets every
    // picture at 8 bits.
    bool keepsDepth = true;
};

// What became of one file, and what to post of it ("" for nothing).
struct FileOutcome {
    enum class Kind { failed, written, writtenAt8Bits } kind = Kind::failed;
    std::string message;
};

// Writes the whole file or nothing: a file cut short by the end of the program is removed.
bool writeImage(const std::string& path, const cv::Mat& image, const std::vector<int>& params)
{
    return Platform::replaceFile(path, [&](const std::string& freshFile) {
        try {
            return Platform::imwrite(freshFile, image, params);
        } catch (const cv::Exception&) {
            return false;
        }
    });
}

bool isRegularFile(const std::string& path)
{
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

// A 16-bit picture stretched to 8 bits where the job or the output's format works only on
// those; whether it was.
bool narrowedFor(cv::Mat& image, const std::string& outputPath, const BatchJob& job)
{
    if (job.keepsDepth && writerKeepsDepth(outputPath, image.depth()))
        return false;
    const cv::Mat eightBits = stretchTo8Bit(image);
    const bool narrowed = eightBits.depth() != image.depth();
    image = eightBits;
    return narrowed;
}

// Transforms and writes the image read from path, unless the job is abandoned before the
// write begins.
FileOutcome finishFile(cv::Mat image, const std::string& path, const std::string& output, const BatchJob& job,
                       const std::atomic<bool>& abandoned)
{
    const std::string name = getFileName(path);
    const std::string outputPath = joinPath(output, batchOutputName(path));
    FileOutcome outcome;
    bool narrowed = false;
    try {
        narrowed = narrowedFor(image, outputPath, job);
        if (!job.transform(image, name, outcome.message))
            return outcome;
    } catch (const cv::Exception&) {
        outcome.message = "Couldn't " + job.failedVerb + " the image (" + name + ")!";
        return outcome;
    }
    if (abandoned)
        return outcome;
    if (!writeImage(outputPath, image, job.writeParams)) {
        outcome.message = "Couldn't save the image (" + name + ")!";
        return outcome;
    }
    outcome.kind = narrowed ? FileOutcome::Kind::writtenAt8Bits : FileOutcome::Kind::written;
    return outcome;
}

// Finishes the file: for a job run from a window on a thread of its own, while the window goes
// on drawing. None when the window closed first: the file's work is abandoned, and whatever
// its thread still does, it writes nothing it had not begun to write.
std::optional<FileOutcome> finishFileFor(Xom_StatusBar* statusBar, cv::Mat image, const std::string& path,
                                         const std::string& output, const std::shared_ptr<const BatchJob>& job)
{
    if (!statusBar)
        return finishFile(std::move(image), path, output, *job, std::atomic<bool>(false));
    const auto abandoned = std::make_shared<std::atomic<bool>>(false);
    std::optional<FileOutcome> outcome = resultWhileOpen(
        *statusBar, [image, path, output, job, abandoned] { return finishFile(image, path, output, *job, *abandoned); });
    if (!outcome)
        *abandoned = true;
    return outcome;
}

BatchResult runBatch(const std::string& folder, const std::vector<std::string>& extra,
                     Xom_StatusBar* statusBar, BatchJob batchJob)
{
    const std::vector<std::string> files = listImageFiles(folder, extra);
    if (files.empty())
        return {};
    const auto job = std::make_shared<const BatchJob>(std::move(batchJob));
    post(statusBar, job->startText, untilReplaced);

    const std::string output = batchOutputFolder(folder, job->prefix);
    std::error_code error;
    if (!std::filesystem::create_directory(output, error)) {
        // Present already, or not writable: nothing may be written.
        post(statusBar, "Couldn't create the new directory!", job->folderFailureSeconds);
        return {};
    }
    post(statusBar, job->savingText, untilReplaced);

    // A job run from a window ends with it, after the file it is writing: the program is
    // closing.
    const auto closed = [statusBar] { return statusBar && windowClosed(*statusBar); };
    BatchResult result;
    for (size_t i = 0; i < files.size() && !closed(); ++i) {
        const std::string& path = files[i];
        if (!isRegularFile(path))
            continue; // a folder, FIFO or device named like a picture holds none
        // From a window, the window goes on drawing while the file is read.
        ImageReadResult read = statusBar ? awaitImageFile(path, *statusBar) : readImageFile(path);
        if (closed())
            break;
        // The next files are decoded while this one is transformed and written.
        readAheadAfter(files, i);
        if (read.image.empty()) {
            post(statusBar, "Couldn't read the image (" + getFileName(path) + ")!", 10);
            ++result.failed;
            continue;
        }
        const std::optional<FileOutcome> outcome = finishFileFor(statusBar, std::move(read.image), path, output, job);
        if (!outcome)
            break;
        if (!outcome->message.empty())
            post(statusBar, outcome->message, 10);
        if (outcome->kind == FileOutcome::Kind::failed) {
            ++result.failed;
            continue;
        }
        ++result.written;
        if (outcome->kind == FileOutcome::Kind::writtenAt8Bits)
            ++result.narrowed;
        post(statusBar, numberToText(result.written, 0) + " " + job->done + " and saved!", 8);
    }
    post(statusBar, batchClosingText(result, job->done), 30);
    return result;
}

bool resizeImage(cv::Mat& image, cv::Size size, const std::string& name, std::string& why)
{
    if (!fitsInMemory(size, image.type())) {
        why = "Couldn't resize the image (" + name + ")! The new size is too large.";
        return false;
    }
    image = resizedImage(image, size);
    return true;
}

bool invertImage(cv::Mat& image, const std::string&, std::string&)
{
    image = invertColours(image);
    return true;
}

} // namespace

std::string batchOutputFolder(const std::string& folder, const std::string& prefix)
{
    std::string stamp = currentDateTimeText();
    std::replace(stamp.begin(), stamp.end(), ':', '-');
    return joinPath(folder, prefix + stamp);
}

std::string batchClosingText(const BatchResult& result, const std::string& done)
{
    const std::string written = numberToText(result.written, 0) + " images have been " + done + " and saved";
    const std::string narrowed =
        result.narrowed == 0 ? ""
                             : ", " + numberToText(result.narrowed, 0) + " of them at 8 bits per channel instead of 16";
    if (result.failed == 0)
        return written + " successfully" + narrowed + "!";
    return written + narrowed + (narrowed.empty() ? ", " : "; ") + numberToText(result.failed, 0) +
           " could not be read or written!";
}

std::string batchOutputName(const std::string& path)
{
    const std::string name = getFileName(path);
    return isDicomPath(path) ? name + ".jpg" : name;
}

BatchResult batchResize(const std::string& folder, int width, int height, bool keepAspect,
                const std::vector<std::string>& extra, Xom_StatusBar* statusBar)
{
    if (folder.empty() || width < 2 || height < 2)
        return {};
    const auto resize = [=](cv::Mat& image, const std::string& name, std::string& why) {
        return resizeImage(image, fittedSize(image.size(), cv::Size(width, height), keepAspect), name, why);
    };
    const BatchJob job{"Resized-", "Resizing! please wait...", "Resizing and saving! please wait...",
                       "resized", "resize", {cv::IMWRITE_PNG_COMPRESSION, 5}, resize};
    return runBatch(folder, extra, statusBar, job);
}

BatchResult batchInvert(const std::string& folder, const std::vector<std::string>& extra,
                Xom_StatusBar* statusBar)
{
    if (folder.empty())
        return {};
    const BatchJob job{"Inverted-", "Inverting! please wait...", "Inverting and saving! please wait...",
                       "inverted", "invert", {}, invertImage};
    return runBatch(folder, extra, statusBar, job);
}

BatchResult batchProcess(const std::string& folder, const std::vector<std::string>& extra,
                         const std::function<void(cv::Mat&)>& process, Xom_StatusBar* statusBar)
{
    if (folder.empty())
        return {};
    const auto transform = [process](cv::Mat& image, const std::string&, std::string&) {
        process(image);
        return !image.empty();
    };
    const BatchJob job{"Processed-", "Importing! please wait...", "Processing and saving! please wait...",
                       "processed", "process", {cv::IMWRITE_PNG_COMPRESSION, 5}, transform, 10, false};
    return runBatch(folder, extra, statusBar, job);
}

} // namespace Pmx
