// File > Create Video from Photos... and Edit > Adjustments > Batch Process...: whole folders.

#include "viewer/commands.h"

#include "platform/file_writes.h"
#include "platform/folders.h"
#include "platform/worker_threads.h"
#include "processing/image_utils.h"
#include "processing/vbqVideoWriter.h"
#include "toolkit/await_work.h"
#include "toolkit/dialogs.h"
#include "toolkit/image_box.h"
#include "toolkit/image_file.h"
#include "toolkit/toolkit_lock.h"
#include "toolkit/util.h"
#include "viewer/command_helpers.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <memory>
#include <system_error>

namespace Pmx {

namespace {

constexpr int untilReplaced = 100000;
constexpr int whileCreating = 3600;

// The picture, region, zoom and title the viewer showed before a video, put back however
// the video ends.
class ShownPicture {
public:
    explicit ShownPicture(Xom_Image_Viewer& viewer)
        : viewer_(viewer)
        , zoom_(viewer.imageBox->zoomFactor)
        , title_(viewer.label() ? viewer.label() : "")
    {
        const ToolkitLock lock;
        image_ = viewer.picture()->image;
        region_ = viewer.picture()->roi;
    }
    ~ShownPicture()
    {
        guardedCall([this] { restore(); });
    }
    ShownPicture(const ShownPicture&) = delete;
    ShownPicture& operator=(const ShownPicture&) = delete;

private:
    void restore()
    {
        {
            const ToolkitLock lock;
            viewer_.picture()->image = image_;
            viewer_.picture()->roi = region_;
        }
        viewer_.imageBox->zoomFactor = zoom_;
        viewer_.imageBox->fit(region_.size());
        viewer_.imageBox->refresh();
        viewer_.windowTitle = title_;
        viewer_.label(viewer_.windowTitle.c_str());
    }

    Xom_Image_Viewer& viewer_;
    cv::Mat image_;
    cv::Rect region_;
    double zoom_;
    std::string title_;
};

// The frame size for the first photo and the requested size: the photo's proportions inside
// the request, and at least 2 pixels a side, the least the encoder takes.
cv::Size frameSizeFor(cv::Size first, cv::Size requested)
{
    const cv::Size fitted = fittedSize(first, requested, true);
    return cv::Size(std::max(fitted.width, 2), std::max(fitted.height, 2));
}

// "Video " and the local time, "%Y-%m-%d %X" with every ':' replaced by '-', in folder.
std::string videoPath(const std::string& folder)
{
    std::string stamp = currentDateTimeText();
    std::replace(stamp.begin(), stamp.end(), ':', '-');
    return folder + "/Video " + stamp + ".mp4";
}

// The frame in the picture, fitted whole at zoom 1; the title keeps the file's name.
void showFrame(Xom_Image_Viewer& viewer, const cv::Mat& frame)
{
    viewer.showResult(frame);
    viewer.fitWholeImage(true);
    viewer.imageBox->refresh();
    viewer.updateTitle();
}

// Lets the writer of a video cut short go: that encodes the frames it holds back, for a file
// that is removed, so it is left to a thread of its own. False, for the video not made.
bool abandonVideo(std::shared_ptr<vbqVideoWriter> writer)
{
    startWorkerThread([writer = std::move(writer)] {});
    return false;
}

// Writes a frame of every photo of files into file, each shown while it is encoded on a thread
// of its own; the first photo is read already. Whether the video was finished before the window
// closed.
bool writeVideo(Xom_Image_Viewer& viewer, const std::vector<std::string>& files, cv::Mat photo, cv::Size frameSize,
                int fps, const std::string& file, int& skipped)
{
    const auto writer = std::make_shared<vbqVideoWriter>();
    writer->fileName = file;
    writer->width = frameSize.width;
    writer->height = frameSize.height;
    writer->fps = std::max(fps, 1);
    writer->color = photo.channels() >= 2;
    if (writer->open() != 1)
        return false;
    int written = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        if (i > 0) {
            std::cout << files[i] << "\n";
            photo = readPicture(files[i], viewer);
        }
        if (viewer.closed())
            return abandonVideo(writer);
        // The next photos are decoded while this one is encoded.
        readAheadAfter(files, i);
        if (photo.empty()) {
            ++skipped;
            continue;
        }
        const cv::Mat frame = resizedImage(photo, frameSize);
        showFrame(viewer, frame);
        viewer.statusBar->showMessage("Creating..." + numberToText(written++, 0), whileCreating);
        if (!runWhileOpen(viewer, [writer, frame] { writer->write(frame); }))
            return abandonVideo(writer);
    }
    return runWhileOpen(viewer, [writer] { writer->release(); }) || abandonVideo(writer);
}

} // namespace

// A video whose window closes before it is finished, or whose program ends, is removed: cut
// short, it would pass for the whole video under the same name.
VideoOutcome createVideoFromFolder(Xom_Image_Viewer* viewer, const std::vector<std::string>& files, int fps,
                                   cv::Size size)
{
    VideoOutcome outcome;
    if (!viewer || files.empty())
        return outcome;
    const cv::Mat photo = readPicture(files[0], *viewer);
    if (photo.empty())
        return outcome;
    // Without a Videos folder there is nowhere to write to.
    const Platform::UserFolder videos = Platform::userFolder(CSIDL_MYVIDEO);
    if (videos.path.empty()) {
        outcome.problem = videos.problem;
        return outcome;
    }
    viewer->statusBar->showMessage("Creating...", whileCreating);

    const cv::Size frameSize = frameSizeFor(photo.size(), size);
    const std::string path = videoPath(videos.path);
    std::error_code error;
    // A video made in the same second is not written over.
    if (!fitsInMemory(frameSize, CV_8UC3) || std::filesystem::exists(path, error))
        return outcome;
    const ShownPicture shown(*viewer);
    // Made under a fresh name, the video takes its own once it is finished.
    const auto write = [&](const std::string& fresh) {
        return writeVideo(*viewer, files, photo, frameSize, fps, fresh, outcome.skipped);
    };
    outcome.written = Platform::replaceFile(path, write, Platform::AtEnd::Remove);
    return outcome;
}

void cbCreateVideo(Fl_Widget*, void* data)
{
    runCommand(data, [](Xom_Image_Viewer& viewer) {
        const std::string folder = chooseFolder("Select Directory");
        if (folder.empty())
            return;
        const std::vector<std::string> files = listImageFiles(folder, dicomExtensions);
        if (files.empty()) {
            viewer.statusBar->showMessage("Couldn't find any supported file in the specified directory!", 6);
            return;
        }
        const cv::Mat first = readPicture(files[0], viewer);
        if (first.empty()) {
            viewer.statusBar->showMessage("Couldn't read one of the photos!", 6);
            return;
        }
        // Decoded again while the dialog is open, for the video's first frame.
        readAhead(files[0]);
        std::vector<double> values = {3, static_cast<double>(first.cols), static_cast<double>(first.rows)};
        if (!inputValuesDialog("Create Video From Photos", {"Fps: ", "Width (px): ", "Height (px): "}, values,
                               {1, 1, 1}, {9999, 99999, 99999}, {1, 1, 1}, nullptr, nullptr))
            return;
        const VideoOutcome outcome = createVideoFromFolder(
            &viewer, files, wholeNumber(values[0], 1, 9999),
            cv::Size(wholeNumber(values[1], 1, 99999), wholeNumber(values[2], 1, 99999)));
        if (!outcome.written) {
            if (outcome.problem.empty())
                viewer.statusBar->showMessage("Couldn't create the video!", 6);
            else
                viewer.statusBar->showMessage("Couldn't create the video: " + outcome.problem, 10);
            return;
        }
        viewer.setSize(viewer.w(), viewer.h());
        std::string message = "Successfully created and saved at /Videos/ folder!";
        if (outcome.skipped > 0)
            message += " (" + numberToText(outcome.skipped, 0) + " unreadable photos left out)";
        viewer.statusBar->showMessage(message, 8);
        // With no picture before, the folder's first photo is opened as a file would be.
        if (!viewer.hasImage())
            viewer.openFile(files[0], {});
    });
}

void cbBatchProcess(Fl_Widget*, void* data)
{
    runCommand(data, [](Xom_Image_Viewer& viewer) {
        const std::string folder = chooseFolder("Select directory that contains images to be processed!");
        if (folder.empty())
            return;
        viewer.statusBar->showMessage("Importing! please wait...", untilReplaced);
        if (!findImageFiles(viewer, folder, "Couldn't find any file in the directory!", 10))
            return;
        // The adjustments as the panel holds them now, in a record of the job's own: a file's
        // work abandoned with the window may still use it after the window has gone.
        const auto engine = std::make_shared<vbqImageProcessing>();
        viewer.processing.copyParametersTo(*engine);
        batchProcess(folder, dicomExtensions, [engine](cv::Mat& image) { engine->process(image); }, viewer.statusBar);
    });
}

} // namespace Pmx
