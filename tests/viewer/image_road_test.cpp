/*
 * Tests the road a picture takes from a file to the screen: opening by path or through the Open
 * chooser, the folder list and stepping through it by command or key, the slideshow timer, and
 * applyEdit, which puts an edit's result on screen. Each test opens a ViewerSession on files
 * written into a TempDir. Reading runs on threads, so checks go through shownFile or awaitPicture,
 * which wait for the picture last asked for. What is shown is judged by the image widget's path,
 * the title, the status text and the channel description printed on load, caught by
 * CapturedOutput.
 */
#include "support/chooser_answers.h"
#include "support/dialog_answers.h"
#include "support/fixtures.h"
#include "support/image_bytes.h"
#include "support/viewer_session.h"

#include "toolkit/command_scope.h"
#include "toolkit/image_box.h"
#include "toolkit/image_file.h"
#include "viewer/commands.h"

#include <FL/Fl.H>
#include <opencv2/imgcodecs.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

using namespace Pmx;
using namespace PmxTest;

namespace {

// The file of the picture shown once the one asked for last has come.
std::string shownFile(Xom_Image_Viewer& viewer)
{
    awaitPicture(viewer);
    return viewer.imageBox->imageWidget->path;
}

std::string titleOf(const Fl_Window& window)
{
    return window.label() ? window.label() : "";
}

// A key press as the toolkit hands it to the window: the focus first, then as a shortcut.
void pressKey(Fl_Window& window, int key)
{
    Fl::e_keysym = key;
    // A state of 0 means no modifier is held, and empty text keeps the key from being taken as
    // typed characters.
    Fl::e_state = 0;
    Fl::e_text = const_cast<char*>("");
    Fl::e_length = 0;
    Fl::handle(FL_KEYBOARD, &window);
}

} // namespace

TEST(ImageLoading, EachKindIsShownTitledAndDescribedOnStandardOutput)
{
    TempDir dir;
    const cv::Mat grey = makeGradient(7, 5, CV_8UC1);
    const struct {
        const char* name;
        cv::Mat image;        // written by OpenCV, unless bytes are given
        std::string bytes;
        cv::Size size;
        const char* description;
        // The type of the picture shown: the 16-bit PNG comes out as 8-bit three-channel, while
        // the float TIFFs keep 32-bit float.
        int shownType;
    } kinds[] = {
        {"grey.png", makeGradient(32, 24, CV_8UC1), {}, {32, 24}, "channels: 1\ntype: 0\ndepth: 0\n", CV_8UC1},
        {"colour.jpg", makeGradient(64, 48, CV_8UC3), {}, {64, 48}, "channels: 3\ntype: 16\ndepth: 0\n", CV_8UC3},
        {"alpha.png", makeGradient(30, 20, CV_8UC4), {}, {30, 20}, "channels: 4\ntype: 24\ndepth: 0\n", CV_8UC4},
        {"deep.png", makeGradient(20, 10, CV_16UC3), {}, {20, 10}, "channels: 3\ntype: 16\ndepth: 0\n", CV_8UC3},
        {"float.tiff", makeGradient(16, 12, CV_32FC3), {}, {16, 12}, "channels: 3\ntype: 21\ndepth: 5\n", CV_32FC3},
        {"grey float.tif", makeGradient(16, 12, CV_32FC1), {}, {16, 12}, "channels: 1\ntype: 5\ndepth: 5\n", CV_32FC1},
        {"anim.gif", {}, transparentGif, {3, 2}, "channels: 4\ntype: 24\ndepth: 0\n", CV_8UC4},
        {"scan.dcm", {}, dicomBytes(grey), {7, 5}, "channels: 1\ntype: 0\ndepth: 0\n", CV_8UC1},
    };
    ViewerSession session;
    Xom_Image_Viewer& viewer = session.open();
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const std::string file = dir.file(kind.name);
        // Rows with bytes are written raw, because the GIF and DICOM data are not made by OpenCV's
        // writer.
        if (kind.bytes.empty())
            writeImageFile(file, kind.image);
        else
            writeBytes(file, kind.bytes);
        CapturedOutput output;
        ASSERT_TRUE(loadAndWait(viewer, file));
        EXPECT_EQ(output.text(), kind.description);
        EXPECT_EQ(titleOf(viewer), std::string(kind.name) + " [" + std::to_string(kind.size.width) + " x " +
                                       std::to_string(kind.size.height) + "px] - Pelmox Photo Viewer (1.5.2)");
        EXPECT_EQ(viewer.windowTitle, titleOf(viewer));
        const cv::Mat shown = viewer.imageBox->imageWidget->getImage();
        EXPECT_EQ(shown.type(), kind.shownType);
        EXPECT_TRUE(sameImage(viewer.workingImage, shown));
        EXPECT_TRUE(sameImage(viewer.originalImage, shown));
        // A loaded picture carries no placeholder text, and loading resets the zoom to 1.
        EXPECT_EQ(viewer.picture()->text, "");
        EXPECT_EQ(viewer.imageBox->zoomFactor, 1.0);
    }
}

TEST(ImageLoading, AFileThatCannotBeReadChangesNothingAndPrintsNothing)
{
    TempDir dir;
    const std::string photo = dir.file("photo.png");
    writeImageFile(photo, makeGradient(50, 40, CV_8UC3));
    std::ofstream(dir.file("broken.png"), std::ios::binary) << "no picture here";

    ViewerSession session;
    Xom_Image_Viewer& viewer = session.open(photo);
    const std::string title = titleOf(viewer);
    const cv::Mat working = viewer.workingImage;
    // Four paths that cannot be read: bad content, a missing file, a folder, and an empty path.
    for (const std::string& bad : {dir.file("broken.png"), dir.file("missing.png"), dir.path().string(), std::string()}) {
        CapturedOutput output;
        EXPECT_FALSE(loadAndWait(viewer, bad)) << bad;
        EXPECT_EQ(output.text().find("channels"), std::string::npos);
        EXPECT_EQ(titleOf(viewer), title);
        EXPECT_EQ(shownFile(viewer), photo);
        // Comparing data pointers proves the working image was not even replaced by a copy.
        EXPECT_EQ(viewer.workingImage.data, working.data);
    }
}

TEST(ImageLoading, AStepOrAnOpenOntoAFileThatCannotBeReadSaysSoUntilAnotherPictureComes)
{
    TempDir dir;
    writeImageFile(dir.file("a.png"), makeGradient(50, 40, CV_8UC3));
    writeImageFile(dir.file("e.png"), makeGradient(30, 20, CV_8UC3));
    std::vector<uchar> png;
    cv::imencode(".png", makeGradient(300, 200, CV_8UC3), png);
    const struct {
        const char* name;
        std::string bytes;
    } unreadable[] = {
        {"b.png", ""},
        {"c.png", "some text and no picture"},
        {"d.png", std::string(png.begin(), png.begin() + static_cast<long>(png.size() / 2))},
    };
    for (const auto& file : unreadable)
        writeBytes(dir.file(file.name), file.bytes);
    ViewerSession session;
    Xom_Image_Viewer& viewer = session.open(dir.file("a.png"));
    const std::string title = titleOf(viewer);
    for (const auto& file : unreadable) {
        SCOPED_TRACE(file.name);
        // Each Left steps on to b, c and then d, and each of them fails. a.png stays shown and the
        // status names the file that failed, so the step still moves the place in the list.
        pressKey(viewer, FL_Left);
        EXPECT_EQ(shownFile(viewer), dir.file("a.png"));
        EXPECT_EQ(titleOf(viewer), title);
        EXPECT_EQ(viewer.statusBar->message->text, std::string("Couldn't open ") + file.name);
    }
    // The next Left reaches e.png, which loads and clears the failure message.
    pressKey(viewer, FL_Left);
    awaitPicture(viewer);
    EXPECT_EQ(shownFile(viewer), dir.file("e.png"));
    EXPECT_EQ(viewer.statusBar->message->text, "Ready") << "the message is no longer true";
    const ChooserAnswers chosen({dir.file("c.png")});
    cbOpen(nullptr, &viewer);
    // Opening c.png through the chooser fails the same way, and e.png stays shown.
    EXPECT_EQ(shownFile(viewer), dir.file("e.png"));
    EXPECT_EQ(viewer.statusBar->message->text, "Couldn't open c.png");
}

TEST(ImageLoading, ARequestWhoseReadingCannotStartEndsAsAFileThatCannotBeRead)
{
    TempDir dir;
    TempDir other;
    writeImageFile(dir.file("a.png"), makeGradient(50, 40, CV_8UC3));
    // A JPEG, whose reduced picture is wanted beside the whole one, each read on a thread.
    writeImageFile(other.file("photo.jpg"), makeGradient(1600, 1200, CV_8UC3));
    const struct {
        const char* name;
        // failingStart is the start, counted from 1, that throws: the first reader thread or the
        // second.
        int failingStart;
    } cases[] = {{"the whole picture's thread", 1}, {"the reduced picture's thread", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ViewerSession session;
        Xom_Image_Viewer& viewer = session.open(dir.file("a.png"));
        int starts = 0;
        // Starts other than the chosen one run the body on a detached thread as usual.
        setReaderThreadStart([&](std::function<void()> body) {
            if (++starts == c.failingStart)
                throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
            std::thread(std::move(body)).detach();
        });
        const ChooserAnswers chosen({other.file("photo.jpg")});
        cbOpen(nullptr, &viewer);
        // Cleared right after the command so later loads start their threads normally.
        setReaderThreadStart({});
        // After the failure nothing is pending, and the earlier picture and its one-file folder
        // list remain.
        EXPECT_FALSE(viewer.road.pending()) << "the reading waits for good";
        EXPECT_EQ(viewer.statusBar->message->text, "Couldn't open photo.jpg");
        EXPECT_EQ(viewer.picture()->path, dir.file("a.png"));
        EXPECT_EQ(viewer.folderFiles, std::vector<std::string>{dir.file("a.png")});
        // Nothing is left to wait for: a command works at once on the picture shown.
        const cv::Mat shown = viewer.workingImage;
        cbInvert(nullptr, &viewer);
        EXPECT_TRUE(viewer.road.idle());
        // New data right after the call shows that invert ran at once, with nothing left to wait
        // for.
        EXPECT_NE(viewer.workingImage.data, shown.data);
    }
}

TEST(StartupFile, IsOpenedAndListedByItsExtension)
{
    TempDir dir;
    writeImageFile(dir.file("a.png"), makeGradient(20, 10, CV_8UC3));
    writeImageFile(dir.file("photo.JPG"), makeGradient(30, 20, CV_8UC3));
    std::filesystem::copy_file(dir.file("a.png"), dir.file("anim.GIF"));
    std::filesystem::copy_file(dir.file("a.png"), dir.file("noextension"));
    const struct {
        const char* name;
        std::string path;
        bool shown;
        size_t listed;
        const char* status;
    } cases[] = {
        {"capital JPG", dir.file("photo.JPG"), true, 3, "Ready"},
        {"GIF in capitals", dir.file("anim.GIF"), false, 0, "Ready"},
        {"no extension", dir.file("noextension"), false, 0, "Ready"},
        {"missing file", dir.file("missing.png"), false, 3, "Couldn't open missing.png"},
        {"missing folder", dir.file("gone/photo.png"), false, 0, "Couldn't open photo.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ViewerSession session;
        Xom_Image_Viewer& viewer = session.open(c.path);
        EXPECT_EQ(viewer.hasImage(), c.shown);
        EXPECT_EQ(viewer.picture()->text, c.shown ? "" : "Open Photo...");
        EXPECT_EQ(viewer.folderFiles.size(), c.listed);
        EXPECT_EQ(viewer.statusBar->message->text, c.status);
    }
}

TEST(FolderList, HoldsTheFoldersPicturesInByteOrder)
{
    TempDir dir;
    // The list goes by names only.
    for (const char* name :
         {"b.png", "B.png", "a.jpg", "bb.data", "c.gif", "d.dcm", "e.DICOM", "f.tiff", "notes.txt", "noextension"})
        std::ofstream(dir.file(name)) << "content";
    // A folder named like a picture is left out of the list.
    std::filesystem::create_directory(dir.file("folder.png"));

    ViewerSession session;
    Xom_Image_Viewer& viewer = session.open();
    viewer.currentIndex = 99;
    viewer.listFolderImages(dir.file("b.png"));
    // Byte order puts "B.png" before "a.jpg" because 'B' is 66 and 'a' is 97. bb.data, notes.txt,
    // noextension and the folder are left out, while dcm and DICOM are kept.
    const std::vector<std::string> expected = {dir.file("B.png"), dir.file("a.jpg"), dir.file("b.png"),
                                               dir.file("c.gif"), dir.file("d.dcm"), dir.file("e.DICOM"),
                                               dir.file("f.tiff")};
    EXPECT_EQ(viewer.folderFiles, expected);
    // The stale 99 is replaced by b.png's place in the list, 2.
    EXPECT_EQ(viewer.currentIndex, 2);

    viewer.currentIndex = 0;
    // The doubled slash still finds b.png, so the lookup does not depend on the path's exact
    // spelling.
    viewer.listFolderImages(dir.path().string() + "//b.png");
    EXPECT_EQ(viewer.currentIndex, 2) << "a path spelt otherwise finds its file";
    EXPECT_EQ(viewer.folderFiles, expected);
    viewer.listFolderImages("");
    EXPECT_EQ(viewer.folderFiles, expected) << "an empty path does nothing";
    viewer.listFolderImages(dir.file("missing.png"));
    // After the empty path and the missing file, the list and the index are both unchanged.
    EXPECT_EQ(viewer.currentIndex, 2) << "a file that is not there keeps the index";

    // A file whose name the list leaves out is stepped on from its place among the names.
    viewer.listFolderImages(dir.file("bb.data"));
    std::vector<std::string> withIt = expected;
    // bb.data goes at 3 because "b.png" < "bb.data" < "c.gif", as '.' is 46 and 'b' is 98.
    withIt.insert(withIt.begin() + 3, dir.file("bb.data"));
    EXPECT_EQ(viewer.folderFiles, withIt);
    EXPECT_EQ(viewer.currentIndex, 3);
}

TEST(Navigation, NextAndPreviousWrapRoundTheFolder)
{
    TempDir dir;
    const std::vector<std::string> files = makeImageFolder(dir, 5);
    ViewerSession session;
    Xom_Image_Viewer& viewer = session.open(files[2]);
    ASSERT_EQ(viewer.currentIndex, 2);

    // From index 2 of 5, Next goes to 3, then 4, then wraps to 0.
    for (const int expected : {3, 4, 0}) {
        cbNext(nullptr, &viewer);
        EXPECT_EQ(shownFile(viewer), files[static_cast<size_t>(expected)]);
    }
    cbPrevious(nullptr, &viewer);
    EXPECT_EQ(shownFile(viewer), files[4]);

    // The keys as the toolkit delivers them: Left goes forward, Right goes back.
    pressKey(viewer, FL_Left);
    EXPECT_EQ(shownFile(viewer), files[0]);
    pressKey(viewer, FL_Right);
    EXPECT_EQ(shownFile(viewer), files[4]);
    // With a null viewer Next does nothing, so files[4] stays shown.
    cbNext(nullptr, nullptr);
    EXPECT_EQ(shownFile(viewer), files[4]) << "no viewer, nothing happens";
}

TEST(Navigation, AStaleIndexOrAVanishedFolderNeverReadsOutsideTheList)
{
    TempDir dir;
    const std::vector<std::string> files = makeImageFolder(dir, 3);
    ViewerSession session;
    Xom_Image_Viewer& viewer = session.open(files[2]);

    // The list is cut to two entries while the index stays at 2, past its end; Next must then land
    // on 0.
    viewer.folderFiles.resize(2);
    viewer.currentIndex = 2;
    cbNext(nullptr, &viewer);
    EXPECT_EQ(viewer.currentIndex, 0);
    EXPECT_EQ(shownFile(viewer), files[0]);
    // A negative index with Previous must land on 1, the last of the two entries.
    viewer.currentIndex = -7;
    cbPrevious(nullptr, &viewer);
    EXPECT_EQ(viewer.currentIndex, 1);
    EXPECT_EQ(shownFile(viewer), files[1]);

    // With the folder gone, three steps and timer ticks must leave the last picture shown, with
    // nothing read outside the list.
    std::filesystem::remove_all(dir.path());
    for (int step = 0; step < 3; ++step) {
        cbNext(nullptr, &viewer);
        viewer.onTimer();
    }
    EXPECT_EQ(shownFile(viewer), files[1]) << "files that are gone leave the last picture shown";
    EXPECT_TRUE(viewer.hasImage());
}

TEST(Navigation, WithOneFileItReloadsItAndWithNoneItOnlyFitsAgain)
{
    TempDir dir;
    const std::vector<std::string> files = makeImageFolder(dir, 1);
    ViewerSession session;
    Xom_Image_Viewer& viewer = session.open(files[0]);
    {
        CapturedOutput output;
        // With a single file, Next loads it again; the printed channel description proves the load
        // happened.
        cbNext(nullptr, &viewer);
        awaitPicture(viewer);
        EXPECT_NE(output.text().find("channels: 3"), std::string::npos) << "the one file is loaded again";
    }
    // With an empty list and a zoomed view, Previous loads nothing and only brings the zoom back
    // to 1.
    viewer.folderFiles.clear();
    viewer.imageBox->zoom(viewer.imageBox->zoomInFactor);
    ASSERT_GT(viewer.imageBox->zoomFactor, 1.0);
    CapturedOutput output;
    cbPrevious(nullptr, &viewer);
    EXPECT_EQ(output.text(), "");
    EXPECT_EQ(viewer.imageBox->zoomFactor, 1.0);
    EXPECT_EQ(shownFile(viewer), files[0]);
}

TEST(Slideshow, AsksForTheDelayStepsOnEachTickAndStopsOnTheSecondCall)
{
    TempDir dir;
    const std::vector<std::string> files = makeImageFolder(dir, 3);
    ViewerSession session;
    Xom_Image_Viewer& viewer = session.open(files[0]);
    {
        // Cancel leaves the timer off and the status at Ready; the dialog starts at a delay of
        // 0.5.
        const DialogAnswers cancel({}, false);
        cbSlideshow(nullptr, &viewer);
        ASSERT_EQ(cancel.seen().size(), 1u);
        EXPECT_EQ(cancel.seen()[0].title, "Specify the Time Delay");
        EXPECT_EQ(cancel.seen()[0].startValues, std::vector<double>{0.5});
        EXPECT_FALSE(viewer.timer.isActive());
        EXPECT_EQ(viewer.statusBar->message->text, "Ready");
    }
    {
        const DialogAnswers answers({0.1});
        // Accepting 0.1 starts the timer, shows Playing... and stores the delay.
        cbSlideshow(nullptr, &viewer);
        EXPECT_TRUE(viewer.timer.isActive());
        EXPECT_EQ(viewer.statusBar->message->text, "Playing...");
        EXPECT_EQ(viewer.slideshowDelay, 0.1);
    }
    // Each wait lasts until the next file is shown; the third one shows the slideshow wrapping
    // back to files[0].
    EXPECT_TRUE(pumpUntil([&] { return shownFile(viewer) == files[1]; }));
    EXPECT_TRUE(pumpUntil([&] { return shownFile(viewer) == files[2]; }));
    EXPECT_TRUE(pumpUntil([&] { return shownFile(viewer) == files[0]; })) << "wraps round";

    {
        // A tick that comes while a command runs is left out.
        const CommandScope running;
        const std::string before = shownFile(viewer);
        viewer.onTimer();
        EXPECT_EQ(shownFile(viewer), before);
    }

    // A second call while playing stops the slideshow without asking for a delay.
    cbSlideshow(nullptr, &viewer);
    EXPECT_FALSE(viewer.timer.isActive());
    EXPECT_EQ(viewer.statusBar->message->text, "Stopped!");

    const DialogAnswers again({2.0}, false);
    cbSlideshow(nullptr, &viewer);
    ASSERT_EQ(again.seen().size(), 1u);
    // The dialog starts at 0.1, the last delay given, rather than 0.5.
    EXPECT_EQ(again.seen()[0].startValues, std::vector<double>{0.1}) << "the last delay is the next default";
}

TEST(Slideshow, WithoutAFolderListNothingHappens)
{
    ViewerSession session;
    Xom_Image_Viewer& viewer = session.open();
    const DialogAnswers answers({1.0});
    cbSlideshow(nullptr, &viewer);
    // With no file open there is no folder list, so no delay is asked for and the timer stays off.
    EXPECT_TRUE(answers.seen().empty());
    EXPECT_FALSE(viewer.timer.isActive());
}

TEST(EditProtocol, ShowsTheResultFitsAndTitlesItByItsShape)
{
    TempDir dir;
    const std::string photo = dir.file("photo.png");
    writeImageFile(photo, makeGradient(80, 60, CV_8UC3));
    ViewerSession session;
    Xom_Image_Viewer& viewer = session.open(photo);
    Xom_ImageWidget& shown = *viewer.imageBox->imageWidget;
    const cv::Mat original = viewer.originalImage;

    shown.roi = cv::Rect(10, 10, 20, 20);
    viewer.imageBox->zoomFactor = 2.0;
    const cv::Mat inverted = ~viewer.workingImage;
    // EditShape::Same keeps both the region and the zoom; the title is unchanged because the size
    // is the same.
    viewer.applyEdit(inverted, Xom_Image_Viewer::EditShape::Same, "Inverted!", 10);
    EXPECT_TRUE(sameImage(shown.image, inverted));
    EXPECT_TRUE(sameImage(viewer.workingImage, inverted));
    EXPECT_EQ(shown.roi, cv::Rect(10, 10, 20, 20));
    EXPECT_EQ(viewer.imageBox->zoomFactor, 2.0);
    EXPECT_EQ(viewer.statusBar->message->text, "Inverted!");
    EXPECT_EQ(titleOf(viewer), "photo.png [80 x 60px] - Pelmox Photo Viewer (1.5.2)");

    // The transpose turns the 80 x 60 picture into a 60 x 80 one, so the title must change.
    const cv::Mat turned = cv::Mat(viewer.workingImage.t());
    viewer.applyEdit(turned, Xom_Image_Viewer::EditShape::Cropped, "Cropped!", 5);
    // EditShape::Cropped resets the region to the whole new picture but keeps zoom 2.
    EXPECT_EQ(shown.roi, cv::Rect(0, 0, 60, 80));
    EXPECT_EQ(viewer.imageBox->zoomFactor, 2.0);
    EXPECT_EQ(titleOf(viewer), "photo.png [60 x 80px] - Pelmox Photo Viewer (1.5.2)");

    // An empty result with EditShape::Resized leaves the picture as it was, yet still resets the
    // zoom to 1 and shows the message.
    viewer.applyEdit(cv::Mat(), Xom_Image_Viewer::EditShape::Resized, "Image has been resized...", 5);
    EXPECT_TRUE(sameImage(shown.image, turned)) << "an empty result leaves the picture";
    EXPECT_EQ(viewer.imageBox->zoomFactor, 1.0);
    EXPECT_EQ(viewer.statusBar->message->text, "Image has been resized...");
    EXPECT_TRUE(sameImage(viewer.originalImage, original)) << "the original stays as loaded";
}
