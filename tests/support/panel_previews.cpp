/*
 * Test fixture helpers that open a softened photo-like image in a viewer session and wait for its
 * first preview, then find adjustment sliders by their row label, type values into them, press
 * panel buttons and read the status bar. processedWith runs one configured engine pass for
 * comparison.
 */
#include "support/panel_previews.h"

#include "support/widget_events.h"

#include "toolkit/image_box.h"
#include "toolkit/inputs.h"

#include <FL/Fl.H>
#include <opencv2/imgproc.hpp>

#include <stdexcept>

namespace PmxTest {

cv::Mat processedWith(const cv::Mat& image, const std::function<void(Pmx::vbqImageProcessing&)>& setting)
{
    Pmx::vbqImageProcessing engine;
    setting(engine);
    cv::Mat result = image;
    engine.process(result);
    return result;
}

void PanelPreviews::open(int width, int height)
{
    // The blurred picture is both written to the file and kept in photo, so tests compare against
    // exactly what was opened.
    cv::GaussianBlur(makePhotoLike(width, height), photo, cv::Size(), 1.5);
    writeImageFile(file, photo);
    viewer = &session.open(file);
    pressKey(*viewer, 'a', FL_CTRL);
    awaitPreview(*viewer);
}

Pmx::Xom_InputSlider& PanelPreviews::slider(const char* label)
{
    // Each slider's label is the text of the first child of the row that holds it; an unknown
    // label throws std::runtime_error.
    for (Pmx::Xom_InputSlider* slider : viewer->adjustmentSliders)
        if (static_cast<const Pmx::Xom_Box*>(slider->parent()->child(0))->text == label)
            return *slider;
    throw std::runtime_error(std::string("no slider ") + label);
}

void PanelPreviews::type(const char* label, int value)
{
    typeAndEnter(*slider(label).input, std::to_string(value));
}

void PanelPreviews::press(const char* label)
{
    pressButton(*viewer->rightBar, label);
}

std::string PanelPreviews::status() const
{
    return viewer->statusBar->message->text;
}

} // namespace PmxTest
