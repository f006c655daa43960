// A command that writes a file is carried out, in the order given, or said: given under a
// preview it waits for the exact picture and writes it; what comes after it (a step, closing
// the window) waits behind it; and when the exact picture cannot be made it is dropped with a
// message, never run on another picture.

#include <gtest/gtest.h>

#include "support/chooser_answers.h"
#include "support/dialog_answers.h"
#include "support/event_loop.h"
#include "support/fixtures.h"
#include "support/panel_previews.h"
#include "support/viewer_session.h"
#include "support/widget_events.h"

#include "toolkit/inputs.h"
#include "toolkit/outer_loop.h"
#include "viewer/commands.h"
#include "viewer/exact_work.h"
#include "viewer/panels.h"

#include <FL/Fl.H>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <atomic>
#include <csignal>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <unistd.h>

using namespace Pmx;
using namespace PmxTest;

namespace {

cv::Mat turnedCounterClockwise(const cv::Mat& image)
{
    cv::Mat turned;
    cv::rotate(image, turned, cv::ROTATE_90_COUNTERCLOCKWISE);
    return turned;
}

// photo.png shown with the adjustments panel open, and second.png after it in its folder.
class UnderAPreview : public PanelPreviews {
protected:
    void open(int width, int height)
    {
        writeImageFile(dir.file("second.png"), makeGradient(64, 48, CV_8UC3));
        PanelPreviews::open(width, height);
        stored = readFileBytes(file);
    }

    ~UnderAPreview() override { ExactWorkSeams::childStarted = {}; }

    std::string stored;
};

// A command as the person gives it under a preview, and what it leaves in the file.
struct WritingCommand {
    const char* name;
    std::function<void(Xom_Image_Viewer&)> give;
    std::function<cv::Mat(const cv::Mat&)> written;
};

const WritingCommand writingCommands[] = {
    {"Ctrl+S", [](Xom_Image_Viewer& v) { pressKey(v, 's', FL_CTRL); }, [](const cv::Mat& m) { return m; }},
    {"Ctrl+comma", [](Xom_Image_Viewer& v) { pressKey(v, ',', FL_CTRL); }, turnedCounterClockwise},
};

// What the status row says while each of them waits for the exact picture.
const char* const waitingNotes[] = {"Saving photo.png when the adjusted picture is made",
                                    "Turning photo.png when the adjusted picture is made"};

} // namespace

// Next or Open given right after the command waits behind it: the file holds the exact
// picture, then the next picture shows.
TEST_F(UnderAPreview, AWriteThenAStepWritesTheExactPictureThenSteps)
{
    const struct {
        const char* name;
        std::function<void(Xom_Image_Viewer&)> step;
    } steps[] = {
        {"Next", [](Xom_Image_Viewer& v) { cbNext(nullptr, &v); }},
        {"Open", [](Xom_Image_Viewer& v) { cbOpen(nullptr, &v); }},
    };
    for (const auto& step : steps)
        for (size_t i = 0; i < std::size(writingCommands); ++i) {
            const WritingCommand& command = writingCommands[i];
            SCOPED_TRACE(std::string(command.name) + ", then " + step.name);
            open(1200, 800);
            const ChooserAnswers chooser({dir.file("second.png")});
            type("Details", 40);
            Fl::focus(viewer->imageBox);
            command.give(*viewer);
            EXPECT_EQ(status().rfind(waitingNotes[i], 0), 0u) << status();
            step.step(*viewer);
            EXPECT_EQ(viewer->picture()->path, file) << "the step went before the write";
            awaitPicture(*viewer);
            EXPECT_EQ(viewer->picture()->path, dir.file("second.png"));
            const cv::Mat exact = processedWith(photo, [](vbqImageProcessing& e) { e.detailSigma = 40; });
            EXPECT_TRUE(sameImage(cv::imread(file, cv::IMREAD_UNCHANGED), command.written(exact)));
            session.close();
        }
}

// Cancel, Reset, a change and Delete given after the save wait behind it: the file holds the
// picture the save was given for.
TEST_F(UnderAPreview, WhatWouldEndThePreviewWaitsBehindASave)
{
    const struct {
        const char* name;
        std::function<void()> give;
    } cases[] = {
        {"Cancel", [this] { press("Cancel"); }},
        {"Reset", [this] { press("Reset"); }},
        {"Brightness", [this] { type("Brightness", 50); }},
        {"Delete", [this] { cbDelete(nullptr, viewer); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        open(1200, 800);
        type("Details", 40);
        Fl::focus(viewer->imageBox);
        pressKey(*viewer, 's', FL_CTRL);
        const DialogAnswers no({}, false);
        c.give();
        awaitPreview(*viewer);
        EXPECT_TRUE(sameImage(cv::imread(file, cv::IMREAD_UNCHANGED),
                              processedWith(photo, [](vbqImageProcessing& e) { e.detailSigma = 40; })));
        EXPECT_EQ(status().find("Dropped"), std::string::npos) << status();
        session.close();
    }
}

// Closing while a save waits keeps the window until the file is written, then closes.
TEST_F(UnderAPreview, ClosingWaitsForTheSaveAndSaysSo)
{
    open(2400, 1600);
    type("Smoothness", 41);
    Fl::focus(viewer->imageBox);
    pressKey(*viewer, 's', FL_CTRL);
    ASSERT_TRUE(viewer->road.pending());
    viewer->close();
    EXPECT_TRUE(viewer->shown());
    EXPECT_EQ(status().rfind("Saving photo.png before closing", 0), 0u) << status();
    // How far the picture has come shows as it comes.
    bool toldHowFar = false;
    ASSERT_TRUE(pumpUntil(
        [&] {
            toldHowFar = toldHowFar || (viewer->shown() && status().find("%)...") != std::string::npos);
            return !viewer->shown();
        },
        300.0));
    EXPECT_TRUE(toldHowFar);
    EXPECT_TRUE(sameImage(cv::imread(file, cv::IMREAD_UNCHANGED),
                          processedWith(photo, [](vbqImageProcessing& e) { e.smoothnessSigma = 41; })));
}

// Asked again, closing asks: Yes closes at once and leaves the file as it was; No goes on
// waiting, and the window closes once the file is written.
TEST_F(UnderAPreview, ClosingAgainAsksWhetherToCloseWithoutSaving)
{
    for (const bool yes : {true, false}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        open(2400, 1600);
        type("Smoothness", 41);
        Fl::focus(viewer->imageBox);
        pressKey(*viewer, 's', FL_CTRL);
        viewer->close();
        const DialogAnswers answer({}, yes);
        viewer->close();
        ASSERT_TRUE(pumpUntil([&] { return answer.seen().size() == 1 || !viewer->shown(); }));
        ASSERT_EQ(answer.seen().size(), 1u);
        EXPECT_EQ(answer.seen()[0].text, "photo.png is still being saved. Close without saving it?");
        if (yes) {
            EXPECT_FALSE(viewer->shown());
            EXPECT_EQ(readFileBytes(file), stored);
        } else {
            EXPECT_TRUE(viewer->shown());
            ASSERT_TRUE(pumpUntil([&] { return !viewer->shown(); }, 300.0));
            EXPECT_NE(readFileBytes(file), stored);
        }
        session.close();
    }
}

// The child making the exact picture is killed, as the out-of-memory killer does, while a
// command waits for it: the command is dropped with a message that says what was not done,
// the file and the picture stay as they were, and nothing says it succeeded.
TEST_F(UnderAPreview, AFailedExactPictureDropsTheCommandsWaitingForItAndSaysSo)
{
    const struct {
        const char* name;
        std::function<void()> give;
        const char* undone;
    } cases[] = {
        {"Save", [this] { pressKey(*viewer, 's', FL_CTRL); }, "photo.png was not saved"},
        {"Turn", [this] { pressKey(*viewer, ',', FL_CTRL); }, "photo.png was not turned"},
        {"Apply", [this] { press("Apply"); }, "nothing was applied"},
        {"Update", [this] { press("Update"); }, "nothing was updated"},
    };
    // Other children come and go meanwhile, such as the one reading second.png ahead.
    std::atomic<pid_t> adjusting{0};
    ExactWorkSeams::childStarted = [&adjusting](pid_t pid) { adjusting = pid; };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        adjusting = 0;
        open(2400, 1600);
        // Minutes of work, in a child.
        type("Sharpness", 255);
        Fl::focus(viewer->imageBox);
        c.give();
        ASSERT_TRUE(viewer->road.pending());
        ASSERT_TRUE(pumpUntil([&adjusting] { return adjusting != 0; }));
        kill(adjusting, SIGKILL);
        ASSERT_TRUE(pumpUntil([&] { return !viewer->road.pending(); }));
        awaitPicture(*viewer);
        EXPECT_EQ(status(), std::string("Couldn't make the adjusted picture (out of memory): ") + c.undone);
        EXPECT_EQ(readFileBytes(file), stored);
        EXPECT_TRUE(sameImage(viewer->workingImage, photo));
        EXPECT_TRUE(sameImage(viewer->picture()->getImage(), photo));
        // What waited is not run later either.
        runLoopFor(0.5);
        EXPECT_EQ(readFileBytes(file), stored);
        EXPECT_EQ(status().rfind("Couldn't make the adjusted picture (", 0), 0u) << status();
        session.close();
    }
}
