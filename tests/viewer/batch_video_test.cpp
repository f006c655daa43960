/*
 * Tests the viewer's batch-process and create-video commands end to end. Each test queues answers
 * for the folder chooser and the size dialog with ChooserAnswers and DialogAnswers, then calls the
 * command callback on a viewer opened through ViewerSession. It then checks the status messages
 * posted, the files written to disk, and that the shown picture, its title and its settings stay
 * as they were. Written pictures and videos are read back and compared with references the test
 * builds itself. The video fixtures give the session a temporary HOME, so written videos land in a
 * folder the test can inspect.
 */
#include "support/chooser_answers.h"
#include "support/dialog_answers.h"
#include "support/during_commands.h"
#include "support/fixtures.h"
#include "support/image_kinds.h"
#include "support/status_messages.h"
#include "support/viewer_session.h"

#include "platform/on_demand.h"
#include "platform/worker_threads.h"
#include "processing/image_utils.h"
#include "toolkit/image_box.h"
#include "viewer/commands.h"
#include "toolkit/image_file.h"

#include <FL/Fl.H>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

using namespace Pmx;
using namespace PmxTest;
namespace fs = std::filesystem;

namespace {

// IMREAD_UNCHANGED keeps depth, channel count and alpha, so a 16-bit or four-channel output is
// compared as stored rather than after conversion to 8-bit BGR.
cv::Mat readBack(const std::string& path)
{
    return cv::imread(path, cv::IMREAD_UNCHANGED);
}

// Lists only the direct children of folder: directories when folders is true, everything else when
// false. The list is sorted, so tests get a stable order.
std::vector<fs::path> entries(const fs::path& folder, bool folders)
{
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_directory() == folders)
            found.push_back(entry.path());
    std::sort(found.begin(), found.end());
    return found;
}

// What a video file holds: its frames, their size and mean grey values.
struct ReadBack {
    int frames = 0;
    cv::Size size;
    std::vector<double> means;
};

// Decodes the whole file with the FFmpeg backend. size ends up as the size of the last frame read,
// and means keeps each frame's channel 1 mean, which for grey frames is their brightness. A file
// that cannot be opened gives 0 frames and an empty size.
ReadBack readVideo(const fs::path& path)
{
    ReadBack result;
    cv::VideoCapture capture(path.string(), cv::CAP_FFMPEG);
    cv::Mat frame;
    while (capture.read(frame)) {
        ++result.frames;
        result.size = frame.size();
        result.means.push_back(cv::mean(frame)[1]);
    }
    return result;
}

// Alt+I as the toolkit delivers it to the window: the menu bar's shortcut for Invert.
void pressAltI(Xom_Image_Viewer& viewer)
{
    // Sets the toolkit's global event fields as a real keypress would, then dispatches to the
    // viewer. It clears the modifier state afterwards, so later events do not look as if Alt were
    // still held.
    Fl::e_keysym = 'i';
    Fl::e_state = FL_ALT;
    Fl::e_text = const_cast<char*>("i");
    Fl::e_length = 1;
    Fl::handle(FL_KEYBOARD, &viewer);
    Fl::e_state = 0;
}

// The adjustments the engine applies to each picture, as the batch process writes it.
cv::Mat adjusted(const std::string& source, const vbqImageProcessing& settings)
{
    // A fresh engine copies only sepia and flipMode, so any other setting on the viewer's
    // processing object stays at its default in the reference.
    vbqImageProcessing engine;
    engine.sepia = settings.sepia;
    engine.flipMode = settings.flipMode;
    cv::Mat image = readPicture(source);
    engine.process(image);
    return image;
}

} // namespace

// A folder of every kind of picture, a DICOM-named one, a broken file and a text file.
class BatchProcess : public testing::Test {
protected:
    void SetUp() override
    {
        for (const ImageKind& kind : imageKinds(30, 20))
            writeImageFile(dir.file(kind.name), kind.stored);
        writeImageFile(dir.file("scan.png"), makeGradient(16, 16, CV_8UC1));
        // The DICOM-named file holds PNG data under a .dcm extension, so it is readable while
        // carrying the DICOM name.
        fs::rename(dir.file("scan.png"), dir.file("scan.dcm"));
        std::ofstream(dir.file("broken.jpg")) << "not a picture";
        std::ofstream(dir.file("notes.txt")) << "text";
        // Snapshots the bytes of every non-directory entry after all fixture files exist. TearDown
        // compares against this snapshot, proving the command never writes over a source.
        for (const auto& file : entries(dir.path(), false))
            sources[file.string()] = readFileBytes(file.string());
        writeImageFile(shownFile.file("shown.png"), makeGradient(40, 30, CV_8UC3));
        // Stops the test if the shown picture did not load, since the tests check that this
        // picture is left untouched.
        ASSERT_TRUE(loadAndWait(viewer, shownFile.file("shown.png")));
    }
    void TearDown() override
    {
        for (const auto& [path, bytes] : sources)
            EXPECT_EQ(readFileBytes(path), bytes) << path << " was changed";
    }

    TempDir dir;
    TempDir shownFile;
    std::map<std::string, std::string> sources;
    ViewerSession session;
    // Members initialise in declaration order, so session exists before this initializer calls
    // open on it.
    Xom_Image_Viewer& viewer = session.open();
};

TEST_F(BatchProcess, RunsEveryPictureThroughTheCurrentAdjustmentsIntoANewFolder)
{
    // Non-default sepia and flip make every output differ from its source, so the reference has to
    // reproduce both adjustments.
    viewer.processing.sepia = 100;
    viewer.processing.flipMode = 1;
    const cv::Mat shownBefore = viewer.picture()->getImage();
    const std::string title = viewer.label();
    const ChooserAnswers folder({dir.path().string()});
    const PostedMessages posted(*viewer.statusBar);
    cbBatchProcess(nullptr, &viewer);

    ASSERT_EQ(folder.seen().size(), 1u);
    EXPECT_EQ(folder.seen()[0].title, "Select directory that contains images to be processed!");
    // Two long-lived progress messages come first, then a running count per written picture. The
    // broken file's error appears where it is met, and a closing summary follows. Per that summary
    // one picture was written at 8 bits instead of 16, and only broken.jpg counts as unreadable;
    // notes.txt adds no message.
    const std::vector<Message> expected = {
        {"Importing! please wait...", 100000},
        {"Processing and saving! please wait...", 100000},
        {"1 processed and saved!", 8},
        {"Couldn't read the image (broken.jpg)!", 10},
        {"2 processed and saved!", 8},
        {"3 processed and saved!", 8},
        {"4 processed and saved!", 8},
        {"5 processed and saved!", 8},
        {"6 processed and saved!", 8},
        {"6 images have been processed and saved, 1 of them at 8 bits per channel instead of 16; 1 could not be read "
         "or written!",
         30},
    };
    EXPECT_EQ(posted.list(), expected);

    const std::vector<fs::path> made = entries(dir.path(), true);
    ASSERT_EQ(made.size(), 1u);
    // rfind at position 0 only matches at the start, so this checks that the folder name begins
    // with "Processed-".
    EXPECT_EQ(made[0].filename().string().rfind("Processed-", 0), 0u);
    const TempDir scratch;
    for (const auto& name : {"grey.png", "colour.png", "alpha.png", "deep.png", "float.tiff", "scan.dcm"}) {
        SCOPED_TRACE(name);
        const bool dicom = std::string(name) == "scan.dcm";
        // The DICOM-named source is written with ".jpg" appended, while every other picture keeps
        // its own name.
        const fs::path written = made[0] / (dicom ? std::string(name) + ".jpg" : std::string(name));
        const std::string reference = scratch.file("reference" + written.extension().string());
        // The reference takes the output's extension, so lossy encoding or depth reduction applies
        // to both sides alike before they are compared.
        ASSERT_TRUE(cv::imwrite(reference, adjusted(dir.file(name), viewer.processing), {cv::IMWRITE_PNG_COMPRESSION, 5}));
        EXPECT_TRUE(sameImage(readBack(written.string()), readBack(reference)));
    }
    // FF D8 is the JPEG start-of-image marker, so the file's content matches its .jpg name.
    EXPECT_EQ(readFileBytes((made[0] / "scan.dcm.jpg").string()).substr(0, 2), "\xFF\xD8");

    // The batch writes its results without loading any of them into the viewer.
    EXPECT_TRUE(sameImage(viewer.picture()->getImage(), shownBefore)) << "nothing is shown";
    EXPECT_EQ(std::string(viewer.label()), title);
    EXPECT_EQ(viewer.processing.sepia, 100);
}

TEST_F(BatchProcess, OtherCommandsWaitUntilItEnds)
{
    const cv::Mat shownBefore = viewer.picture()->getImage();
    const DuringCommands invert([&] { pressAltI(viewer); });
    const ChooserAnswers folder({dir.path().string()});
    cbBatchProcess(nullptr, &viewer);
    EXPECT_GT(invert.count(), 0) << "Alt+I was pressed while the batch ran";
    // None of the presses made during the run had reached the picture by the time the command
    // returned.
    EXPECT_TRUE(sameImage(viewer.picture()->getImage(), shownBefore));
    pressAltI(viewer);
    // The bitwise inverse of an 8-bit image is 255 minus each value. This shows the shortcut
    // itself works, so the earlier unchanged check is not vacuous.
    EXPECT_TRUE(sameImage(viewer.picture()->getImage(), ~shownBefore)) << "the shortcut works once it has ended";
}

TEST_F(BatchProcess, NothingChosenOrNothingToProcess)
{
    {
        // An empty answer cancels the chooser. The status stays "Ready", and no output folder
        // appears in dir (checked at the end).
        const ChooserAnswers cancel({""});
        cbBatchProcess(nullptr, &viewer);
        EXPECT_EQ(shownMessage(*viewer.statusBar).first, "Ready");
    }
    {
        // A folder holding only a text file has no file to process, so no output folder is created
        // inside it.
        TempDir empty;
        std::ofstream(empty.file("notes.txt")) << "text";
        const ChooserAnswers folder({empty.path().string()});
        cbBatchProcess(nullptr, &viewer);
        EXPECT_EQ(shownMessage(*viewer.statusBar), (Message{"Couldn't find any file in the directory!", 10}));
        EXPECT_TRUE(entries(empty.path(), true).empty());
    }
    EXPECT_TRUE(entries(dir.path(), true).empty());
}

// A folder of photos for a video, and a viewer whose HOME has a Videos folder.
class VideoFromPhotos : public testing::Test {
protected:
    void SetUp() override
    {
        // Photos of every kind the viewer reads, each of its own brightness, the second one
        // portrait, and a broken one.
        writeImageFile(photos.file("1.png"), cv::Mat(48, 64, CV_8UC3, cv::Scalar::all(40)));
        writeImageFile(photos.file("2.jpg"), cv::Mat(64, 48, CV_8UC3, cv::Scalar::all(120)));
        std::ofstream(photos.file("3.png")) << "not a picture";
        writeImageFile(photos.file("4.tiff"), cv::Mat(48, 64, CV_16UC1, cv::Scalar(9)));
        writeImageFile(photos.file("5.png"), cv::Mat(48, 64, CV_8UC4, cv::Scalar(200, 200, 200, 255)));
        writeImageFile(photos.file("6.tiff"), cv::Mat(48, 64, CV_32FC3, cv::Scalar::all(0.5)));
        writeImageFile(photos.file("7.png"), cv::Mat(48, 64, CV_8UC1, cv::Scalar(160)));
    }

    // The session's temporary HOME, not the real one.
    fs::path videos() const { return session.home().path() / "Videos"; }

    // The one video in the Videos folder, checked against its naming pattern.
    fs::path video() const
    {
        const std::vector<fs::path> made = entries(videos(), false);
        EXPECT_EQ(made.size(), 1u);
        if (made.size() != 1)
            return {};
        const std::string name = made[0].filename().string();
        EXPECT_EQ(name.rfind("Video ", 0), 0u) << name;
        // Only the length of the name is compared with the sample; its digits are not checked.
        EXPECT_EQ(name.size(), std::string("Video 2021-01-05 14-03-27.mp4").size()) << name;
        return made[0];
    }

    TempDir photos;
    ViewerSession session{TempHome::Videos};
    Xom_Image_Viewer& viewer = session.open();
};

TEST_F(VideoFromPhotos, WritesEveryReadablePhotoAsAFrameAndShowsTheViewersPictureAgain)
{
    TempDir shownDir;
    writeImageFile(shownDir.file("shown.png"), makeGradient(40, 30, CV_8UC3));
    ASSERT_TRUE(loadAndWait(viewer, shownDir.file("shown.png")));
    viewer.picture()->roi = cv::Rect(4, 4, 20, 10);
    viewer.imageBox->zoomFactor = 2.0;
    const cv::Mat before = viewer.picture()->getImage();
    const std::string title = viewer.label();

    const ChooserAnswers folder({photos.path().string()});
    // The dialog offers 3 and the first photo's 64 x 48 as start values. The answer requests 32 x
    // 32, which becomes 32 x 24 because the first photo's 4:3 shape is kept inside the request.
    const DialogAnswers size({5, 32, 32});
    const PostedMessages posted(*viewer.statusBar);
    CapturedOutput output;
    // The video writer module is loaded on demand, only once the command runs.
    EXPECT_FALSE(Platform::onDemandModuleLoaded()) << "the program starts without the video writer";
    cbCreateVideo(nullptr, &viewer);
    EXPECT_TRUE(Platform::onDemandModuleLoaded());

    ASSERT_EQ(size.seen().size(), 1u);
    EXPECT_EQ(folder.seen()[0].title, "Select Directory");
    EXPECT_EQ(size.seen()[0].title, "Create Video From Photos");
    EXPECT_EQ(size.seen()[0].startValues, (std::vector<double>{3, 64, 48}));
    // One numbered message per frame written, counted from 0: six frames give "Creating...0"
    // through "Creating...5".
    const std::vector<Message> expected = {
        {"Creating...", 3600},
        {"Creating...0", 3600},
        {"Creating...1", 3600},
        {"Creating...2", 3600},
        {"Creating...3", 3600},
        {"Creating...4", 3600},
        {"Creating...5", 3600},
        {"Successfully created and saved at /Videos/ folder! (1 unreadable photos left out)", 8},
    };
    EXPECT_EQ(posted.list(), expected);
    // Standard output names each photo after the first one, and the broken photo is followed by
    // its error line.
    EXPECT_EQ(output.text(), photos.file("2.jpg") + "\n" + photos.file("3.png") + "\n" +
                                 "Exception reading image from disk: the file is damaged or not a picture\n" +
                                 photos.file("4.tiff") + "\n" + photos.file("5.png") + "\n" +
                                 photos.file("6.tiff") + "\n" + photos.file("7.png") + "\n");

    // 32 x 24 keeps the first photo's proportions; the portrait one is stretched to it.
    const ReadBack clip = readVideo(video());
    EXPECT_EQ(clip.frames, 6);
    EXPECT_EQ(clip.size, cv::Size(32, 24));
    ASSERT_EQ(clip.means.size(), 6u);
    // Expected means follow file-name order, with no frame for the broken 3.png. The 16-bit value
    // 9 in 4.tiff lands near black at 8 bits, and the float 0.5 in 6.tiff near 128. The tolerance
    // of 8 absorbs encoder loss.
    const double greys[] = {40, 120, 0, 200, 128, 160};
    for (size_t i = 0; i < 6; ++i)
        EXPECT_NEAR(clip.means[i], greys[i], 8.0) << "frame " << i;

    // The shown picture, its ROI, zoom and title all come back as they were before the command.
    EXPECT_TRUE(sameImage(viewer.picture()->getImage(), before));
    EXPECT_EQ(viewer.picture()->roi, cv::Rect(4, 4, 20, 10));
    EXPECT_EQ(viewer.imageBox->zoomFactor, 2.0);
    EXPECT_EQ(std::string(viewer.label()), title);
}

TEST_F(VideoFromPhotos, FrameSizeKeepsTheFirstPhotosProportionsInsideTheRequest)
{
    writeImageFile(photos.file("0.png"), cv::Mat(300, 400, CV_8UC1, cv::Scalar(90)));
    const std::vector<std::string> files = {photos.file("0.png"), photos.file("2.jpg")};
    // The first photo is 400 x 300 (4:3). For 128 x 128, width limits the frame: 128 x 96. For 128
    // x 72, height limits it: 96 x 72. For 401 x 1000, the request gives 401 x 300.75, written as
    // 400 x 300.
    const struct {
        cv::Size requested;
        cv::Size written; // the encoder cuts odd sides to even
    } cases[] = {
        {{400, 300}, {400, 300}},
        {{128, 128}, {128, 96}},
        {{128, 72}, {96, 72}},
        {{401, 1000}, {400, 300}},
        {{1, 1}, {2, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.requested.width) + " x " + std::to_string(c.requested.height));
        // Calls the worker directly, skipping the dialogs. Each video is removed after its check,
        // so video() finds exactly one file in the next case.
        const VideoOutcome outcome = createVideoFromFolder(&viewer, files, 3, c.requested);
        EXPECT_TRUE(outcome.written);
        EXPECT_EQ(outcome.skipped, 0);
        const fs::path made = video();
        const ReadBack clip = readVideo(made);
        EXPECT_EQ(clip.frames, 2);
        EXPECT_EQ(clip.size, c.written);
        fs::remove(made);
    }
}

TEST_F(VideoFromPhotos, WithNoPictureBeforeTheFirstPhotoIsOpenedAfterwards)
{
    const ChooserAnswers folder({photos.path().string()});
    const DialogAnswers size({3, 64, 48});
    cbCreateVideo(nullptr, &viewer);
    EXPECT_EQ(readVideo(video()).frames, 6);
    awaitPicture(viewer);
    // With no picture shown beforehand, the first photo of the folder is opened once the video is
    // done. folderFiles counts all seven files, including the broken one.
    EXPECT_TRUE(viewer.hasImage());
    EXPECT_EQ(viewer.picture()->path, photos.file("1.png"));
    EXPECT_EQ(viewer.folderFiles.size(), 7u);
    EXPECT_EQ(std::string(viewer.label()), "1.png [64 x 48px] - Pelmox Photo Viewer (1.5.2)");
}

TEST_F(VideoFromPhotos, NothingIsWrittenWhenItCannotBeMade)
{
    TempDir empty;
    std::ofstream(empty.file("notes.txt")) << "text";
    TempDir unreadableFirst;
    std::ofstream(unreadableFirst.file("1.png")) << "not a picture";
    writeImageFile(unreadableFirst.file("2.png"), cv::Mat(48, 64, CV_8UC3, cv::Scalar::all(40)));
    const struct {
        std::string folder;
        Message message;
        bool asksForTheSize;
    } cases[] = {
        {"", {"Ready", 0}, false},
        {empty.path().string(), {"Couldn't find any supported file in the specified directory!", 6}, false},
        {unreadableFirst.path().string(), {"Couldn't read one of the photos!", 6}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        const ChooserAnswers folder({c.folder});
        const DialogAnswers size({3, 64, 48});
        cbCreateVideo(nullptr, &viewer);
        EXPECT_EQ(shownMessage(*viewer.statusBar), c.message);
        EXPECT_EQ(size.seen().empty(), !c.asksForTheSize);
    }
    {
        const ChooserAnswers folder({photos.path().string()});
        // The false argument cancels the size dialog; after that nothing at all is posted to the
        // status bar.
        const DialogAnswers cancel({3, 64, 48}, false);
        const PostedMessages posted(*viewer.statusBar);
        cbCreateVideo(nullptr, &viewer);
        EXPECT_TRUE(posted.list().empty());
    }
    EXPECT_TRUE(entries(videos(), false).empty());
    // No case leaves a video behind or loads a picture into the viewer.
    EXPECT_FALSE(viewer.hasImage());
}

// Closed while the video is made, the window takes it along: the video stops after the frame
// being encoded and, cut short, is removed rather than left to pass for the whole.
TEST_F(VideoFromPhotos, ClosingTheWindowRemovesTheVideoCutShort)
{
    // Thirty more photos make encoding last long enough to close the window midway. The close
    // fires as soon as the video file appears in Videos.
    for (int i = 10; i < 40; ++i)
        writeImageFile(photos.file(std::to_string(i) + ".png"), cv::Mat(48, 64, CV_8UC3, cv::Scalar::all(i)));
    const ChooserAnswers folder({photos.path().string()});
    const DialogAnswers size({3, 64, 48});
    const DuringCommands close([&] {
        if (!entries(videos(), false).empty())
            viewer.close();
    });
    cbCreateVideo(nullptr, &viewer);
    ASSERT_TRUE(viewer.closed()) << "the video was made before the window closed";
    // Removal is only checked after the worker threads have finished, waiting at most 30 seconds.
    EXPECT_TRUE(awaitWorkerThreads(std::chrono::seconds(30)));
    EXPECT_EQ(entries(videos(), false), std::vector<fs::path>{});
}

// A home without a Videos folder gets one, as the desktop's user-folder service would make
// it; where it cannot be made, the message says which folder and why, and nothing is written.
TEST(VideoWithoutVideosFolder, MakesTheFolderOrSaysWhyItCannot)
{
    TempDir photos;
    writeImageFile(photos.file("1.png"), cv::Mat(48, 64, CV_8UC3, cv::Scalar::all(40)));
    const struct {
        const char* name;
        int folders;
        Message message;
    } cases[] = {
        {"no Videos folder", TempHome::None, {"Successfully created and saved at /Videos/ folder!", 8}},
        {"a file in its place",
         TempHome::FilesForFolders,
         {"Couldn't create the video: no Videos folder (~/Videos) and it could not be made (a file is in its place)",
          10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case builds its own session, so it gets a fresh HOME with the layout that case asks
        // for.
        ViewerSession session(c.folders);
        Xom_Image_Viewer& viewer = session.open();
        const ChooserAnswers folder({photos.path().string()});
        const DialogAnswers size({3, 64, 48});
        const PostedMessages posted(*viewer.statusBar);
        cbCreateVideo(nullptr, &viewer);
        const std::vector<Message>& list = posted.list();
        // The expected message may appear anywhere in the posted list.
        EXPECT_NE(std::find(list.begin(), list.end(), c.message), list.end());
        const fs::path videos = session.home().path() / "Videos";
        if (c.folders == TempHome::None) {
            ASSERT_TRUE(fs::is_directory(videos));
            const std::vector<fs::path> made = entries(videos, false);
            ASSERT_EQ(made.size(), 1u);
            EXPECT_EQ(readVideo(made[0]).frames, 1);
        } else {
            EXPECT_FALSE(fs::is_directory(videos));
            // When the folder cannot be made, no mp4 exists anywhere under HOME, and nothing named
            // like a video sits at the filesystem root.
            for (const auto& entry : fs::recursive_directory_iterator(session.home().path()))
                EXPECT_NE(entry.path().extension(), ".mp4") << entry.path();
            for (const auto& entry : fs::directory_iterator("/"))
                EXPECT_NE(entry.path().filename().string().rfind("Video ", 0), 0u) << entry.path();
            EXPECT_FALSE(viewer.hasImage());
        }
    }
}
