// The small windows of the platform layer in the program's themes.
#include <gtest/gtest.h>

#include "platform/properties_window.h"
#include "platform/update_checker.h"
#include "platform/window_look.h"
#include "support/event_loop.h"
#include "support/fixtures.h"
#include "support/temp_files.h"
#include "support/widget_pixels.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Window.H>
#include <opencv2/imgcodecs.hpp>

#include <functional>
#include <vector>
#include <string>

using namespace Pmx;
using namespace PmxTest;

namespace {

struct Theme {
    const char* name;
    // Colours are in BGR order, as OpenCV stores pixels, so they can be compared directly with
    // drawn pixels.
    cv::Vec3b background;  // BGR
    cv::Vec3b text;
};

void useTheme(const Theme& theme)
{
    // Fl::set_color takes red, green and blue, so each BGR triple is passed in reverse order.
    Fl::set_color(FL_BACKGROUND_COLOR, theme.background[2], theme.background[1], theme.background[0]);
    Fl::set_color(Platform::themeTextColour, theme.text[2], theme.text[1], theme.text[0]);
}

Fl_Window* windowTitled(const std::string& title)
{
    for (Fl_Window* window = Fl::first_window(); window; window = Fl::next_window(window))
        if (window->label() && title == window->label())
            return window;
    return nullptr;
}

// The pixels along the widget's edge, as drawn in the window's pixels.
cv::Mat edgeOf(const cv::Mat& window, const Fl_Widget& widget)
{
    // Rows stay 1×w with three channels. Each column is cloned to make it continuous, then
    // reshaped into a 1×h row, so hconcat can join all four into one row. A 80×24 button gives
    // 2·80 + 2·24 = 208 pixels.
    const cv::Mat box = window(cv::Rect(widget.x(), widget.y(), widget.w(), widget.h()));
    cv::Mat edge;
    cv::hconcat(std::vector<cv::Mat>{box.row(0), box.row(box.rows - 1), box.col(0).clone().reshape(3, 1),
                                     box.col(box.cols - 1).clone().reshape(3, 1)},
                edge);
    return edge;
}

// Every label of the window is drawn with pixels of the text colour on the background, and
// every shown button has a visible edge.
void expectThemed(Fl_Window& window, const Theme& theme)
{
    const cv::Mat pixels = drawnPixels(window);
    // The pixel at (1,1), just inside the window's corner, stands for the background.
    EXPECT_EQ(pixels.at<cv::Vec3b>(1, 1), theme.background) << "the window's background";
    int labels = 0;
    for (int i = 0; i < window.children(); ++i) {
        const Fl_Widget& child = *window.child(i);
        // Hidden children and children without a label or with an empty one draw no text and are
        // skipped.
        if (!child.visible() || !child.label() || !*child.label())
            continue;
        SCOPED_TRACE(child.label());
        const cv::Mat area = pixels(cv::Rect(child.x(), child.y(), child.w(), child.h()));
        EXPECT_LE(nearestTo(area, theme.text), 24) << "text in the theme's text colour";
        // Only buttons are checked for an edge. Boxes and other labelled widgets only need their
        // text.
        if (dynamic_cast<const Fl_Button*>(&child)) {
            EXPECT_GE(farthestFrom(edgeOf(pixels, child), theme.background), 40) << "a button's edge";
        }
        ++labels;
    }
    // At least two labelled children are required, so a window that draws almost nothing cannot
    // pass.
    EXPECT_GE(labels, 2);
}

class PlatformWindowLook : public testing::Test {
protected:
    void TearDown() override
    {
        // Every window is closed by running its callback until none remain. Fl::wait(0) then lets
        // FLTK process the closings, and the grey-on-black colours of the toolkit's look are
        // restored for later tests.
        win_sparkle_cleanup();
        while (Fl_Window* window = Fl::first_window())
            window->do_callback();
        Fl::wait(0);
        useTheme({"toolkit's", {192, 192, 192}, {0, 0, 0}});
    }
    TempHome home;
    TempDir folder;
};

} // namespace

TEST_F(PlatformWindowLook, ThePropertiesAndUpdateWindowsTakeTheThemeAndFrameTheirButtons)
{
    const std::string photo = folder.file("photo.png");
    writeImageFile(photo, makeGradient(64, 48, CV_8UC3));
    const std::function<Fl_Window*()> windows[] = {
        [&] {
            return Platform::showPropertiesWindow(photo, [](const std::string& path) { return cv::imread(path); });
        },
        [] {
            // With no feed address the check needs no server and answers at once.
            win_sparkle_set_appcast_url("");
            win_sparkle_init();
            win_sparkle_check_update_with_ui();
            // Without a feed the answer comes at once: it says so.
            pumpUntil([] {
                const Fl_Window* window = windowTitled("Software Update");
                return window && window->child(0)->label() &&
                       std::string(window->child(0)->label()).find("No update feed") != std::string::npos;
            });
            return windowTitled("Software Update");
        },
    };
    const Theme themes[] = {
        {"dark", {89, 84, 74}, {255, 255, 255}},
        {"light", {250, 243, 238}, {40, 30, 20}},
    };
    for (const Theme& theme : themes) {
        SCOPED_TRACE(theme.name);
        useTheme(theme);
        for (const auto& open : windows) {
            Fl_Window* window = open();
            ASSERT_NE(window, nullptr);
            SCOPED_TRACE(window->label());
            expectThemed(*window, theme);
            // Each window is closed and the checker cleaned up before the next opener runs, so
            // windowTitled finds only the new window.
            window->do_callback();
            win_sparkle_cleanup();
            Fl::wait(0);
        }
    }
}
