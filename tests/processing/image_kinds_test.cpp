// The adjustment engine on every kind of image the viewer shows: each slider's parameter,
// at its ends and in between, either changes the picture or leaves it as it was, never
// fails with a library error, and never writes into pixels the caller still holds.

#include "processing/vbqImageProcessing.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fixtures.h"

using namespace Pmx;
using PmxTest::makeGradient;
using PmxTest::sameImage;

namespace {

struct Slider {
    const char* name;
    std::function<void(vbqImageProcessing&, int)> store;
    std::vector<int> values;
    bool anyDepth;  // works on every depth; the others are defined on 8-bit pixels only
};

const std::vector<Slider>& sliders()
{
    static const std::vector<Slider> all = {
        {"Brightness", [](vbqImageProcessing& e, int v) { e.brightness = v; }, {-100, -1, 1, 100}, true},
        {"Contrast", [](vbqImageProcessing& e, int v) { e.contrastGain = v; }, {-100, 50, 100}, true},
        {"Exposure", [](vbqImageProcessing& e, int v) { e.exposure = v; }, {-100, 30, 100}, false},
        {"Offset", [](vbqImageProcessing& e, int v) { e.contrast = v; }, {-100, 30, 100}, false},
        {"Gamma", [](vbqImageProcessing& e, int v) { e.gamma = v; }, {-100, 30, 100}, false},
        {"Blur",
         [](vbqImageProcessing& e, int v) {
             e.smoothingType = 1;
             e.smoothingSize = v;
         },
         {3, 999}, true},
        {"Smoothness", [](vbqImageProcessing& e, int v) { e.smoothnessSigma = v; }, {1, 5, 100}, true},
        {"Sharpness", [](vbqImageProcessing& e, int v) { e.sharpenSigma = v; }, {1, 255}, true},
        {"Details", [](vbqImageProcessing& e, int v) { e.detailSigma = v; }, {1, 100}, false},
        {"Saturation", [](vbqImageProcessing& e, int v) { e.saturation = v; }, {-100, 100}, false},
        {"Vibrance", [](vbqImageProcessing& e, int v) { e.vibrance = v; }, {-100, 100}, false},
        {"Hue", [](vbqImageProcessing& e, int v) { e.hue = v; }, {1, 254}, false},
        {"Sepia", [](vbqImageProcessing& e, int v) { e.sepia = v; }, {1, 100}, false},
        {"Posterize", [](vbqImageProcessing& e, int v) { e.clipLevel = v; }, {1, 100}, false},
        {"Threshold", [](vbqImageProcessing& e, int v) { e.sketchThreshold = v; }, {1, 128, 255}, false},
        {"Dots", [](vbqImageProcessing& e, int v) { e.dotSize = v; }, {6, 100}, false},
        {"Equalize", [](vbqImageProcessing& e, int v) { e.claheClipLimit = v; }, {1, 100}, false},
    };
    return all;
}

// The kinds of picture the viewer shows: 16-bit files are stretched to 8 bits when read,
// floating-point files stay as they are.
const int imageKinds[] = {CV_8UC1, CV_8UC3, CV_8UC4, CV_32FC1, CV_32FC3, CV_32FC4};

} // namespace

TEST(ImageKinds, EverySliderEitherAdjustsOrLeavesThePictureAndNeverFails)
{
    for (const int type : imageKinds) {
        const cv::Mat image = makeGradient(48, 36, type);
        const cv::Mat before = image.clone();
        for (const Slider& slider : sliders()) {
            for (const int value : slider.values) {
                SCOPED_TRACE(std::string(slider.name) + " " + std::to_string(value) + ", type " + std::to_string(type));
                vbqImageProcessing engine;
                slider.store(engine, value);
                cv::Mat result = image;
                ASSERT_NO_THROW(engine.process(result));
                EXPECT_FALSE(result.empty());
                EXPECT_TRUE(sameImage(image, before)) << "wrote into the caller's pixels";
                if (image.depth() != CV_8U && !slider.anyDepth) {
                    EXPECT_TRUE(sameImage(result, image)) << "an 8-bit operation changed another depth";
                }
            }
        }
    }
}

TEST(ImageKinds, AllSlidersTogetherLeaveTheCallersPixelsAlone)
{
    for (const int type : imageKinds) {
        SCOPED_TRACE(type);
        const cv::Mat image = makeGradient(64, 40, type);
        const cv::Mat before = image.clone();
        vbqImageProcessing engine;
        for (const Slider& slider : sliders())
            slider.store(engine, slider.values.front());
        cv::Mat result = image;
        ASSERT_NO_THROW(engine.process(result));
        EXPECT_TRUE(sameImage(image, before));
    }
}
