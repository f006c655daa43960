#pragma once

#include "support/fixtures.h"
#include "support/temp_files.h"
#include "support/viewer_session.h"

#include "processing/vbqImageProcessing.h"
#include "viewer/Xom_Image_Viewer.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <functional>
#include <string>

namespace Pmx {
class Xom_InputSlider;
}

namespace PmxTest {

// The engine's own whole-picture call on the image with one setting.
cv::Mat processedWith(const cv::Mat& image, const std::function<void(Pmx::vbqImageProcessing&)>& setting);

// A photo larger than the window draws it, shown with the adjustments panel beside it.
class PanelPreviews : public testing::Test {
protected:
    // Writes a photo-like picture of this size as photo.png and opens it with the panel shown.
    void open(int width, int height);
    // The panel's slider so labelled.
    Pmx::Xom_InputSlider& slider(const char* label);
    // Types the value into the row of the slider so labelled, and presses Enter.
    void type(const char* label, int value);
    // Presses the panel's button so labelled.
    void press(const char* label);
    std::string status() const;

    TempDir dir;
    std::string file = dir.file("photo.png");
    cv::Mat photo;
    ViewerSession session;
    Pmx::Xom_Image_Viewer* viewer = nullptr;
};

} // namespace PmxTest
