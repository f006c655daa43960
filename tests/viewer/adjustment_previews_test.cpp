// First: fl_draw.H brings in the X11 headers, which define None as a macro.
#include <gtest/gtest.h>

#include "support/dialog_answers.h"
#include "support/event_loop.h"
#include "support/fixtures.h"
#include "support/panel_previews.h"
#include "support/viewer_session.h"
#include "support/widget_events.h"

#include "processing/image_utils.h"
#include "toolkit/image_box.h"
#include "toolkit/inputs.h"
#include "toolkit/outer_loop.h"
#include "viewer/commands.h"
#include "viewer/panels.h"

#include <FL/Fl.H>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using namespace Pmx;
using namespace PmxTest;
using Clock = std::chrono::steady_clock;

namespace {

using Setting = std::function<void(vbqImageProcessing&)>;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A photo larger than the window draws it, with the panel shown beside it.
using AdjustmentPreviews = PanelPreviews;

} // namespace

// The change returns at once; while its preview is made, the window takes a key (Ctrl+A hides
// the panel), draws, and says on the status row that a preview is being made.
TEST_F(AdjustmentPreviews, APreviewLeavesTheWindowAnsweringKeysAndDrawing)
{
    open(2400, 1600);
    // A large window: the preview takes long enough to be seen being made.
    viewer->resize(0, 0, 1800, 1000);
    type("Smoothness", 100);
    awaitPreview(*viewer);
    const cv::Mat before = drawnPicture(*viewer);
    const Clock::time_point typed = Clock::now();
    type("Details", 100);
    EXPECT_LT(secondsSince(typed), 1.0) << "the change returns before its preview is made";
    EXPECT_EQ(std::string(slider("Details").input->value()), "100");
    EXPECT_EQ(slider("Details").slider->value(), 100);
    settle();
    ASSERT_TRUE(viewer->previews.pending());

    // As after a click on the picture: the slider's input would take Ctrl+A for itself.
    Fl::focus(viewer->imageBox);
    pressKey(*viewer, 'a', FL_CTRL);
    EXPECT_FALSE(viewer->rightBar->visible());
    bool drawn = false;
    viewer->afterFirstFrame = [&drawn] { drawn = true; };
    viewer->redraw();
    const Clock::time_point turning = Clock::now();
    settle();
    // A turn takes tens of milliseconds here; the sanitizers' drawing of this large window
    // beside a child adjusting on the other cores, on a machine running two suites, up to 2 s.
    EXPECT_LT(secondsSince(turning), 3.0);
    EXPECT_TRUE(drawn);
    EXPECT_TRUE(viewer->previews.pending()) << "all of this while the preview was being made";

    pumpUntil([&] { return status() == "Previewing adjustments..." || !viewer->previews.pending(); });
    EXPECT_EQ(status(), "Previewing adjustments...");
    awaitPreview(*viewer);
    EXPECT_NE(status(), "Previewing adjustments...");
    EXPECT_GT(meanDifference(drawnPicture(*viewer), before), 1.0);
}

// Each value's Enter comes with a turn of the loop between, as a person's keys do; the first
// value's picture is still being made when the third comes. What is drawn on the way is the
// third's stand-in at most, and it ends as the third's exact picture.
TEST_F(AdjustmentPreviews, ThreeValuesGivenQuicklyEndInTheThirdsExactPicture)
{
    open(2400, 1600);
    const cv::Mat before = drawnPicture(*viewer);
    std::vector<cv::Mat> seen;
    const auto look = [&] {
        settle();
        const cv::Mat now = drawnPicture(*viewer);
        if (meanDifference(now, seen.empty() ? before : seen.back()) > 0.0)
            seen.push_back(now);
    };
    for (const int value : {20, 60, 100}) {
        type("Details", value);
        look();
    }
    while (viewer->previews.pending())
        look();
    look();
    ASSERT_LE(seen.size(), 2u) << "the third's stand-in and its exact picture at most";
    EXPECT_EQ(viewer->processing.detailSigma, 100);
    const cv::Mat third = asDrawn(*viewer, processedWith(photo, [](vbqImageProcessing& e) { e.detailSigma = 100; }));
    EXPECT_TRUE(sameImage(seen.back(), third));
    const cv::Mat first = asDrawn(*viewer, processedWith(photo, [](vbqImageProcessing& e) { e.detailSigma = 20; }));
    for (const cv::Mat& drawn : seen)
        EXPECT_LT(meanDifference(drawn, third), meanDifference(drawn, first));
}

// A part of the picture repainted alone (uncovered by a menu or a window) while the preview
// for all of it waits its turn still brings the preview of all that shows.
TEST_F(AdjustmentPreviews, APartRepaintedAloneStillBringsThePreviewOfAllThatShows)
{
    open(2400, 1600);
    type("Details", 100);
    awaitPreview(*viewer);
    const cv::Mat wanted = drawnPicture(*viewer);
    press("Reset");
    awaitPreview(*viewer);

    // A slow preview keeps the worker busy while Details' waits behind it.
    type("Smoothness", 100);
    Fl::flush();
    type("Smoothness", 0);
    type("Details", 100);
    Fl::flush();
    Xom_Box& picture = *viewer->picture();
    picture.damage(FL_DAMAGE_ALL, picture.x(), picture.y(), picture.w() / 4, picture.h() / 4);
    Fl::flush();
    awaitPreview(*viewer);
    EXPECT_EQ(meanDifference(drawnPicture(*viewer), wanted), 0.0);
}

// Fitted, zoomed in and scrolled, the picture ends as the exact result drawn: after the tone
// and colour steps and after each filter.
TEST_F(AdjustmentPreviews, ThePictureEndsAsTheExactResultDrawnFittedZoomedAndScrolled)
{
    open(1800, 1200);
    const Setting setting = [](vbqImageProcessing& e) {
        e.brightness = 20, e.contrast = 30, e.saturation = 40, e.gamma = -20, e.sepia = 30, e.clipLevel = 5;
    };
    type("Brightness", 20);
    type("Offset", 30);
    type("Saturation", 40);
    type("Gamma", -20);
    type("Sepia", 30);
    type("Posterize", 5);
    awaitPreview(*viewer);
    const cv::Mat adjusted = processedWith(photo, setting);
    EXPECT_TRUE(sameImage(viewer->picture()->getImage(), adjusted));
    EXPECT_TRUE(sameImage(drawnPicture(*viewer), asDrawn(*viewer, adjusted)));

    // The original shown with the middle button, until it is let go.
    const Xom_Box& shown = *viewer->picture();
    ASSERT_EQ(viewer->onMiddleMouseDown(shown.x() + shown.w() / 2, shown.y() + shown.h() / 2), 1);
    Fl::flush();
    EXPECT_TRUE(sameImage(drawnPicture(*viewer), asDrawn(*viewer, photo)));
    viewer->onMiddleMouseUp();
    Fl::flush();
    EXPECT_TRUE(sameImage(drawnPicture(*viewer), asDrawn(*viewer, adjusted)));

    // Zoomed past the picture's own size, then scrolled.
    for (int i = 0; i < 20; ++i)
        viewer->imageBox->zoom(viewer->imageBox->zoomInFactor);
    viewer->imageBox->refresh();
    awaitPreview(*viewer);
    EXPECT_TRUE(sameImage(drawnPicture(*viewer), asDrawn(*viewer, adjusted)));
    Xom_Box& picture = *viewer->picture();
    picture.position(picture.x() + 300, picture.y() - 200);
    viewer->imageBox->refresh();
    awaitPreview(*viewer);
    EXPECT_TRUE(sameImage(drawnPicture(*viewer), asDrawn(*viewer, adjusted)));

    // Fitted again: the picture drawn at about a third of its size.
    viewer->imageBox->zoomFactor = 1.0;
    viewer->imageBox->fit(picture.regionSize());
    const struct {
        const char* label;
        int value;
        Setting setting;
    } cases[] = {
        {"Blur", 31, [](vbqImageProcessing& e) { e.smoothingType = 1, e.smoothingSize = 31; }},
        {"Sharpness", 12, [](vbqImageProcessing& e) { e.sharpenSigma = 12; }},
        {"Details", 20, [](vbqImageProcessing& e) { e.detailSigma = 20; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        press("Reset");
        type(c.label, c.value);
        awaitPreview(*viewer);
        const cv::Mat full = processedWith(photo, c.setting);
        EXPECT_TRUE(sameImage(viewer->picture()->getImage(), full));
        EXPECT_TRUE(sameImage(drawnPicture(*viewer), asDrawn(*viewer, full)));
        EXPECT_GT(meanDifference(asDrawn(*viewer, photo), asDrawn(*viewer, full)), 1.0) << "the filter shows";
    }
}

// Update and Apply take the exact picture, made once, while the window goes on; a command
// given before it is in waits for it and then works on it.
TEST_F(AdjustmentPreviews, UpdateAndApplyTakeTheExactPictureWhileCommandsWaitForIt)
{
    open(2400, 1600);
    const Setting setting = [](vbqImageProcessing& e) {
        e.smoothingType = 1, e.smoothingSize = 9, e.detailSigma = 40, e.brightness = 20;
    };
    type("Blur", 9);
    type("Details", 40);
    type("Brightness", 20);
    awaitPreview(*viewer);
    const cv::Mat adjusted = processedWith(photo, setting);
    const cv::Mat exact = viewer->picture()->image;
    EXPECT_TRUE(sameImage(exact, adjusted));

    press("Update");
    EXPECT_EQ(status(), "Updated with adjustments!");
    EXPECT_EQ(viewer->picture()->image.data, exact.data) << "not made again";
    EXPECT_TRUE(sameImage(viewer->workingImage, photo));

    // Applied while its exact picture is still being made.
    type("Details", 41);
    type("Details", 40);
    settle();
    const Clock::time_point pressed = Clock::now();
    press("Apply");
    cbInvert(nullptr, viewer);
    EXPECT_LT(secondsSince(pressed), 1.0);
    EXPECT_TRUE(sameImage(viewer->workingImage, photo)) << "nothing is inverted before the picture is in";
    while (viewer->road.pending()) {
        ASSERT_EQ(status().rfind("Applying the adjustments when the adjusted picture is made", 0), 0u) << status();
        OuterLoop::turn(0.05);
    }
    awaitPreview(*viewer);
    EXPECT_TRUE(sameImage(viewer->workingImage, invertColours(adjusted)));
    EXPECT_TRUE(sameImage(viewer->picture()->getImage(), invertColours(adjusted)));
}

// Given right after the change, before its exact picture is in, each command waits for it and
// works on it: the file, the turned file and the inverted picture hold the engine's result.
TEST_F(AdjustmentPreviews, CommandsGivenUnderAPreviewWorkOnItsExactPicture)
{
    const struct {
        const char* name;
        int key;
        int state;
        std::function<cv::Mat(const cv::Mat&)> expected;
        bool written;
    } cases[] = {
        {"Save", 's', FL_CTRL, [](const cv::Mat& m) { return m; }, true},
        {"Turn", ',', FL_CTRL,
         [](const cv::Mat& m) {
             cv::Mat turned;
             cv::rotate(m, turned, cv::ROTATE_90_COUNTERCLOCKWISE);
             return turned;
         },
         true},
        {"Invert", 'i', FL_ALT, [](const cv::Mat& m) { return invertColours(m); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        open(1200, 800);
        type("Brightness", 60);
        Fl::focus(viewer->imageBox);
        pressKey(*viewer, c.key, c.state);
        awaitPreview(*viewer);
        const cv::Mat expected = c.expected(processedWith(photo, [](vbqImageProcessing& e) { e.brightness = 60; }));
        EXPECT_TRUE(sameImage(viewer->picture()->getImage(), expected));
        EXPECT_TRUE(sameImage(cv::imread(file, cv::IMREAD_UNCHANGED), c.written ? expected : photo));
        session.close();
    }
}

// An adjusted picture has 8 bits per channel: over a deeper file it goes only after a Yes.
TEST_F(AdjustmentPreviews, ADeepFileAsksBeforeItsAdjustedPictureIsSavedOverIt)
{
    cv::Mat deep;
    makePhotoLike(600, 400).convertTo(deep, CV_16UC3, 257.0);
    writeImageFile(file, deep);
    const std::string stored = readFileBytes(file);
    viewer = &session.open(file);
    pressKey(*viewer, 'a', FL_CTRL);
    type("Brightness", 60);
    const DialogAnswers no({}, false);
    pressKey(*viewer, 's', FL_CTRL);
    awaitPreview(*viewer);
    ASSERT_EQ(no.seen().size(), 1u);
    EXPECT_NE(no.seen()[0].text.find("16 bits"), std::string::npos) << no.seen()[0].text;
    EXPECT_EQ(readFileBytes(file), stored);
}

// Smoothness on a picture drawn at a third of its size: the stand-in, the filter run on the
// picture as drawn, looks otherwise than the result; the exact picture takes its place.
TEST_F(AdjustmentPreviews, TheExactPictureTakesTheStandInsPlace)
{
    open(2400, 1600);
    const cv::Mat before = drawnPicture(*viewer);
    type("Smoothness", 50);
    cv::Mat standIn;
    while (standIn.empty() && viewer->previews.pending()) {
        OuterLoop::turn(0.01);
        const cv::Mat drawn = drawnPicture(*viewer);
        if (viewer->previews.pending() && meanDifference(drawn, before) > 0.0)
            standIn = drawn;
    }
    awaitPreview(*viewer);
    const cv::Mat exact = processedWith(photo, [](vbqImageProcessing& e) { e.smoothnessSigma = 50; });
    EXPECT_TRUE(sameImage(viewer->picture()->getImage(), exact));
    EXPECT_TRUE(sameImage(drawnPicture(*viewer), asDrawn(*viewer, exact)));
    ASSERT_FALSE(standIn.empty()) << "a stand-in was drawn first";
    EXPECT_GT(meanDifference(standIn, asDrawn(*viewer, exact)), 0.0);
}

// The read-out under a still mouse follows the picture to its exact adjusted values.
TEST_F(AdjustmentPreviews, TheReadOutReadsTheAdjustedPicture)
{
    photo = cv::Mat(600, 800, CV_8UC3, cv::Scalar(85, 78, 105));
    writeImageFile(file, photo);
    viewer = &session.open(file);
    pressKey(*viewer, 'a', FL_CTRL);
    const Xom_Box& picture = *viewer->picture();
    viewer->onMouseMove(picture.x() + picture.w() / 2, picture.y() + picture.h() / 2);
    ASSERT_NE(viewer->infoBox->text.find(pixelInfoText(photo, 0, 0)), std::string::npos);
    type("Brightness", 60);
    awaitPreview(*viewer);
    settle();
    const cv::Mat adjusted = processedWith(photo, [](vbqImageProcessing& e) { e.brightness = 60; });
    EXPECT_NE(pixelInfoText(adjusted, 0, 0), pixelInfoText(photo, 0, 0));
    EXPECT_NE(viewer->infoBox->text.find(pixelInfoText(adjusted, 0, 0)), std::string::npos) << viewer->infoBox->text;
}

// The change, the command and the closing all come at once: the exact picture being made, for
// the preview alone or for an Apply or an Update waiting for it, ends at once and shows or
// writes nothing.
TEST_F(AdjustmentPreviews, ClosingTheWindowDuringTheExactPictureEndsItAtOnceAndWritesNothing)
{
    for (const char* button : {"", "Apply", "Update"}) {
        SCOPED_TRACE(button);
        open(2400, 1600);
        const std::string stored = readFileBytes(file);
        const Clock::time_point start = Clock::now();
        // Minutes of work at full size.
        type("Sharpness", 255);
        settle();
        if (*button)
            press(button);
        ASSERT_TRUE(viewer->road.pending());
        session.close();
        EXPECT_LT(secondsSince(start), 1.0);

        EXPECT_TRUE(awaitWorkerThreads(std::chrono::seconds(10))) << "the work has ended";
        EXPECT_EQ(readFileBytes(file), stored);
        std::vector<std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            files.push_back(entry.path().filename().string());
        EXPECT_EQ(files, std::vector<std::string>{"photo.png"});
    }
}

// Next during minutes of work at full size, with Apply waiting for it: the work ends, and the
// next picture's preview comes as on an idle program.
TEST_F(AdjustmentPreviews, HeavyWorkAbandonedByNextLeavesTheNextPicturesPreviewQuick)
{
    writeImageFile(dir.file("second.png"), makePhotoLike(800, 600));
    open(2400, 1600);
    type("Sharpness", 255);
    press("Apply");
    OuterLoop::turn(0.5);
    ASSERT_TRUE(viewer->road.pending());
    cbNext(nullptr, viewer);
    awaitPicture(*viewer);
    ASSERT_EQ(viewer->picture()->path, dir.file("second.png"));
    press("Reset");
    const Clock::time_point typed = Clock::now();
    type("Brightness", 60);
    awaitPreview(*viewer);
    EXPECT_LT(secondsSince(typed), 10.0) << "not behind the abandoned work";
    EXPECT_TRUE(sameImage(viewer->picture()->getImage(),
                          processedWith(viewer->workingImage, [](vbqImageProcessing& e) { e.brightness = 60; })));
}

// Cancel and Reset while a preview is being made drop it: it is never drawn. An Update after
// them is made after the dropped preview on the same thread: once it is in, that has ended.
TEST_F(AdjustmentPreviews, CancelAndResetDuringAPreviewDropIt)
{
    open(2400, 1600);
    for (const char* button : {"Reset", "Cancel"}) {
        SCOPED_TRACE(button);
        type("Details", 100);
        settle();
        ASSERT_TRUE(viewer->previews.pending());
        press(button);
        EXPECT_FALSE(viewer->previews.pending());
        // The parameters outlive Cancel; without them the Update changes nothing.
        press("Reset");
        press("Update");
        while (viewer->previews.pending()) {
            OuterLoop::turn(0.05);
            ASSERT_TRUE(sameImage(drawnPicture(*viewer), asDrawn(*viewer, photo)));
        }
        awaitPreview(*viewer);
        EXPECT_TRUE(sameImage(drawnPicture(*viewer), asDrawn(*viewer, photo)));
        if (!viewer->rightBar->visible())
            pressKey(*viewer, 'a', FL_CTRL);
    }
}
