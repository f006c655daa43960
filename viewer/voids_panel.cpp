// The voids-detection panel in the left bar, which no menu item shows: nine sliders set the
// blob detector's parameters, and every change detects the bright blobs of the region of
// interest again and draws them over the working image.

#include "viewer/commands.h"
#include "viewer/panels.h"
#include "viewer/side_panel.h"
#include "viewer/view_helpers.h"

#include "processing/Xom_SimpleBlobDetector.h"
#include "toolkit/image_box.h"
#include "toolkit/inputs.h"
#include "toolkit/layouts.h"

#include <opencv2/imgproc.hpp>

#include <climits>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace Pmx {

namespace {

// Where each slider sits in Xom_Image_Viewer::voidsSliders.
enum VoidsSlider {
    minRepeatabilitySlider,
    minThresholdSlider,
    maxThresholdSlider,
    thresholdStepSlider,
    minAreaSlider,
    maxAreaSlider,
    minCircularitySlider,
    minConvexitySlider,
    minInertiaSlider,
};

struct WholeRow {
    const char* label;
    int minimum, maximum, start;
    VoidsSlider slot;
    Xom_InputSlider::ValueCallback callback;
};

struct DecimalRow {
    const char* label;
    double minimum, maximum, start, step;
    VoidsSlider slot;
    Xom_FloatInputSlider::ValueCallback callback;
};

// Top to bottom.
const WholeRow wholeRows[] = {
    {"Min Repeatability ", 1, 10, 8, minRepeatabilitySlider, cbVoidsMinRepeatability},
    {"Threshold Step ", 1, 10, 3, thresholdStepSlider, cbVoidsThresholdStep},
    {"Min Threshold ", 1, 127, 10, minThresholdSlider, cbVoidsMinThreshold},
    {"Max Threshold ", 1, 255, 220, maxThresholdSlider, cbVoidsMaxThreshold},
};

const DecimalRow decimalRows[] = {
    {"Min Area", 1.0, 999.0, 1.5, 0.01, minAreaSlider, cbVoidsMinArea},
    {"Max Area", 1.0, 9999999.0, 100.0, 0.01, maxAreaSlider, cbVoidsMaxArea},
    {"Min Circularity", 0.001, 1.0, 0.54, 0.001, minCircularitySlider, cbVoidsMinCircularity},
    {"Min Convexity", 0.001, 1.0, 0.9, 0.001, minConvexitySlider, cbVoidsMinConvexity},
    {"Min Inertia", 0.001, 1.0, 0.13, 0.001, minInertiaSlider, cbVoidsMinInertia},
};

constexpr PanelButton panelButtons[4] = {
    {"Cancel", cbVoidsCancel, "Cancel and hide settings."},
    {"Reset", cbVoidsReset, "Reset to original/default state."},
    {"Apply", cbAdjustApply, "Apply detection settings\nto the original image."},
    {"Update", cbVoidsUpdate, "Update the original image with\nthe current detection settings."},
};

constexpr int groupHeight = 273;
constexpr int groupLayoutHeight = 198;

// Every row's label fits the one width.
int rowLabelWidth()
{
    std::vector<const char*> labels;
    for (const WholeRow& row : wholeRows)
        labels.push_back(row.label);
    for (const DecimalRow& row : decimalRows)
        labels.push_back(row.label);
    return sliderLabelWidth(labels, 95);
}

Xom_InputSlider& wholeSlider(const Xom_Image_Viewer& viewer, VoidsSlider slot)
{
    return *static_cast<Xom_InputSlider*>(viewer.voidsSliders[slot]);
}

Xom_FloatInputSlider& decimalSlider(const Xom_Image_Viewer& viewer, VoidsSlider slot)
{
    return *static_cast<Xom_FloatInputSlider*>(viewer.voidsSliders[slot]);
}

int wholeValue(const Xom_Image_Viewer& viewer, VoidsSlider slot)
{
    return static_cast<int>(wholeSlider(viewer, slot).slider->value());
}

float decimalValue(const Xom_Image_Viewer& viewer, VoidsSlider slot)
{
    return static_cast<float>(decimalSlider(viewer, slot).slider->value());
}

// The sliders give the radius of a blob; the detector filters by area.
float areaOf(const Xom_Image_Viewer& viewer, VoidsSlider slot)
{
    const double radius = decimalSlider(viewer, slot).slider->value();
    return static_cast<float>(radius * 3.14159 * radius);
}

// The detector's parameters from the sliders, and the fixed ones of this panel: bright blobs,
// every shape filter on. The largest circularity and inertia keep their earlier values.
void readParameters(Xom_Image_Viewer& viewer)
{
    cv::SimpleBlobDetector::Params& params = viewer.blobParams;
    params.minDistBetweenBlobs = 3.0f;
    params.filterByColor = true;
    params.blobColor = 255;
    params.filterByArea = true;
    params.filterByCircularity = true;
    params.filterByInertia = true;
    params.filterByConvexity = true;
    params.maxConvexity = 2.0f;
    params.minRepeatability = static_cast<size_t>(wholeValue(viewer, minRepeatabilitySlider));
    params.thresholdStep = static_cast<float>(wholeValue(viewer, thresholdStepSlider));
    params.minThreshold = static_cast<float>(wholeValue(viewer, minThresholdSlider));
    params.maxThreshold = static_cast<float>(wholeValue(viewer, maxThresholdSlider));
    params.minArea = areaOf(viewer, minAreaSlider);
    params.maxArea = areaOf(viewer, maxAreaSlider);
    params.minCircularity = decimalValue(viewer, minCircularitySlider);
    params.minConvexity = decimalValue(viewer, minConvexitySlider);
    params.minInertiaRatio = decimalValue(viewer, minInertiaSlider);
}

// The region of interest when it lies inside the image, else the whole image, as the image
// widget itself draws such a region.
cv::Rect regionInside(const Xom_Image_Viewer& viewer, const cv::Size& image)
{
    const cv::Rect region = viewer.picture()->region();
    const cv::Rect whole(cv::Point(), image);
    return !region.empty() && (region & whole) == region ? region : whole;
}

// Shows the working image with its region of interest in grey and the blobs found there
// drawn over it.
void showDetection(Xom_Image_Viewer& viewer)
{
    const cv::Mat& working = viewer.workingImage;
    cv::Mat grey;
    if (working.channels() == 3)
        cv::cvtColor(working, grey, cv::COLOR_BGR2GRAY);
    else if (working.channels() == 4)
        cv::cvtColor(working, grey, cv::COLOR_BGRA2GRAY);
    else
        grey = working;
    if (grey.type() != CV_8UC1)
        throw std::invalid_argument("Blob detector only supports 8-bit images!");

    const cv::Rect region = regionInside(viewer, grey.size());
    cv::Mat drawn = grey(region).clone();
    readParameters(viewer);
    detectVoids(drawn, viewer.blobParams);

    cv::Mat result;
    if (working.channels() == 1)
        cv::cvtColor(grey, result, cv::COLOR_GRAY2BGR);
    else
        result = working.clone();
    // A picture with alpha keeps it outside the region; the drawn region is opaque.
    if (result.channels() == 4)
        cv::cvtColor(drawn, drawn, cv::COLOR_BGR2BGRA);
    drawn.copyTo(result(region));
    viewer.showResult(result);
    viewer.refresh();
}

// A slider's command: with an image, detect again with every slider's value. It reads the
// sliders when it runs, so of the detections given one after another while the picture is
// read only the last need run.
void detectAgain(void* data)
{
    runSliderCommand(
        data,
        [](Xom_Image_Viewer& viewer) {
            if (viewer.hasImage())
                showDetection(viewer);
        },
        "Voids detection");
}

} // namespace

void detectVoids(cv::Mat& image, const cv::SimpleBlobDetector::Params& params)
{
    // A median filter against noise, then an unsharp mask that lifts the blobs' edges.
    cv::Mat filtered;
    cv::medianBlur(image, filtered, 5);
    cv::Mat blurred;
    cv::GaussianBlur(filtered, blurred, cv::Size(0, 0), 11.0, 0.0, cv::BORDER_DEFAULT);
    cv::addWeighted(filtered, 1.5, blurred, -0.5, 0.0, filtered);

    std::vector<cv::KeyPoint> keypoints;
    std::make_shared<Xom_SimpleBlobDetector>(params)->detect(filtered, keypoints, cv::Mat());
    const std::vector<std::vector<cv::Point>> contours = blobContours;

    if (image.channels() == 1)
        cv::cvtColor(image, image, cv::COLOR_GRAY2BGR);
    cv::drawContours(image, contours, -1, cv::Scalar(0, 255, 255, 0), 1, cv::LINE_AA, cv::noArray(), INT_MAX);
    for (size_t i = 0; i < keypoints.size(); ++i)
        cv::putText(image, std::to_string(i), cv::Point(cvRound(keypoints[i].pt.x), cvRound(keypoints[i].pt.y)),
                    cv::FONT_HERSHEY_PLAIN, 0.6, cv::Scalar(127, 255, 255, 255), 1, cv::LINE_8, false);
    for (const std::vector<cv::Point>& contour : contours) {
        std::cout << "area before: " << cv::contourArea(contour) << "\n";
        std::vector<cv::Point> simplified;
        cv::approxPolyDP(contour, simplified, 5.0, true);
        std::cout << "area after: " << cv::contourArea(simplified) << "\n";
    }
}

void Xom_Image_Viewer::createVoidsPanel()
{
    Fl_Group* const current = Fl_Group::current();
    const PanelColours colours = panelColours(*this);
    Xom_VLayout* column = beginPanelColumn(*leftBar, colours);
    Xom_VLayout* layout = beginPanelGroup("Voids Detection Parameters", groupHeight, groupLayoutHeight, colours);
    const int rowWidth = layout->w() - 10;
    const int labelWidth = rowLabelWidth();
    for (const WholeRow& row : wholeRows) {
        Xom_InputSlider* slider = makeIntSliderRow(rowWidth, row.label, labelWidth, row.start, row.minimum,
                                                   row.maximum, 50, colours.panel, colours.text);
        slider->slider->when(FL_WHEN_CHANGED);
        slider->callback = row.callback;
        slider->userData = this;
        voidsSliders[row.slot] = slider;
    }
    for (const DecimalRow& row : decimalRows) {
        Xom_FloatInputSlider* slider = makeFloatSliderRow(rowWidth, row.label, labelWidth, row.start, row.step,
                                                          row.minimum, row.maximum, colours.panel, colours.text);
        slider->slider->when(FL_WHEN_CHANGED);
        slider->callback = row.callback;
        slider->userData = this;
        voidsSliders[row.slot] = slider;
    }
    endPanelGroup(*layout);
    endPanelColumn(*column);
    addPanelButtons(*leftBar, panelButtons, *this, colours);
    Fl_Group::current(current);
}

void cbToggleVoidsPanel(Fl_Widget* widget, void* data)
{
    // The menu's mark is read now: it may move on while the command waits for a picture.
    if (const Fl_Menu_Item* picked = pickedItem(widget))
        runCommand(data, [shown = picked->value() != 0](Xom_Image_Viewer& viewer) {
            togglePanel(shown, viewer, *viewer.leftBar);
        });
}

void cbVoidsMinRepeatability(int, void* data)
{
    detectAgain(data);
}

void cbVoidsThresholdStep(int, void* data)
{
    detectAgain(data);
}

void cbVoidsMinThreshold(int, void* data)
{
    detectAgain(data);
}

void cbVoidsMaxThreshold(int, void* data)
{
    detectAgain(data);
}

void cbVoidsMinArea(double, void* data)
{
    detectAgain(data);
}

void cbVoidsMaxArea(double, void* data)
{
    detectAgain(data);
}

void cbVoidsMinCircularity(double, void* data)
{
    detectAgain(data);
}

void cbVoidsMinConvexity(double, void* data)
{
    detectAgain(data);
}

void cbVoidsMinInertia(double, void* data)
{
    detectAgain(data);
}

void cbVoidsUpdate(Fl_Widget*, void* data)
{
    detectAgain(data);
}

void cbVoidsReset(Fl_Widget*, void* data)
{
    runCommand(data, [](Xom_Image_Viewer& viewer) {
        // Row by row, each detecting with the values reset so far, as moving them would.
        const auto redetect = [&viewer] {
            if (viewer.hasImage())
                showDetection(viewer);
        };
        for (const WholeRow& row : wholeRows) {
            wholeSlider(viewer, row.slot).setValue(row.start);
            redetect();
        }
        for (const DecimalRow& row : decimalRows) {
            decimalSlider(viewer, row.slot).setValue(row.start);
            redetect();
        }
        showWorkingImage(viewer);
        viewer.reportEdit("Reset to default!", 5);
    });
}

void cbVoidsCancel(Fl_Widget*, void* data)
{
    runCommand(data, [](Xom_Image_Viewer& viewer) { cancelPanel(viewer, *viewer.leftBar, cbToggleVoidsPanel); });
}

} // namespace Pmx
