/*
 * Tests the voids detection panel of the viewer's left bar on a small picture of three bright
 * discs. The region of interest is set so that only two of the discs fall inside it. Each test
 * opens a fresh file of the wanted pixel type, then presses the panel's buttons or types into its
 * sliders. It checks the shown image, the blob detector's parameters and the status text, and
 * counts the lines the detection prints to tell how many runs found how many blobs.
 */
#include "support/fixtures.h"
#include "support/widget_events.h"
#include "support/viewer_session.h"
#include "support/widget_tree.h"

#include "toolkit/image_box.h"
#include "toolkit/inputs.h"
#include "toolkit/layouts.h"
#include "viewer/commands.h"
#include "viewer/panels.h"

#include <FL/Fl.H>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <stdexcept>
#include <string>
#include <vector>

using namespace Pmx;
using namespace PmxTest;

namespace {

// Three bright discs on a dark blue picture, darker than the lowest threshold; the region of
// interest holds the first two.
const cv::Point discs[] = {{30, 30}, {70, 50}, {140, 80}};
// Covers x 10..99 and y 10..69. Discs of radius 8 at (30,30) and (70,50) lie wholly inside it, and
// the one at (140,80) lies outside.
const cv::Rect twoDiscs(10, 10, 90, 60);

cv::Mat picture(int type)
{
    // Builds a 170 x 100 BGR picture. The float variant is scaled to 0..1, and any type other than
    // the three converted ones comes back as 8-bit colour.
    cv::Mat colour(100, 170, CV_8UC3, cv::Scalar(14, 6, 3));
    for (const cv::Point& centre : discs)
        cv::circle(colour, centre, 8, cv::Scalar(235, 235, 235), cv::FILLED, cv::LINE_AA);
    cv::Mat result;
    switch (type) {
    case CV_8UC1: cv::cvtColor(colour, result, cv::COLOR_BGR2GRAY); break;
    case CV_8UC4: cv::cvtColor(colour, result, cv::COLOR_BGR2BGRA); break;
    case CV_32FC3: colour.convertTo(result, CV_32F, 1 / 255.0); break;
    default: result = colour;
    }
    return result;
}

int countLines(const std::string& text, const std::string& start)
{
    int count = 0;
    // Counts occurrences anywhere in the text, not only at line starts; restarting one past each
    // hit also counts overlapping ones.
    for (size_t at = text.find(start); at != std::string::npos; at = text.find(start, at + 1))
        ++count;
    return count;
}

// Pixels of the outlines' yellow in the rectangle.
int yellowPixels(const cv::Mat& bgr, const cv::Rect& area)
{
    cv::Mat colour;
    // Four-channel images drop alpha first so that the BGR bounds apply. The area must lie inside
    // the image.
    if (bgr.channels() == 4)
        cv::cvtColor(bgr, colour, cv::COLOR_BGRA2BGR);
    else
        colour = bgr;
    cv::Mat mask;
    // Counts pixels whose blue is at most 110 and whose green and red are at least 160.
    cv::inRange(colour(area), cv::Scalar(0, 160, 160), cv::Scalar(110, 255, 255), mask);
    return cv::countNonZero(mask);
}

template <class Slider>
void typeInto(Slider& slider, const std::string& text)
{
    typeAndEnter(*slider.input, text);
}

class VoidsPanel : public testing::Test {
protected:
    Xom_Image_Viewer& open(int type)
    {
        // Float pixels are written to a TIFF file, the other types to PNG.
        const std::string file = dir.file(type == CV_32FC3 ? "discs.tiff" : "discs.png");
        writeImageFile(file, picture(type));
        Xom_Image_Viewer& viewer = session.open(file);
        // Setting the region after opening limits every detection to the first two discs.
        viewer.picture()->roi = twoDiscs;
        return viewer;
    }

    Xom_FloatInputSlider& decimal(Xom_Image_Viewer& viewer, size_t slot)
    {
        // The cast is only valid for slots that hold float sliders; the tests use slot 4, Min
        // Area.
        return *static_cast<Xom_FloatInputSlider*>(viewer.voidsSliders[slot]);
    }

    TempDir dir;
    ViewerSession session;
};

} // namespace

TEST_F(VoidsPanel, IsBuiltHiddenWithNineRowsAndFourButtons)
{
    Xom_Image_Viewer& viewer = open(CV_8UC3);
    Xom_ToolBar& bar = *viewer.leftBar;
    EXPECT_FALSE(bar.visible());
    EXPECT_EQ(bar.w(), 300);
    const std::vector<Xom_Group*> groups = findAll<Xom_Group>(bar);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_STREQ(groups[0]->label(), "Voids Detection Parameters");
    EXPECT_EQ(groups[0]->h(), 273);
    EXPECT_EQ(groups[0]->parent()->h(), 273 + 4) << "the column holds the group and a spacing";
    EXPECT_EQ(groups[0]->labelcolor(), 0x42c0fb00u);

    // In the order the viewer keeps them, which is not the panel's order.
    const struct {
        const char* label;
        double minimum, maximum, start;
        const char* input;
    } expected[] = {
        {"Min Repeatability ", 1, 10, 8, "8"},         {"Min Threshold ", 1, 127, 10, "10"},
        {"Max Threshold ", 1, 255, 220, "220"},        {"Threshold Step ", 1, 10, 3, "3"},
        {"Min Area", 1.0, 999.0, 1.5, "1.50"},         {"Max Area", 1.0, 9999999.0, 100.0, "100.00"},
        {"Min Circularity", 0.001, 1.0, 0.54, "0.540"}, {"Min Convexity", 0.001, 1.0, 0.9, "0.900"},
        {"Min Inertia", 0.001, 1.0, 0.13, "0.130"},
    };
    // Each row is a group whose first child is the slider and second the input, and whose parent's
    // first child is the label box. Integer rows show whole numbers, area rows two decimals and
    // ratio rows three.
    for (size_t i = 0; i < 9; ++i) {
        SCOPED_TRACE(expected[i].label);
        auto* row = static_cast<Fl_Group*>(viewer.voidsSliders[i]);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(static_cast<Xom_Box*>(row->parent()->child(0))->text, expected[i].label);
        auto* slider = static_cast<Fl_Slider*>(row->child(0));
        auto* input = static_cast<Fl_Input*>(row->child(1));
        EXPECT_EQ(slider->minimum(), expected[i].minimum);
        EXPECT_EQ(slider->maximum(), expected[i].maximum);
        EXPECT_EQ(slider->value(), expected[i].start);
        EXPECT_STREQ(input->value(), expected[i].input);
        EXPECT_EQ(slider->when(), FL_WHEN_CHANGED);
        EXPECT_STREQ(input->tooltip(), "Specify the desired value and press enter.");
    }
    const std::vector<Xom_Button*> buttons = findAll<Xom_Button>(bar);
    ASSERT_EQ(buttons.size(), 4u);
    EXPECT_EQ(buttons[0]->callback(), cbVoidsCancel);
    EXPECT_EQ(buttons[1]->callback(), cbVoidsReset);
    // Apply shares the adjustments panel's callback, which copies the shown picture over the
    // working one.
    EXPECT_EQ(buttons[2]->callback(), cbAdjustApply);
    EXPECT_STREQ(buttons[2]->tooltip(), "Apply detection settings\nto the original image.");
    EXPECT_EQ(buttons[3]->callback(), cbVoidsUpdate);
    EXPECT_EQ(viewer.menuBar->find_index(cbToggleVoidsPanel), -1) << "no menu item shows the panel";
}

TEST_F(VoidsPanel, UpdateOutlinesAndNumbersTheBrightDiscsOfTheRegionOnly)
{
    Xom_Image_Viewer& viewer = open(CV_8UC3);
    // Kept to show that Update changes only what is shown, not the working image.
    const cv::Mat working = viewer.workingImage.clone();
    CapturedOutput output;
    pressButton(*viewer.leftBar, "Update");

    // Two lines of each kind match the two discs inside the region; the third disc adds none.
    EXPECT_EQ(countLines(output.text(), "area before: "), 2);
    EXPECT_EQ(countLines(output.text(), "area after: "), 2);
    const cv::Mat shown = viewer.picture()->getImage();
    ASSERT_EQ(shown.type(), CV_8UC3);
    for (const cv::Point& centre : {discs[0], discs[1]}) {
        EXPECT_GT(yellowPixels(shown, cv::Rect(centre.x - 12, centre.y - 12, 24, 24)), 10) << centre;
        cv::Mat number;
        // The number is drawn in one exact colour, so a 10 x 10 box just right of and above the
        // centre must hold more than three pixels of it.
        cv::inRange(shown(cv::Rect(centre.x - 2, centre.y - 8, 10, 10)), cv::Scalar(127, 255, 255),
                    cv::Scalar(127, 255, 255), number);
        EXPECT_GT(cv::countNonZero(number), 3) << "its number at " << centre;
    }
    cv::Mat outside = shown.clone();
    // Pasting the working region back over a copy of the shown image must give the working image,
    // which proves nothing outside the region changed.
    working(twoDiscs).copyTo(outside(twoDiscs));
    EXPECT_TRUE(sameImage(outside, working)) << "outside the region the picture keeps its colours";
    // This pixel, two pixels in from the region's corner and away from any disc, must have equal
    // channels.
    const cv::Vec3b background = shown.at<cv::Vec3b>(twoDiscs.y + 2, twoDiscs.x + 2);
    EXPECT_EQ(background[0], background[1]) << "the region is grey";
    EXPECT_EQ(background[1], background[2]);
    EXPECT_TRUE(sameImage(viewer.workingImage, working));

    pressButton(*viewer.leftBar, "Apply");
    EXPECT_TRUE(sameImage(viewer.workingImage, shown));
    EXPECT_EQ(viewer.statusBar->message->text, "Applied adjustments to original!");
}

TEST_F(VoidsPanel, GreyAndAlphaPicturesComeBackInColourWithTheirAlphaKept)
{
    {
        Xom_Image_Viewer& viewer = open(CV_8UC1);
        pressButton(*viewer.leftBar, "Update");
        const cv::Mat shown = viewer.picture()->getImage();
        ASSERT_EQ(shown.type(), CV_8UC3);
        EXPECT_GT(yellowPixels(shown, twoDiscs), 20);
        pressButton(*viewer.leftBar, "Apply");
        EXPECT_EQ(viewer.workingImage.type(), CV_8UC3);
    }
    Xom_Image_Viewer& viewer = open(CV_8UC4);
    pressButton(*viewer.leftBar, "Update");
    const cv::Mat shown = viewer.picture()->getImage();
    ASSERT_EQ(shown.type(), CV_8UC4);
    EXPECT_GT(yellowPixels(shown, twoDiscs), 20);
    // Row 90, column 160 lies outside the region and keeps both the colour and the alpha of the
    // working image.
    EXPECT_EQ(shown.at<cv::Vec4b>(90, 160), viewer.workingImage.at<cv::Vec4b>(90, 160));
}

TEST_F(VoidsPanel, AFloatingPointPictureIsRefusedWithAMessageAndStaysAsItIs)
{
    Xom_Image_Viewer& viewer = open(CV_32FC3);
    const cv::Mat before = viewer.picture()->getImage();
    pressButton(*viewer.leftBar, "Update");
    EXPECT_EQ(viewer.statusBar->message->text, "Operation failed: Blob detector only supports 8-bit images!");
    EXPECT_TRUE(sameImage(viewer.picture()->getImage(), before));
}

TEST_F(VoidsPanel, EverySliderDetectsAgainWithItsValueAndAreasComeFromRadii)
{
    Xom_Image_Viewer& viewer = open(CV_8UC3);
    CapturedOutput output;
    typeInto(decimal(viewer, 4), "2.0");
    const cv::SimpleBlobDetector::Params& params = viewer.blobParams;
    // Sliders give radii, which are turned into areas as pi times the square: radius 2.0 gives
    // 12.566, and the default 100 for Max Area gives 31415.9.
    EXPECT_FLOAT_EQ(params.minArea, 12.56636f);
    EXPECT_FLOAT_EQ(params.maxArea, 31415.9f);
    EXPECT_EQ(params.minRepeatability, 8u);
    EXPECT_EQ(params.thresholdStep, 3.0f);
    EXPECT_EQ(params.minThreshold, 10.0f);
    EXPECT_EQ(params.maxThreshold, 220.0f);
    EXPECT_FLOAT_EQ(params.minCircularity, 0.54f);
    EXPECT_FLOAT_EQ(params.minConvexity, 0.9f);
    EXPECT_FLOAT_EQ(params.maxConvexity, 2.0f);
    EXPECT_FLOAT_EQ(params.minInertiaRatio, 0.13f);
    EXPECT_EQ(params.blobColor, 255);
    EXPECT_EQ(params.minDistBetweenBlobs, 3.0f);
    EXPECT_TRUE(params.filterByColor && params.filterByArea && params.filterByCircularity && params.filterByInertia &&
                params.filterByConvexity);
    EXPECT_EQ(countLines(output.text(), "area before: "), 2);

    typeInto(decimal(viewer, 4), "1.5");
    // Radius 1.5 gives pi * 2.25 = 7.0686.
    EXPECT_FLOAT_EQ(params.minArea, 7.0685775f);
    // A minimum radius above the discs' finds nothing: the region is only made grey.
    typeInto(decimal(viewer, 4), "20");
    // Radius 20 gives an area near 1256.6, above the discs' area near 201, so that run prints
    // nothing. The count stays at the four lines from the 2.0 and 1.5 runs.
    EXPECT_EQ(countLines(output.text(), "area before: "), 4);
    EXPECT_EQ(yellowPixels(viewer.picture()->getImage(), twoDiscs), 0);
}

TEST_F(VoidsPanel, ResetDetectsOncePerRowThenShowsThePlainPicture)
{
    Xom_Image_Viewer& viewer = open(CV_8UC3);
    // Starting from radius 20 makes the Reset rows that run before Min Area find nothing.
    typeInto(decimal(viewer, 4), "20");
    CapturedOutput output;
    pressButton(*viewer.leftBar, "Reset");
    // The four rows above "Min Area" detect while its radius still finds nothing.
    EXPECT_EQ(countLines(output.text(), "area before: "), 5 * 2);
    EXPECT_EQ(decimal(viewer, 4).slider->value(), 1.5);
    EXPECT_TRUE(sameImage(viewer.picture()->getImage(), viewer.workingImage));
    EXPECT_EQ(viewer.statusBar->message->text, "Reset to default!");
}

TEST_F(VoidsPanel, CancelShowsThePlainPictureAndHidesTheBar)
{
    Xom_Image_Viewer& viewer = open(CV_8UC3);
    // Showing the bar first makes its hiding by Cancel observable.
    viewer.leftBar->show();
    pressButton(*viewer.leftBar, "Update");
    pressButton(*viewer.leftBar, "Cancel");
    EXPECT_TRUE(sameImage(viewer.picture()->getImage(), viewer.workingImage));
    EXPECT_FALSE(viewer.leftBar->visible());
    EXPECT_EQ(viewer.statusBar->message->text, "Canceled!");
}

TEST(VoidsPanelWithoutImage, SlidersAndUpdateDoNothingResetAndCancelSpeak)
{
    ViewerSession session;
    Xom_Image_Viewer& viewer = session.open();
    CapturedOutput output;
    cbVoidsUpdate(nullptr, &viewer);
    cbVoidsMinArea(3.0, &viewer);
    EXPECT_EQ(viewer.statusBar->message->text, "Ready");
    cbVoidsReset(nullptr, &viewer);
    EXPECT_EQ(viewer.statusBar->message->text, "Reset to default!");
    // After the sliders Reset moved, whose moves wait for it to end.
    cbVoidsCancel(nullptr, &viewer);
    settle();
    EXPECT_EQ(viewer.statusBar->message->text, "Canceled!");
    EXPECT_EQ(output.text(), "");
    // This call passes no viewer at all, and it must return without touching anything.
    cbVoidsUpdate(nullptr, nullptr);
}
