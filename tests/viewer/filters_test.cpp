/*
 * Exercises the viewer's denoising, sharpening and auto-enhance commands on pictures opened
 * through the ViewerWithPictures fixture. Each test answers the command's dialog in advance and
 * runs the callback. It then compares the shown picture and the working image with the same OpenCV
 * or engine operation applied directly, and checks the posted status message. forEachKind repeats
 * a check over pictures whose depth and channel count decide whether a filter runs or is refused
 * with a message.
 */
#include "support/dialog_answers.h"
#include "support/during_commands.h"
#include "support/status_messages.h"
#include "support/viewer_pictures.h"
#include "support/widget_events.h"

#include "processing/image_utils.h"
#include "processing/vbqImageProcessing.h"
#include "toolkit/image_box.h"
#include "toolkit/inputs.h"
#include "viewer/commands.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include <functional>
#include <optional>
#include <string>

using namespace Pmx;
using namespace PmxTest;

namespace {

// The message every successful filter is expected to leave shown.
const Message processed{"Middle mouse click on preview for original\nProcessed", 100000};

// Colours of a four-channel image through filter, its alpha as it was.
cv::Mat filteredColours(const cv::Mat& image, const std::function<cv::Mat(const cv::Mat&)>& filter)
{
    // Pictures without four channels go through the filter whole.
    if (image.channels() != 4)
        return filter(image);
    std::vector<cv::Mat> planes;
    cv::split(image, planes);
    cv::Mat colours;
    // The first three planes are merged into a colour image for the filter, and the alpha plane is
    // appended afterwards unchanged.
    cv::merge(std::vector<cv::Mat>(planes.begin(), planes.begin() + 3), colours);
    std::vector<cv::Mat> filtered;
    cv::split(filter(colours), filtered);
    filtered.push_back(planes[3]);
    cv::Mat result;
    cv::merge(filtered, result);
    return result;
}

class Filters : public ViewerWithPictures {
protected:
    // The picture is result (when given) and the working image with it; the message says so.
    void expectFiltered(const cv::Mat& before, const std::optional<cv::Mat>& result, const Message& message)
    {
        // An empty result means the command must have left the picture as it was.
        const cv::Mat expected = result ? *result : before;
        EXPECT_TRUE(sameImage(shown(), expected));
        EXPECT_TRUE(sameImage(viewer.workingImage, expected));
        EXPECT_EQ(shownMessage(*viewer.statusBar), message);
    }
};

} // namespace

TEST_F(Filters, DenoisingDialogsAskOnceAndCancelDoesNothing)
{
    const struct {
        Fl_Callback* command;
        const char* title;
        double start;
    } dialogs[] = {
        {cbDenoiseNlm, "Specify the Denoising Level!", 7},
        {cbDenoiseGaussian, "Specify the gaussian kernel value!", 5},
        {cbDenoiseMedian, "Specify the median kernel value!", 5},
        {cbDenoiseBilateral, "Specify the median kernel value!", 5},
    };
    open("photo.png", makeGradient(30, 20, CV_8UC3));
    const cv::Mat before = shown();
    for (const auto& dialog : dialogs) {
        SCOPED_TRACE(dialog.title);
        // A value is entered but the dialog is cancelled, so nothing may change and the status
        // stays "Ready".
        const DialogAnswers cancel({3}, false);
        dialog.command(nullptr, &viewer);
        ASSERT_EQ(cancel.seen().size(), 1u);
        EXPECT_EQ(cancel.seen()[0].title, dialog.title);
        // startValues records the value each dialog opened with.
        EXPECT_EQ(cancel.seen()[0].startValues, std::vector<double>{dialog.start});
        expectFiltered(before, {}, {"Ready", 0});
    }
}

TEST_F(Filters, NonLocalMeansTakesEightBitPicturesAndRefusesOthers)
{
    forEachKind([&](const std::string&, const cv::Mat& before) {
        const DialogAnswers level({7});
        cbDenoiseNlm(nullptr, &viewer);
        if (before.depth() != CV_8U) {
            expectFiltered(before, {}, {"Non-local means denoising works on 8-bit images only!", 10});
            return;
        }
        cv::Mat expected;
        // The answered level 7 appears as the template window size, while h and hColor stay 4 and
        // the search window stays 21; colour pictures take the coloured variant.
        if (before.channels() == 3)
            cv::fastNlMeansDenoisingColored(before, expected, 4, 4, 7, 21);
        else
            cv::fastNlMeansDenoising(before, expected, 4, 7, 21);
        expectFiltered(before, expected, processed);
    });
}

TEST_F(Filters, GaussianAndMedianTakeTheNextOddKernelForAnEvenOne)
{
    forEachKind([&](const std::string&, const cv::Mat& before) {
        for (const double value : {4.0, 5.0, 1.0}) {
            // OR with 1 lifts an even size to the next odd one: 4 gives 5, while 5 and 1 stay.
            const int size = static_cast<int>(value) | 1;
            {
                const DialogAnswers kernel({value});
                cbDenoiseGaussian(nullptr, &viewer);
            }
            cv::Mat expected;
            cv::GaussianBlur(before, expected, cv::Size(size, size), 0, 0, cv::BORDER_REFLECT_101);
            expectFiltered(before, expected, processed);

            // The original is put back between commands, so each filter starts from the same
            // pixels.
            viewer.applyEdit(before, Xom_Image_Viewer::EditShape::Same, "", 1);
            {
                const DialogAnswers kernel({value});
                cbDenoiseMedian(nullptr, &viewer);
            }
            cv::medianBlur(before, expected, size);
            expectFiltered(before, expected, processed);
            viewer.applyEdit(before, Xom_Image_Viewer::EditShape::Same, "", 1);
        }
        // Kernels above 5 are for 8-bit pictures only.
        const DialogAnswers large({9});
        cbDenoiseMedian(nullptr, &viewer);
        if (before.depth() == CV_8U) {
            cv::Mat expected;
            cv::medianBlur(before, expected, 9);
            expectFiltered(before, expected, processed);
        } else {
            expectFiltered(before, {}, {"Median kernels above 5 work on 8-bit images only!", 10});
        }
    });
}

// Keys typed into the kernel dialog as a person types them: the bounds 1..99 apply when the
// number is taken, never to a number half typed, and an emptied field is no number.
TEST_F(Filters, GaussianTakesTheKernelAsTypedAndBoundsItWhenTaken)
{
    using Field = Xom_Spinner;
    // Traced: 40 becomes the odd 41; 0 is raised to 1 and 100000 lowered to 99 only when taken; an
    // emptied field falls back to the start value 5. End and BackSpace erase the 5, so 9 and 21
    // are typed alone, and the down arrow then steps 21 to 19.
    const struct {
        const char* keys;
        TypedAnswers::Steps steps;
        const char* shown;
        Answer answer;
        int kernel;
    } cases[] = {
        {"emptied, 40, OK", [](Fl_Window& d, Field&) { retype(d, ""); typeKeys(d, "40"); }, "40", Answer::ClickOk, 41},
        {"End, BackSpace, 9, Enter",
         [](Fl_Window& d, Field&) {
             pressKey(d, FL_End);
             pressKey(d, FL_BackSpace);
             typeKeys(d, "9");
         },
         "9", Answer::Enter, 9},
        {"0, Enter", [](Fl_Window& d, Field&) { retype(d, "0"); }, "0", Answer::Enter, 1},
        {"100000, OK", [](Fl_Window& d, Field&) { retype(d, "100000"); }, "100000", Answer::ClickOk, 99},
        {"emptied, OK", [](Fl_Window& d, Field&) { retype(d, ""); }, "", Answer::ClickOk, 5},
        {"End, BackSpace, 21, down arrow",
         [](Fl_Window& d, Field& f) {
             pressKey(d, FL_End);
             pressKey(d, FL_BackSpace);
             typeKeys(d, "21");
             clickOn(d, f.downButton());
         },
         "19", Answer::Enter, 19},
    };
    open("photo.png", makeGradient(30, 20, CV_8UC3));
    const cv::Mat before = shown();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        // Each case starts again from the original picture.
        viewer.applyEdit(before, Xom_Image_Viewer::EditShape::Same, "", 1);
        {
            // TypedAnswers runs the steps in the open dialog and then answers it; shown() is the
            // field text at that moment.
            const TypedAnswers answer(0, c.steps, c.answer);
            cbDenoiseGaussian(nullptr, &viewer);
            EXPECT_EQ(answer.shown(), c.shown);
        }
        cv::Mat expected;
        cv::GaussianBlur(before, expected, cv::Size(c.kernel, c.kernel), 0, 0, cv::BORDER_REFLECT_101);
        expectFiltered(before, expected, processed);
    }
}

TEST_F(Filters, BilateralKeepsAlpha)
{
    forEachKind([&](const std::string&, const cv::Mat& before) {
        // The bilateral filter runs on the colours only, keeping alpha as filteredColours does.
        const cv::Mat expected = filteredColours(before, [&](const cv::Mat& colours) {
            cv::Mat result;
            cv::bilateralFilter(colours, result, 5, 10.0, 2.5, cv::BORDER_REFLECT_101);
            return result;
        });
        const DialogAnswers value({5});
        cbDenoiseBilateral(nullptr, &viewer);
        expectFiltered(before, expected, processed);
    });
    // A two-channel picture, grey plus alpha, is refused and left unchanged.
    viewer.applyEdit(makeGradient(30, 20, CV_8UC2), Xom_Image_Viewer::EditShape::Same, "", 1);
    const cv::Mat greyAlpha = shown();
    const DialogAnswers value({5});
    cbDenoiseBilateral(nullptr, &viewer);
    expectFiltered(greyAlpha, {}, {"The bilateral filter doesn't support this image!", 10});
}

TEST_F(Filters, SharpenKeepsFlatAreasAndRaisesEdges)
{
    forEachKind([&](const std::string&, const cv::Mat& before) {
        // The kernel's weights sum to 1, so flat areas keep their values.
        const cv::Mat kernel = (cv::Mat_<float>(3, 3) << 0, -1, 0, -1, 5, -1, 0, -1, 0);
        cv::Mat expected;
        cv::filter2D(before, expected, -1, kernel, cv::Point(-1, -1), 0, cv::BORDER_REFLECT_101);
        cbSharpen(nullptr, &viewer);
        expectFiltered(before, expected, processed);
    });
    cv::Mat edge(20, 30, CV_8UC1, cv::Scalar(10));
    edge.colRange(15, 30).setTo(240);
    viewer.applyEdit(edge, Xom_Image_Viewer::EditShape::Same, "", 1);
    cbSharpen(nullptr, &viewer);
    const cv::Mat sharpened = shown();
    // Traced: at column 5 every neighbour is 10, giving 10; at column 14, 5·10 − (10+10+10+240) =
    // −220 saturates to 0; at column 15, 5·240 − (240+240+240+10) = 470 saturates to 255.
    EXPECT_EQ(sharpened.at<uchar>(10, 5), 10);
    EXPECT_EQ(sharpened.at<uchar>(10, 14), 0);
    EXPECT_EQ(sharpened.at<uchar>(10, 15), 255);
}

TEST_F(Filters, AutoEnhanceStretchesTheLevelsThenSharpensAndColoursWithItsOwnEngine)
{
    // Brightness is set first, so the end checks show that auto enhance left the slider engine
    // alone.
    viewer.processing.brightness = 40;
    forEachKind([&](const std::string&, const cv::Mat& before) {
        // Levels, then the engine's sharpen, saturation and vibrance steps in that order.
        cv::Mat expected;
        autoBrightnessContrast(before, expected, 0);
        vbqImageProcessing::sharpen(expected, 3, 1.5, -0.5);
        // The saturation and vibrance steps apply only to 8-bit results.
        if (expected.depth() == CV_8U) {
            vbqImageProcessing::adjustSaturation(expected, 3);
            vbqImageProcessing::adjustVibrance(expected, 5);
        }
        const PostedMessages posted(*viewer.statusBar);
        cbAutoEnhance(nullptr, &viewer);
        expectFiltered(before, expected, processed);
        // The first posted message announces the work before the result message replaces it.
        EXPECT_EQ(posted.list().front(), (Message{"Auto enhancement in progress...", 30}));
    });
    EXPECT_EQ(viewer.processing.brightness, 40) << "the sliders' engine is left alone";
    EXPECT_EQ(viewer.processing.sharpenSigma, 0);
}

TEST_F(Filters, TheWindowGoesOnWhileALongFilterRunsAndNoOtherCommandStarts)
{
    open("photo.png", makePhotoLike(600, 400));
    const cv::Mat before = shown();
    // DuringCommands keeps invoking Invert while the event loop runs; a count above 1 shows the
    // loop kept turning during the filter.
    const DuringCommands invert([&] { cbInvert(nullptr, &viewer); });
    const DialogAnswers level({21});
    cbDenoiseNlm(nullptr, &viewer);

    EXPECT_GT(invert.count(), 1) << "the loop ran while the filter worked";
    cv::Mat expected;
    // Level 21 becomes the template window; a match with a plain run on the original shows that no
    // Invert landed in between.
    cv::fastNlMeansDenoisingColored(before, expected, 4, 4, 21, 21);
    EXPECT_TRUE(sameImage(shown(), expected)) << "no invert came in between";
    EXPECT_EQ(shownMessage(*viewer.statusBar), processed);
}

TEST_F(Filters, DoNothingWithoutAPicture)
{
    // No picture is open here; one answer is offered but must not be taken.
    const DialogAnswers answers({5});
    for (Fl_Callback* command :
         {cbDenoiseNlm, cbDenoiseGaussian, cbDenoiseMedian, cbDenoiseBilateral, cbSharpen, cbAutoEnhance}) {
        command(nullptr, &viewer);
        // A null viewer must also pass without a dialog or message.
        command(nullptr, nullptr);
    }
    EXPECT_TRUE(answers.seen().empty());
    EXPECT_EQ(shownMessage(*viewer.statusBar).first, "Ready");
}
