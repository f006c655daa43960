/*
 * Drives the viewer's file commands through their menu callbacks: open, save, save as, reload,
 * delete, make a copy, properties and open recent. It checks what they write to disk, what they
 * post in the status bar and which choosers and dialogs they raise. Each test builds files in
 * temporary folders and opens them in a ViewerSession. It answers choosers and questions in
 * advance with ChooserAnswers and DialogAnswers, whose seen() lists record every chooser or dialog
 * raised while they live. Commands that load a picture are followed by awaitPicture before the
 * shown path or image is checked.
 */
#include "support/chooser_answers.h"
#include "support/dialog_answers.h"
#include "support/fixtures.h"
#include "support/viewer_pictures.h"
#include "support/viewer_session.h"
#include "support/widget_tree.h"

#include "platform/on_demand.h"
#include "toolkit/dialogs.h"
#include "toolkit/image_box.h"
#include "toolkit/inputs.h"
#include "toolkit/modal_seam.h"
#include "toolkit/util.h"
#include "viewer/commands.h"

#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Help_View.H>
#include <FL/Fl_Native_File_Chooser.H>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace Pmx;
using namespace PmxTest;

namespace fs = std::filesystem;

namespace {

std::string titleOf(const Fl_Window& window)
{
    // An unlabelled window yields an empty string, so a null label never reaches std::string.
    return window.label() ? window.label() : "";
}

std::string statusText(const Xom_Image_Viewer& viewer)
{
    // Reads the status bar's message text directly, so a command that posts nothing leaves the
    // previous text in place.
    return viewer.statusBar->message->text;
}

cv::Mat readBack(const std::string& path)
{
    // IMREAD_UNCHANGED keeps the stored depth and channel count, so sameImage can compare against
    // an in-memory edit exactly.
    return cv::imread(path, cv::IMREAD_UNCHANGED);
}

// Turns the shown picture upside down as an edit does, without touching its file.
cv::Mat editPicture(Xom_Image_Viewer& viewer)
{
    cv::Mat flipped;
    // Flip code 0 mirrors around the horizontal axis, so the edited picture differs from its file
    // and a written edit can be told from the stored bytes.
    cv::flip(viewer.picture()->getImage(), flipped, 0);
    viewer.applyEdit(flipped, Xom_Image_Viewer::EditShape::Same, "Flipped!", 5);
    // Returned so callers can compare what a command wrote against the edited pixels.
    return flipped;
}

} // namespace

TEST(FileCommands, WithoutAPictureWriteNothingAndAskNothing)
{
    // With no picture open, every command must fail quietly; "Ready" means the command posted
    // nothing at all.
    const struct {
        const char* name;
        Fl_Callback* command;
        const char* message;
    } cases[] = {
        {"Save", cbSave, "Ready"},
        {"Save As", cbSaveAs, "Couldn't find any image!"},
        {"Reload", cbReload, "Couldn't find any file!"},
        {"Delete", cbDelete, "Ready"},
        {"Make a Copy", cbMakeCopy, "Ready"},
        {"Properties", cbProperties, "Ready"},
    };
    ViewerSession session;
    Xom_Image_Viewer& viewer = session.open();
    // Answer objects with no answers still record any chooser or dialog raised, and both lists are
    // checked empty at the end.
    const ChooserAnswers choosers({});
    const DialogAnswers dialogs;
    // Cleared so that a Properties call reaching the shell would show up in the last check.
    shellExecuteFile.clear();
    for (const auto& c : cases) {
        // Resetting before each command keeps one command's message from passing as the next
        // one's.
        viewer.statusBar->restoreDefaultText();
        // The callback gets nullptr as the widget and the viewer as its user data.
        c.command(nullptr, &viewer);
        EXPECT_EQ(statusText(viewer), c.message) << c.name;
    }
    EXPECT_TRUE(choosers.seen().empty());
    EXPECT_TRUE(dialogs.seen().empty());
    EXPECT_EQ(shellExecuteFile, L"");
}

TEST(OpenCommand, LoadsTheChosenFileAndListsItsFolder)
{
    TempDir first;
    TempDir other;
    // The starting folder holds two pictures; the other folder holds a valid far.png and a
    // broken.png that is no image.
    const std::vector<std::string> files = makeImageFolder(first, 2);
    writeImageFile(other.file("far.png"), makeGradient(20, 10, CV_8UC3));
    std::ofstream(other.file("broken.png")) << "no picture";
    ViewerSession session;
    Xom_Image_Viewer& viewer = session.open(files[0]);

    {
        // The chooser is answered with far.png, and its recorded title, filter and empty preset
        // file are what Open asks with.
        const ChooserAnswers answers({other.file("far.png")});
        cbOpen(nullptr, &viewer);
        ASSERT_EQ(answers.seen().size(), 1u);
        EXPECT_EQ(answers.seen()[0].title, "Open File");
        EXPECT_EQ(answers.seen()[0].filter,
                  "All Supported Formats\t*.{jpg,jpeg,jpe,jp2,png,bmp,dib,tif,tiff,pgm,pbm,ppm,ras,sr,webp,dcm,dicom}");
        EXPECT_EQ(answers.seen()[0].presetFile, "");
    }
    awaitPicture(viewer);
    EXPECT_EQ(viewer.picture()->path, other.file("far.png"));
    // The new folder's listing includes broken.png though it is no picture, sorted so it comes
    // first and far.png sits at index 1.
    EXPECT_EQ(viewer.folderFiles, (std::vector<std::string>{other.file("broken.png"), other.file("far.png")}));
    EXPECT_EQ(viewer.currentIndex, 1);
    EXPECT_EQ(statusText(viewer), "Opened!");

    {
        // A name that does not exist, then "" so the second chooser is cancelled.
        const ChooserAnswers answers({first.file("1.png") + ".gone", ""});
        cbOpen(nullptr, &viewer);
        awaitPicture(viewer);
        // The failure message names only the file, not its folder.
        EXPECT_EQ(statusText(viewer), "Couldn't open 1.png.gone");
        cbOpen(nullptr, &viewer);
        EXPECT_EQ(statusText(viewer), "Couldn't open 1.png.gone") << "a cancelled dialog says nothing";
    }
    // Neither the failure nor the cancel replaces the shown picture or its folder listing.
    EXPECT_EQ(viewer.picture()->path, other.file("far.png"));
    EXPECT_EQ(viewer.folderFiles.size(), 2u);
}

// Every chooser opens where the person is: in the shown picture's folder (Save As and Make a
// Copy in their preset file's, the same); with no picture shown, in the folder a chooser last
// ended in while it is there; else in the home folder.
TEST(Choosers, OpenInTheShownPicturesFolderElseWhereOneLastEndedElseAtHome)
{
    TempDir pictures;
    TempDir elsewhere;
    const std::string photo = pictures.file("photo.png");
    writeImageFile(photo, makeGradient(30, 20, CV_8UC3));
    const fs::path gone = pictures.path() / "gone";
    fs::create_directory(gone);
    ViewerSession session;
    Xom_Image_Viewer& viewer = session.open();
    const std::string home = session.home().path().string();
    {
        // Answers in order: Batch Invert picks the folder gone, which is removed right after; Open
        // is cancelled; Create Video picks elsewhere; Batch Process is cancelled; the last Open
        // picks photo.
        const ChooserAnswers answers({gone.string(), "", elsewhere.path().string(), "", photo});
        cbBatchInvert(nullptr, &viewer);
        fs::remove(gone);
        cbOpen(nullptr, &viewer);
        cbCreateVideo(nullptr, &viewer);
        cbBatchProcess(nullptr, &viewer);
        cbOpen(nullptr, &viewer);
        awaitPicture(viewer);
        ASSERT_EQ(answers.seen().size(), 5u);
        // Traced: Open starts at home because gone was removed, and Create Video also starts at
        // home after the cancelled Open. Batch Process and the final Open start in elsewhere,
        // where Create Video ended, since a cancel leaves the last folder as it was.
        const std::string expected[] = {home, home, elsewhere.path().string(), elsewhere.path().string()};
        for (size_t i = 0; i < std::size(expected); ++i)
            EXPECT_EQ(answers.seen()[i + 1].directory, expected[i]) << "chooser " << i + 1;
    }
    // From here a picture is shown, so every chooser should start in its folder.
    ASSERT_EQ(viewer.picture()->path, photo);

    const struct {
        const char* name;
        Fl_Callback* command;
    } choosers[] = {
        {"Open", cbOpen},
        {"Save As", cbSaveAs},
        {"Make a Copy", cbMakeCopy},
        {"Add Image", cbAddImage},
        {"Blend Image", cbBlendImage},
        {"Batch Invert", cbBatchInvert},
        {"Batch Resize", cbBatchResize},
        {"Batch Process", cbBatchProcess},
        {"Create Video", cbCreateVideo},
    };
    // With no answers, each chooser is cancelled, so each command asks exactly once and then
    // stops.
    const ChooserAnswers cancelled({});
    for (size_t i = 0; i < std::size(choosers); ++i) {
        choosers[i].command(nullptr, &viewer);
        ASSERT_EQ(cancelled.seen().size(), i + 1) << choosers[i].name;
        EXPECT_EQ(cancelled.seen()[i].directory, pictures.path().string()) << choosers[i].name;
    }
}

TEST(SaveCommand, WritesTheShownPictureOverItsOwnFile)
{
    TempDir dir;
    const std::string photo = dir.file("photo.png");
    writeImageFile(photo, makeGradient(40, 30, CV_8UC3));
    ViewerSession session;
    Xom_Image_Viewer& viewer = session.open(photo);
    const std::string title = titleOf(viewer);
    // The edit changes only the picture in memory; Save must write it over photo.png.
    const cv::Mat edited = editPicture(viewer);

    cbSave(nullptr, &viewer);
    EXPECT_EQ(statusText(viewer), "Photo has been saved!");
    EXPECT_TRUE(sameImage(readBack(photo), edited));
    // Saving over its own file leaves the title and path as they were.
    EXPECT_EQ(titleOf(viewer), title);
    EXPECT_EQ(viewer.picture()->path, photo);
    // Only photo.png is in the folder, so nothing temporary is left beside it.
    for (const auto& entry : fs::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().string(), photo) << "no file is left beside it";
}

TEST(SaveCommand, RefusesDicomAndKeepsTheFileWhenTheWriteFails)
{
    TempDir dir;
    writeImageFile(dir.file("photo.png"), makeGradient(40, 30, CV_8UC3));
    // Only the lowercase .dcm name gets the format message; .DCM, .dicom and .gif reach the write
    // and fail with the general message. Each file gets content first so a failed save can be
    // shown to leave it untouched.
    const struct {
        const char* name;
        const char* message;
    } cases[] = {
        {"scan.dcm", "Couldn't save! DCM format is not yet supported."},
        {"scan.DCM", "Couldn't save the photo!"},
        {"scan.dicom", "Couldn't save the photo!"},
        {"anim.gif", "Couldn't save the photo!"},
    };
    ViewerSession session;
    Xom_Image_Viewer& viewer = session.open(dir.file("photo.png"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The picture as if it had come from that file.
        const std::string file = dir.file(c.name);
        std::ofstream(file) << "stored bytes";
        // Repointing the shown picture's path makes Save target that file without loading it.
        viewer.picture()->path = file;
        CapturedOutput output;
        cbSave(nullptr, &viewer);
        EXPECT_EQ(statusText(viewer), c.message);
        EXPECT_EQ(readFileBytes(file), "stored bytes");
    }
    // photo.png plus the four case files: the failed saves created no other file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 5);
}

TEST(SaveAsCommand, WritesUnderTheChosenNameAndKeepsTheCurrentFile)
{
    TempDir dir;
    const std::string photo = dir.file("photo.png");
    writeImageFile(photo, makeGradient(40, 30, CV_8UC3));
    fs::create_directory(dir.file("my.photos"));
    // Each case answers the chooser with a name and gives the file that should appear and its
    // format's leading bytes, so the check sees which encoder the extension picked.
    const struct {
        const char* name;
        std::string chosen;
        std::string written;
        const char* format;  // the file's first bytes
    } cases[] = {
        {"no extension", dir.file("copy"), dir.file("copy.png"), "\x89PNG"},
        {"a JPEG name", dir.file("copy.jpg"), dir.file("copy.jpg"), "\xff\xd8\xff"},
        {"a dotted folder", dir.file("my.photos/copy"), dir.file("my.photos/copy.png"), "\x89PNG"},
        {"over another file", dir.file("other.bmp"), dir.file("other.bmp"), "BM"},
    };
    // other.bmp exists beforehand, so that case raises the replace question.
    std::ofstream(dir.file("other.bmp")) << "old";
    ViewerSession session;
    Xom_Image_Viewer& viewer = session.open(photo);
    const std::string title = titleOf(viewer);
    const cv::Mat edited = editPicture(viewer);
    // A DialogAnswers made without answers confirms, as the Delete test shows, so the question for
    // other.bmp gets a yes.
    const DialogAnswers replace;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ChooserAnswers answers({c.chosen});
        cbSaveAs(nullptr, &viewer);
        ASSERT_EQ(answers.seen().size(), 1u);
        EXPECT_EQ(answers.seen()[0].title, "Save Image");
        EXPECT_EQ(answers.seen()[0].type, Fl_Native_File_Chooser::BROWSE_SAVE_FILE);
        EXPECT_EQ(answers.seen()[0].presetFile, photo);
        // The Save As filter lists the Open formats without the two DICOM patterns.
        EXPECT_EQ(answers.seen()[0].filter,
                  "All Supported Formats\t*.{jpg,jpeg,jpe,jp2,png,bmp,dib,tif,tiff,pgm,pbm,ppm,ras,sr,webp}");
        EXPECT_EQ(statusText(viewer), "Image has been saved successfully!");
        // rfind from position 0 matches only at the start, so this checks that the file begins
        // with the format bytes.
        EXPECT_EQ(readFileBytes(c.written).rfind(c.format, 0), 0u);
        EXPECT_EQ(readBack(c.written).size(), edited.size());
        // Save As writes a copy only: the shown path and the window title keep the original file.
        EXPECT_EQ(viewer.picture()->path, photo);
        EXPECT_EQ(titleOf(viewer), title);
    }
    // copy.png is compared pixel for pixel; the other cases are checked by size only, since JPEG
    // is lossy.
    EXPECT_TRUE(sameImage(readBack(dir.file("copy.png")), edited));
}

TEST(SaveAsCommand, ReportsCancelAndAFailedWrite)
{
    TempDir dir;
    writeImageFile(dir.file("photo.png"), makeGradient(40, 30, CV_8UC3));
    std::ofstream(dir.file("keep.gif")) << "old";
    ViewerSession session;
    Xom_Image_Viewer& viewer = session.open(dir.file("photo.png"));
    // Three answers: a cancel, an existing .gif file and a path inside a folder that does not
    // exist.
    const ChooserAnswers answers({"", dir.file("keep.gif"), dir.file("missing/copy.png")});
    const DialogAnswers replace;
    cbSaveAs(nullptr, &viewer);
    // A cancelled Save As posts this message, while Open and Make a Copy post nothing on cancel.
    EXPECT_EQ(statusText(viewer), "Couldn't open the file!");
    CapturedOutput output;
    cbSaveAs(nullptr, &viewer);
    // The replace question is answered yes, yet the GIF write fails and the old bytes stay.
    EXPECT_EQ(statusText(viewer), "Couldn't save the photo!");
    EXPECT_EQ(readFileBytes(dir.file("keep.gif")), "old");
    cbSaveAs(nullptr, &viewer);
    EXPECT_EQ(statusText(viewer), "Couldn't save the photo!");
    // The failed write does not create the absent folder.
    EXPECT_FALSE(fs::exists(dir.file("missing")));
}

namespace {

// A command that writes the shown picture: the name its chooser is answered with ("" when it
// asks for none), the file it writes and what it posts then.
struct WriteCase {
    const char* name;
    Fl_Callback* command;
    const char* chosen;
    const char* written;
    const char* message;
};

// Lets gtest print a parameter by its name rather than as raw bytes.
void PrintTo(const WriteCase& writeCase, std::ostream* out)
{
    *out << writeCase.name;
}

// The picture is read by a child process, which loads the module with the codecs; the viewer's
// own process has not loaded it yet.
class FirstWriteAfterStart : public ViewerWithPictures, public testing::WithParamInterface<WriteCase> {};
// The same base without parameters, for the case where the module cannot be loaded.
class WithoutTheCodecsModule : public ViewerWithPictures {};

} // namespace

TEST_P(FirstWriteAfterStart, LoadsTheCodecsOnDemandAndWrites)
{
    const WriteCase& c = GetParam();
    open("photo.png", makeGradient(40, 30, CV_8UC3));
    const cv::Mat edited = editPicture(viewer);
    // An empty chosen string gives no answers, as Save raises no chooser.
    const ChooserAnswers answers(*c.chosen ? std::vector<std::string>{dir.file(c.chosen)} : std::vector<std::string>{});
    // The module state is checked before and after, so the command itself is seen to load it.
    EXPECT_FALSE(Platform::onDemandModuleLoaded()) << "the program starts without the codecs";
    c.command(nullptr, &viewer);
    EXPECT_EQ(statusText(viewer), c.message);
    EXPECT_TRUE(sameImage(readBack(dir.file(c.written)), edited));
    EXPECT_TRUE(Platform::onDemandModuleLoaded());
}

// Test names are taken from name, so they must be valid identifiers; "SaveAs" is written without a
// space.
INSTANTIATE_TEST_SUITE_P(FileCommands, FirstWriteAfterStart,
                         testing::Values(WriteCase{"Save", cbSave, "", "photo.png", "Photo has been saved!"},
                                         WriteCase{"SaveAs", cbSaveAs, "copy.png", "copy.png",
                                                   "Image has been saved successfully!"}),
                         [](const testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.name); });

TEST_F(WithoutTheCodecsModule, SaveReportsItsFailureAndKeepsTheFile)
{
    open("photo.png", makeGradient(40, 30, CV_8UC3));
    const std::string stored = readFileBytes(dir.file("photo.png"));
    // Pointing the on-demand module at a path in an absent folder makes its load fail at the first
    // write.
    Platform::useOnDemandModuleAt(dir.file("gone/pmx_on_demand.so"));
    editPicture(viewer);
    cbSave(nullptr, &viewer);
    EXPECT_EQ(statusText(viewer), "Couldn't save the photo!");
    EXPECT_EQ(readFileBytes(dir.file("photo.png")), stored);
    // The failed attempt leaves the module unloaded.
    EXPECT_FALSE(Platform::onDemandModuleLoaded());
}

TEST(PropertiesCommand, ShowsTheCurrentFilesProperties)
{
    TempDir dir;
    writeImageFile(dir.file("photo.png"), makeGradient(40, 30, CV_8UC3));
    ViewerSession session;
    Xom_Image_Viewer& viewer = session.open(dir.file("photo.png"));
    cbProperties(nullptr, &viewer);
    // shellExecuteFile and shellExecuteVerb hold the last shell request in wide characters: the
    // current file with the properties verb.
    EXPECT_EQ(shellExecuteFile, toWideString(dir.file("photo.png")));
    EXPECT_EQ(shellExecuteVerb, L"properties");
}

TEST(OpenRecentCommand, OpensTheStoredFile)
{
    TempDir dir;
    const std::vector<std::string> files = makeImageFolder(dir, 2);
    ViewerSession session;
    Xom_Image_Viewer& viewer = session.open();
    // With recentPath still unset, the command fails and posts "Couldn't open!".
    cbOpenRecent(nullptr, &viewer);
    awaitPicture(viewer);
    EXPECT_EQ(statusText(viewer), "Couldn't open!");
    viewer.recentPath = files[1];
    cbOpenRecent(nullptr, &viewer);
    awaitPicture(viewer);
    EXPECT_EQ(statusText(viewer), "Opened!");
    EXPECT_EQ(viewer.picture()->path, files[1]);
    // Opening a recent file also lists its folder, here both pictures in makeImageFolder's order.
    EXPECT_EQ(viewer.folderFiles, files);
}

TEST(ReloadCommand, DropsTheEditsAndKeepsALockedRegion)
{
    TempDir dir;
    const std::string photo = dir.file("photo.png");
    const cv::Mat image = makeGradient(40, 30, CV_8UC3);
    writeImageFile(photo, image);
    ViewerSession session;
    Xom_Image_Viewer& viewer = session.open(photo);
    editPicture(viewer);
    // A region is set and locked so the test can see that a reload keeps it while dropping the
    // edit.
    viewer.picture()->roi = cv::Rect(5, 5, 10, 10);
    viewer.regionUnlocked = false;

    cbReload(nullptr, &viewer);
    awaitPicture(viewer);
    EXPECT_EQ(statusText(viewer), "Reloaded!");
    // Both the picture and the working image go back to the file's pixels.
    EXPECT_TRUE(sameImage(viewer.picture()->image, image));
    EXPECT_TRUE(sameImage(viewer.workingImage, image));
    EXPECT_EQ(viewer.picture()->roi, cv::Rect(5, 5, 10, 10));

    // With the file gone, the reload fails and the picture stays as last loaded.
    fs::remove(photo);
    cbReload(nullptr, &viewer);
    awaitPicture(viewer);
    EXPECT_EQ(statusText(viewer), "Couldn't reload!");
    EXPECT_TRUE(sameImage(viewer.picture()->image, image));
}

TEST(DeleteCommand, RemovesTheFileAfterAYesAndShowsTheNextOne)
{
    TempDir dir;
    const std::vector<std::string> files = makeImageFolder(dir, 3);
    ViewerSession session;
    // Starts on the middle of three files, so both the step to the next file and the wrap to the
    // first can be seen.
    Xom_Image_Viewer& viewer = session.open(files[1]);
    {
        // The question is answered no, so the file stays.
        const DialogAnswers no({}, false);
        cbDelete(nullptr, &viewer);
        awaitPicture(viewer);
        ASSERT_EQ(no.seen().size(), 1u);
        EXPECT_EQ(no.seen()[0].title, "Warning");
    }
    EXPECT_TRUE(fs::exists(files[1]));

    const DialogAnswers yes;
    cbDelete(nullptr, &viewer);
    awaitPicture(viewer);
    EXPECT_FALSE(fs::exists(files[1]));
    // The following file is shown, and the listing loses the deleted one.
    EXPECT_EQ(viewer.picture()->path, files[2]);
    EXPECT_EQ(viewer.folderFiles, (std::vector<std::string>{files[0], files[2]}));
    EXPECT_EQ(statusText(viewer), "Ready") << "a deletion posts nothing";

    // The last file of the folder is followed by the first.
    cbDelete(nullptr, &viewer);
    awaitPicture(viewer);
    EXPECT_EQ(viewer.picture()->path, files[0]);

    // The only file left: its picture stays on screen, but without a file.
    const cv::Mat shown = viewer.picture()->image;
    cbDelete(nullptr, &viewer);
    awaitPicture(viewer);
    EXPECT_FALSE(fs::exists(files[0]));
    EXPECT_TRUE(viewer.folderFiles.empty());
    // The same data pointer shows the buffer was kept in place, not reloaded.
    EXPECT_EQ(viewer.picture()->image.data, shown.data);
    EXPECT_EQ(viewer.picture()->path, "");
    EXPECT_EQ(titleOf(viewer), " [41 x 31px] - Pelmox Photo Viewer (1.5.2)");

    // Save, Make a Copy and a second Delete write nothing under the deleted name.
    const ChooserAnswers cancel({""});
    // With an empty path, Save has no file to write to.
    cbSave(nullptr, &viewer);
    cbMakeCopy(nullptr, &viewer);
    EXPECT_EQ(statusText(viewer), "Couldn't copy! The photo has no file.");
    cbDelete(nullptr, &viewer);
    awaitPicture(viewer);
    // Three yes answers for three deletions: the fourth Delete raised no question.
    EXPECT_EQ(yes.seen().size(), 3u);
    EXPECT_FALSE(fs::exists(files[0]));
}

TEST(DeleteCommand, AFileThatStaysIsReportedInAnErrorBox)
{
    TempDir dir;
    writeImageFile(dir.file("photo.png"), makeGradient(40, 30, CV_8UC3));
    ViewerSession session;
    Xom_Image_Viewer& viewer = session.open(dir.file("photo.png"));
    // A folder that is not empty cannot be removed, but opens for reading.
    fs::create_directories(dir.file("stays/inside"));
    viewer.picture()->path = dir.file("stays");

    // "Yes" to the question, then the error box is read and closed.
    std::vector<std::string> errors;
    setModalStandIn([&errors](Fl_Window& window) {
        if (auto* dialog = dynamic_cast<Xom_Dialog*>(&window)) {
            dialog->okButton->do_callback();
            return;
        }
        for (const Fl_Help_View* text : findAll<Fl_Help_View>(window))
            errors.push_back(text->value());
        window.do_callback();
    });
    cbDelete(nullptr, &viewer);
    awaitPicture(viewer);
    setModalStandIn({});
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("Couldn't delete!"), std::string::npos);
    EXPECT_TRUE(fs::exists(dir.file("stays/inside")));
    // The failed delete keeps the path shown.
    EXPECT_EQ(viewer.picture()->path, dir.file("stays"));
}

TEST(MakeACopyCommand, CopiesTheFileAsStoredUnderTheChosenName)
{
    TempDir dir;
    // The extension is uppercase, yet the chooser filter comes out lowercase.
    const std::string photo = dir.file("photo.PNG");
    writeImageFile(photo, makeGradient(40, 30, CV_8UC3));
    const std::string stored = readFileBytes(photo);
    fs::create_directory(dir.file("my.copies"));
    std::ofstream(dir.file("old.png")) << "old";
    ViewerSession session;
    Xom_Image_Viewer& viewer = session.open(photo);
    // The edit must not reach the copy; each written file should equal the stored bytes.
    editPicture(viewer);
    const struct {
        const char* name;
        std::string chosen;
        std::string written;
    } cases[] = {
        {"a name with an extension", dir.file("copy.png"), dir.file("copy.png")},
        {"no extension", dir.file("copy"), dir.file("copy.png")},
        {"a dotted folder", dir.file("my.copies/copy"), dir.file("my.copies/copy.png")},
        {"over another file", dir.file("old.png"), dir.file("old.png")},
    };
    const DialogAnswers replace;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ChooserAnswers answers({c.chosen});
        cbMakeCopy(nullptr, &viewer);
        ASSERT_EQ(answers.seen().size(), 1u);
        // The filter is built from the picture's own extension, so a copy keeps its format.
        EXPECT_EQ(answers.seen()[0].filter, "*.{png}");
        EXPECT_EQ(answers.seen()[0].title, "Save Image");
        EXPECT_EQ(answers.seen()[0].presetFile, photo);
        EXPECT_EQ(statusText(viewer), "Copied!");
        EXPECT_EQ(readFileBytes(c.written), stored) << "the file as stored, without the edit";
    }
}

TEST(MakeACopyCommand, RefusesTheFileItselfAndReportsAFailedCopy)
{
    TempDir dir;
    const std::string photo = dir.file("photo.jpg");
    writeImageFile(photo, makeGradient(40, 30, CV_8UC3));
    const std::string stored = readFileBytes(photo);
    ViewerSession session;
    Xom_Image_Viewer& viewer = session.open(photo);
    // Answers: the photo itself; the same file spelt with "/./" and no extension; a path in an
    // absent folder; a cancel. The second is refused as well, so the path is normalised and given
    // its extension before the comparison.
    const ChooserAnswers answers({photo, dir.path().string() + "/./photo", dir.file("missing/copy.jpg"), ""});
    for (const char* message :
         {"Couldn't copy the photo onto itself!", "Couldn't copy the photo onto itself!", "Couldn't copy the photo!"}) {
        cbMakeCopy(nullptr, &viewer);
        EXPECT_EQ(statusText(viewer), message);
        EXPECT_EQ(readFileBytes(photo), stored);
    }
    EXPECT_EQ(answers.seen()[0].filter, "*.{jpg}");
    cbMakeCopy(nullptr, &viewer);
    EXPECT_EQ(statusText(viewer), "Couldn't copy the photo!") << "a cancelled dialog says nothing";
    // Only photo.jpg remains: none of the attempts wrote a file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

namespace {

class ReplacingCommands : public ViewerWithPictures {};

} // namespace

TEST_F(ReplacingCommands, AskBeforeWritingOverAFileAndNoWritesNothing)
{
    open("photo.png", makeGradient(40, 30, CV_8UC3));
    const std::string stored = readFileBytes(dir.file("photo.png"));
    const cv::Mat edited = editPicture(viewer);
    const struct {
        const char* name;
        Fl_Callback* command;
        const char* chosen;
        bool replace;       // the answer to the question
        const char* message;  // "" when the command posts nothing
    } cases[] = {
        {"Save As, No", cbSaveAs, "old.png", false, ""},
        {"Save As without extension, No", cbSaveAs, "old", false, ""},
        {"Save As, Yes", cbSaveAs, "old.png", true, "Image has been saved successfully!"},
        {"Make a Copy, No", cbMakeCopy, "old.png", false, ""},
        {"Make a Copy without extension, No", cbMakeCopy, "old", false, ""},
        {"Make a Copy, Yes", cbMakeCopy, "old.png", true, "Copied!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // old.png is rewritten each round because the Yes cases overwrite it.
        std::ofstream(dir.file("old.png")) << "old";
        // Posting "before" first lets the check tell a command that posted nothing from one that
        // did.
        viewer.statusBar->showMessage("before", 100);
        const ChooserAnswers chooser({dir.file(c.chosen)});
        const DialogAnswers question({}, c.replace);
        c.command(nullptr, &viewer);
        // A name without an extension still asks, since ".png" is added before the existence
        // check.
        ASSERT_EQ(question.seen().size(), 1u);
        EXPECT_EQ(question.seen()[0].title, "Warning");
        EXPECT_EQ(statusText(viewer), *c.message ? c.message : "before");
        if (!c.replace)
            EXPECT_EQ(readFileBytes(dir.file("old.png")), "old");
        else if (c.command == cbSaveAs)
            EXPECT_TRUE(sameImage(readBack(dir.file("old.png")), edited));
        else
            EXPECT_EQ(readFileBytes(dir.file("old.png")), stored);
    }

    // A name no file has yet is written without a question.
    const DialogAnswers question({}, false);
    // The question would be answered no, so a write of a fresh name proves no question was raised;
    // the empty seen list confirms it.
    for (Fl_Callback* command : {cbSaveAs, cbMakeCopy}) {
        const std::string fresh = dir.file(command == cbSaveAs ? "fresh.png" : "fresh copy.png");
        const ChooserAnswers chooser({fresh});
        command(nullptr, &viewer);
        EXPECT_TRUE(fs::exists(fresh));
    }
    EXPECT_TRUE(question.seen().empty());
}

namespace {

// Steps with the command and waits for the picture: the file then shown.
std::string stepWith(Fl_Callback* step, Xom_Image_Viewer& viewer)
{
    step(nullptr, &viewer);
    awaitPicture(viewer);
    return viewer.picture()->path;
}

} // namespace

TEST(WrittenFiles, ANewFileInTheShownFolderIsReachedByTheStepsInTheListingsOrder)
{
    TempDir dir;
    for (const char* name : {"a.png", "c.png", "f.png"})
        writeImageFile(dir.file(name), makeGradient(40, 30, CV_8UC3));
    // d.png sits in the listing but cannot be read.
    std::ofstream(dir.file("d.png")) << "no picture";
    ViewerSession session;
    Xom_Image_Viewer& viewer = session.open(dir.file("c.png"));
    // A step onto a file that can't be read leaves the place there: the next step goes past it.
    EXPECT_EQ(stepWith(cbNext, viewer), dir.file("c.png"));
    const std::string title = titleOf(viewer);

    {
        const ChooserAnswers chooser({dir.file("b.png")});
        // Save As adds b.png and Make a Copy adds e.png to the folder while c.png stays shown.
        cbSaveAs(nullptr, &viewer);
    }
    {
        // Spelt otherwise than the listing spells the folder.
        const ChooserAnswers chooser({dir.path().string() + "/./e"});
        cbMakeCopy(nullptr, &viewer);
    }
    ASSERT_TRUE(fs::exists(dir.file("b.png")));
    ASSERT_TRUE(fs::exists(dir.file("e.png")));
    EXPECT_EQ(viewer.picture()->path, dir.file("c.png"));
    EXPECT_EQ(titleOf(viewer), title);

    // Traced: the failed step left the place at d, so Next goes to e and f, wraps to a, then
    // reaches b and c, with the new files in listing order.
    for (const char* name : {"e.png", "f.png", "a.png", "b.png", "c.png"})
        EXPECT_EQ(stepWith(cbNext, viewer), dir.file(name));
    // Previous from c goes to b and a, wraps to f, then reaches e.
    for (const char* name : {"b.png", "a.png", "f.png", "e.png"})
        EXPECT_EQ(stepWith(cbPrevious, viewer), dir.file(name));
}
