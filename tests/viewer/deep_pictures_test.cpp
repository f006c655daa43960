/*
 * Checks that the viewer keeps a 16-bit file's own samples beside the 8-bit picture it shows. It
 * must write those samples whenever nothing has changed the picture's content and the target
 * format holds them. Save, the quick counterclockwise turn, the vertical flip and Save As are
 * driven by key presses, menu picks and command callbacks on pictures made by deepPicture. After
 * an edit such as invert, or when the target is a JPEG, writing must wait for a Yes to a warning.
 * Scripted DialogAnswers and ChooserAnswers supply the answers, and their seen() lists show which
 * questions were asked, in order and across calls.
 */
#include "support/chooser_answers.h"
#include "support/dialog_answers.h"
#include "support/viewer_pictures.h"
#include "support/widget_events.h"

#include "toolkit/image_box.h"
#include "viewer/commands.h"
#include "viewer/panels.h"

#include <FL/Fl_Menu_Bar.H>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace Pmx;
using namespace PmxTest;

namespace {

// A 16-bit picture whose samples span 1311 to 3277 only, as a camera's raw data does: shown
// stretched, it looks nothing like its 8-bit truncation.
cv::Mat deepPicture(int width, int height, int type)
{
    cv::Mat picture;
    // The scale is (3277 - 1311) / 65535 and the offset 1311, so a sample of 0 becomes 1311 and
    // one of 65535 becomes 3277.
    makeGradient(width, height, type).convertTo(picture, type, (3277.0 - 1311.0) / 65535.0, 1311.0);
    return picture;
}

struct DeepKind {
    std::string name;
    int type;
};

// One 16-bit kind for each of PNG, TIFF and PGM, colour or grey as the name says.
const std::vector<DeepKind> deepKinds = {
    {"colour.png", CV_16UC3},
    {"colour.tiff", CV_16UC3},
    {"grey.pgm", CV_16UC1},
};

cv::Mat readBack(const std::string& path)
{
    // IMREAD_UNCHANGED keeps the 16-bit depth and the channel count, so what was written can be
    // compared sample for sample with the stored data.
    return cv::imread(path, cv::IMREAD_UNCHANGED);
}

cv::Mat rotated(const cv::Mat& image, cv::RotateFlags turn)
{
    cv::Mat result;
    cv::rotate(image, result, turn);
    return result;
}

std::string statusText(const Xom_Image_Viewer& viewer)
{
    return viewer.statusBar->message->text;
}

void pick(Xom_Image_Viewer& viewer, const char* path)
{
    // The path must match the menu's labels exactly, spaces and tabs included; ASSERT_NE here ends
    // only this helper, not the calling test.
    const Fl_Menu_Item* item = viewer.menuBar->find_item(path);
    ASSERT_NE(item, nullptr) << path;
    viewer.menuBar->picked(item);
}

void save(Xom_Image_Viewer& viewer)
{
    pressKey(viewer, 's', FL_CTRL);
}

void turnCounterClockwise(Xom_Image_Viewer& viewer)
{
    pressKey(viewer, ',', FL_CTRL);
}

} // namespace

using DeepPictures = ViewerWithPictures;

TEST_F(DeepPictures, SaveAndTheQuickTurnsWriteTheFilesOwnDataTurned)
{
    for (const DeepKind& kind : deepKinds) {
        SCOPED_TRACE(kind.name);
        const std::string file = dir.file(kind.name);
        const cv::Mat stored = deepPicture(48, 32, kind.type);
        open(kind.name, stored);
        const cv::Mat picture = shown();
        // The picture is shown at 8 bits though the file holds 16; the saves below must still
        // write the 16-bit samples.
        ASSERT_EQ(picture.depth(), CV_8U);
        const DialogAnswers answers;

        save(viewer);
        EXPECT_EQ(statusText(viewer), "Photo has been saved!");
        EXPECT_TRUE(sameImage(readBack(file), stored));

        turnCounterClockwise(viewer);
        EXPECT_EQ(statusText(viewer), "Rotated counterclockwise...");
        // The quick turn writes the file itself, with no Save, turning the stored data and the
        // shown picture alike.
        EXPECT_TRUE(sameImage(readBack(file), rotated(stored, cv::ROTATE_90_COUNTERCLOCKWISE)));
        EXPECT_TRUE(sameImage(shown(), rotated(picture, cv::ROTATE_90_COUNTERCLOCKWISE)));

        // A flip turns the data with the picture: Save writes both turns.
        pick(viewer, " Edit /\t Flip\t\t\t/   Vertical\t\t\t");
        save(viewer);
        cv::Mat expected;
        // flipCode 1 mirrors left to right, the result expected from the Vertical menu item,
        // applied after the earlier turn.
        cv::flip(rotated(stored, cv::ROTATE_90_COUNTERCLOCKWISE), expected, 1);
        EXPECT_TRUE(sameImage(readBack(file), expected));
        EXPECT_TRUE(answers.seen().empty()) << "nothing to ask: nothing is lost";
    }
}

TEST_F(DeepPictures, AnEditedPictureGoesOverTheDeeperFileOnlyAfterAYes)
{
    for (const DeepKind& kind : deepKinds) {
        SCOPED_TRACE(kind.name);
        const std::string file = dir.file(kind.name);
        open(kind.name, deepPicture(48, 32, kind.type));
        const std::string bytes = readFileBytes(file);
        pressKey(viewer, 'i', FL_ALT);
        const cv::Mat inverted = shown();
        {
            const DialogAnswers no({}, false);
            save(viewer);
            turnCounterClockwise(viewer);
            // Save and the quick turn each ask the same question; after No the file keeps its
            // bytes.
            ASSERT_EQ(no.seen().size(), 2u);
            for (const SeenDialog& question : no.seen()) {
                EXPECT_EQ(question.title, "Warning");
                EXPECT_EQ(question.text, kind.name + " holds 16 bits per channel, the picture only 8: writing it over "
                                                     "the file loses the file's 16-bit data. Write it anyway?");
            }
            EXPECT_EQ(readFileBytes(file), bytes);
            EXPECT_TRUE(sameImage(shown(), inverted)) << "a No leaves the picture unturned";
        }
        const DialogAnswers yes;
        save(viewer);
        EXPECT_EQ(yes.seen().size(), 1u);
        EXPECT_EQ(statusText(viewer), "Photo has been saved!");
        EXPECT_TRUE(sameImage(readBack(file), inverted));
        turnCounterClockwise(viewer);
        EXPECT_EQ(yes.seen().size(), 1u) << "the file holds 8 bits now";
        EXPECT_TRUE(sameImage(readBack(file), rotated(inverted, cv::ROTATE_90_COUNTERCLOCKWISE)));
    }
}

TEST_F(DeepPictures, TheDataFollowsThePictureItWasReadFor)
{
    const cv::Mat first = deepPicture(40, 30, CV_16UC3);
    const cv::Mat second = deepPicture(24, 36, CV_16UC1);
    open("a.png", first);
    writeImageFile(dir.file("b.tiff"), second);
    // The folder list holds a.png and b.tiff, and Left moves from a.png to b.tiff, as the
    // assertion below confirms.
    viewer.listFolderImages(dir.file("a.png"));
    const std::string firstBytes = readFileBytes(dir.file("a.png"));
    // Any question would be answered No; the checks further down show that no question is asked in
    // this test.
    const DialogAnswers answers({}, false);

    // The next file brings its own data.
    pressKey(viewer, FL_Left);
    awaitPicture(viewer);
    ASSERT_EQ(viewer.picture()->path, dir.file("b.tiff"));
    save(viewer);
    EXPECT_TRUE(sameImage(readBack(dir.file("b.tiff")), second));

    // Reload reads it again after an edit.
    pressKey(viewer, 'i', FL_ALT);
    // Ctrl+R reads the file again, bringing its 16-bit data back after the invert.
    pressKey(viewer, 'r', FL_CTRL);
    awaitPicture(viewer);
    save(viewer);
    EXPECT_TRUE(sameImage(readBack(dir.file("b.tiff")), second));

    // A preview of the adjustments that is cancelled changes nothing.
    cbAdjustBrightness(40, &viewer);
    cbAdjustCancel(nullptr, &viewer);
    // The turn must write the 16-bit data turned, which shows the cancelled preview did not drop
    // it.
    turnCounterClockwise(viewer);
    EXPECT_TRUE(sameImage(readBack(dir.file("b.tiff")), rotated(second, cv::ROTATE_90_COUNTERCLOCKWISE)));

    // Nor does the original shown under the middle button, which a command puts away first.
    const cv::Point centre(viewer.imageBox->x() + viewer.imageBox->w() / 2, viewer.imageBox->y() + viewer.imageBox->h() / 2);
    // The middle button pressed at the centre shows the original; Save while it is held must still
    // write the turned 16-bit data.
    ASSERT_EQ(viewer.onMiddleMouseDown(centre.x, centre.y), 1);
    save(viewer);
    viewer.onMiddleMouseUp();
    EXPECT_TRUE(sameImage(readBack(dir.file("b.tiff")), rotated(second, cv::ROTATE_90_COUNTERCLOCKWISE)));
    EXPECT_TRUE(answers.seen().empty());

    // A picture of no file has no data behind it: Save asks for a name.
    viewer.showPictureWithoutFile(cv::Mat(10, 10, CV_8UC3, cv::Scalar::all(7)));
    // An empty chooser answer cancels, which the viewer reports as failing to open the file.
    const ChooserAnswers cancel({""});
    save(viewer);
    EXPECT_EQ(statusText(viewer), "Couldn't open the file!");
    EXPECT_TRUE(answers.seen().empty());
    // a.png, the other file in the folder, must not be written in place of the picture that has no
    // file.
    EXPECT_EQ(readFileBytes(dir.file("a.png")), firstBytes);
}

TEST_F(DeepPictures, AFileNamedForAnEightBitFormatIsWrittenOverOnlyAfterAYes)
{
    // A 16-bit PNG named as a JPEG reads by its content; a JPEG holds no 16-bit data.
    const std::string file = dir.file("png.jpg");
    writeImageFile(dir.file("png.png"), deepPicture(48, 32, CV_16UC3));
    // Renamed after writing, so the file holds PNG content under a .jpg name.
    std::filesystem::rename(dir.file("png.png"), file);
    ASSERT_TRUE(loadAndWait(viewer, file));
    const std::string bytes = readFileBytes(file);
    {
        const DialogAnswers no({}, false);
        save(viewer);
        ASSERT_EQ(no.seen().size(), 1u);
        EXPECT_EQ(readFileBytes(file), bytes);
    }
    const DialogAnswers yes;
    save(viewer);
    EXPECT_EQ(statusText(viewer), "Photo has been saved!");
    EXPECT_EQ(readBack(file).depth(), CV_8U);
}

namespace {

// What became of the picture before it is saved under a new name.
enum class Handling { Read, Flipped, Edited };

const char* handlingName(Handling handling)
{
    switch (handling) {
    case Handling::Read: return "read";
    case Handling::Flipped: return "flipped";
    default: return "edited";
    }
}

// Does to the shown picture, read from `stored`, what `handling` names, and gives the data
// behind it then: `stored` as read, flipped as the picture is, or none once an edit (an
// invert) has made the 8-bit picture the only one.
cv::Mat handle(Xom_Image_Viewer& viewer, Handling handling, const cv::Mat& stored)
{
    if (handling == Handling::Edited) {
        pressKey(viewer, 'i', FL_ALT);
        return cv::Mat();
    }
    if (handling == Handling::Read)
        return stored;
    // The same menu item as the earlier test; flipCode 1 below mirrors the stored data to match
    // it.
    pick(viewer, " Edit /\t Flip\t\t\t/   Vertical\t\t\t");
    cv::Mat flipped;
    cv::flip(stored, flipped, 1);
    return flipped;
}

} // namespace

TEST_F(DeepPictures, SaveAsWritesTheFilesOwnDataWhereTheFormatHoldsItElseAsksBeforeEightBits)
{
    const struct {
        const char* name;
        cv::Mat stored;
    } sources[] = {
        {"eight.png", makeGradient(48, 32, CV_8UC3)},
        {"colour.png", deepPicture(48, 32, CV_16UC3)},
        {"grey.tif", deepPicture(48, 32, CV_16UC1)},
    };
    for (const auto& source : sources) {
        // The 8-bit source never asks, whatever the handling or the target.
        const bool deep = source.stored.depth() == CV_16U;
        // The portable format that matches the channel count: PGM for grey, PPM for colour.
        const std::string portable = source.stored.channels() == 1 ? "pgm" : "ppm";
        for (const Handling handling : {Handling::Read, Handling::Flipped, Handling::Edited}) {
            open(source.name, source.stored);
            const cv::Mat data = handle(viewer, handling, source.stored);
            const cv::Mat picture = shown();
            for (const std::string& extension : {std::string("png"), std::string("tif"), portable, std::string("jpg")}) {
                const std::string name = std::string(handlingName(handling)) + " " + source.name + "." + extension;
                SCOPED_TRACE(name);
                const std::string target = dir.file(name);
                // The 16 bits survive only where data is left and the target is not JPEG; a
                // flipped colour.png saved as .jpg asks with the JPEG wording, while an edited one
                // asks with the edited wording for every extension.
                const bool keepsData = deep && !data.empty() && extension != "jpg";
                std::string question;
                if (deep && !keepsData)
                    question = std::string(source.name) + " holds 16 bits per channel, " +
                               (data.empty() ? "the edited picture only 8" : "more than a .jpg file can") + ": writing " +
                               name + " loses the file's 16-bit data. Write it anyway?";
                if (!question.empty()) {
                    // The No pass runs only where a question is due, and checks its exact wording.
                    const DialogAnswers no({}, false);
                    const ChooserAnswers chooser({target});
                    cbSaveAs(nullptr, &viewer);
                    ASSERT_EQ(no.seen().size(), 1u);
                    EXPECT_EQ(no.seen()[0].title, "Warning");
                    EXPECT_EQ(no.seen()[0].text, question);
                    EXPECT_FALSE(std::filesystem::exists(target)) << "a No writes nothing";
                }
                const DialogAnswers yes;
                const ChooserAnswers chooser({target});
                cbSaveAs(nullptr, &viewer);
                EXPECT_EQ(yes.seen().size(), question.empty() ? 0u : 1u);
                EXPECT_EQ(statusText(viewer), "Image has been saved successfully!");
                const cv::Mat written = readBack(target);
                if (keepsData)
                    EXPECT_TRUE(sameImage(written, data)) << "the file's own data, at its own depth";
                else if (extension != "jpg")
                    EXPECT_TRUE(sameImage(written, picture)) << "the picture shown, at 8 bits";
                else {
                    ASSERT_EQ(written.type(), picture.type());
                    // JPEG is lossy, so once the type matches, only a mean difference below 3 is
                    // required.
                    EXPECT_LT(meanDifference(written, picture), 3.0);
                }
            }
            // Save As writes other files only; the picture keeps the path it was opened from.
            EXPECT_EQ(viewer.picture()->path, dir.file(source.name));
        }
    }
}

TEST_F(DeepPictures, SaveAsOverAFileAsksToReplaceItBeforeTheLossAndOntoItsOwnSavesAsSaveDoes)
{
    const std::string file = dir.file("colour.png");
    const cv::Mat stored = deepPicture(48, 32, CV_16UC3);
    open("colour.png", stored);
    std::ofstream(dir.file("old.jpg")) << "old";
    {
        const DialogAnswers no({}, false);
        const ChooserAnswers chooser({dir.file("old.jpg")});
        cbSaveAs(nullptr, &viewer);
        ASSERT_EQ(no.seen().size(), 1u);
        EXPECT_EQ(no.seen()[0].text, "The file already exists. Do you want to replace it?");
        EXPECT_EQ(readFileBytes(dir.file("old.jpg")), "old");
    }
    const DialogAnswers yes;
    // The chooser gives out its answers one call at a time: old.jpg to this Save As, then
    // colour.png to each of the next two.
    const ChooserAnswers choosers({dir.file("old.jpg"), file, file});
    cbSaveAs(nullptr, &viewer);
    ASSERT_EQ(yes.seen().size(), 2u) << "whether to replace it, then whether to lose the bits";
    EXPECT_EQ(yes.seen()[0].text, "The file already exists. Do you want to replace it?");
    EXPECT_NE(yes.seen()[1].text.find("more than a .jpg file can"), std::string::npos);
    EXPECT_EQ(readBack(dir.file("old.jpg")).depth(), CV_8U);

    cbSaveAs(nullptr, &viewer);
    // Saving onto its own file with the data intact behaves as a plain Save: only the replace
    // question is asked, three questions in all.
    ASSERT_EQ(yes.seen().size(), 3u) << "only whether to replace it";
    EXPECT_EQ(statusText(viewer), "Image has been saved successfully!");
    EXPECT_TRUE(sameImage(readBack(file), stored));

    pressKey(viewer, 'i', FL_ALT);
    cbSaveAs(nullptr, &viewer);
    // After the invert both questions come again, replace and then loss, five in all.
    ASSERT_EQ(yes.seen().size(), 5u);
    EXPECT_NE(yes.seen()[4].text.find("writing it over the file loses the file's 16-bit data"), std::string::npos);
    EXPECT_TRUE(sameImage(readBack(file), shown()));
}
