/*
 * Tests the startup helpers: the filter that swallows some shortcuts, the first window size,
 * choosing the file to open from the arguments, which libraries the program binary needs before it
 * runs, and the global colours, boxes and sizes. holdKeys fakes held keys by writing FLTK's key
 * vector directly, so the filter can be exercised with no X events; the display must be open for
 * keysyms to map to keycodes.
 */
#include "viewer/startup.h"

#include "support/private_display.h"

#include <FL/Enumerations.H>
#include <FL/Fl.H>
#include <FL/Fl_Image.H>

#include <gtest/gtest.h>
// After the test headers: Xlib defines macros such as None.
#include <FL/x.H>

#include <cstring>
#include <filesystem>
#include <unistd.h>

// FLTK's record of the keys held down, which Fl::event_key(int) reads on X11; the tests
// hold keys by setting it as a key press does.
extern char fl_key_vector[32];

using namespace Pmx;

namespace {

void holdKeys(std::initializer_list<int> keysyms)
{
    // The display must be open before fl_display can map a keysym to a keycode.
    fl_open_display();
    // Clearing first releases whatever a previous call held.
    std::memset(fl_key_vector, 0, sizeof fl_key_vector);
    for (const int keysym : keysyms) {
        const int code = XKeysymToKeycode(fl_display, static_cast<KeySym>(keysym));
        // A keysym with no keycode in this keyboard map cannot be held.
        ASSERT_NE(code, 0) << keysym;
        // One bit per keycode, eight to a byte: keycode 9 sets bit 1 of byte 1.
        fl_key_vector[code / 8] |= static_cast<char>(1 << (code % 8));
    }
}

} // namespace

// Escape is consumed only as a shortcut, never as a key press, while Ctrl with plus or minus is
// consumed on any event, a button push included.
TEST(GlobalShortcutFilter, ConsumesUnusedEscapeShortcutsAndCtrlPlusOrMinus)
{
    const struct {
        const char* name;
        int event;
        int state;
        std::initializer_list<int> held;
        int consumed;
    } cases[] = {
        {"Escape shortcut", FL_SHORTCUT, 0, {FL_Escape}, 1},
        {"Escape key press", FL_KEYDOWN, 0, {FL_Escape}, 0},
        {"other shortcut", FL_SHORTCUT, 0, {'a'}, 0},
        {"Ctrl and plus", FL_SHORTCUT, FL_CTRL, {'+'}, 1},
        {"Ctrl and minus on any event", FL_KEYUP, FL_CTRL, {'-'}, 1},
        {"Ctrl and minus with a push", FL_PUSH, FL_CTRL | FL_BUTTON1, {'-'}, 1},
        {"plus without Ctrl", FL_SHORTCUT, FL_SHIFT, {'+'}, 0},
        {"Ctrl alone", FL_SHORTCUT, FL_CTRL, {}, 0},
        {"Ctrl and another key", FL_SHORTCUT, FL_CTRL, {'m'}, 0},
    };
    for (const auto& c : cases) {
        holdKeys(c.held);
        // The modifier state is written directly, as the filter reads Ctrl and Shift from it.
        Fl::e_state = c.state;
        EXPECT_EQ(globalShortcutFilter(c.event), c.consumed) << c.name;
    }
    // Releases every key so later tests see none held.
    holdKeys({});
}

TEST(Startup, TheFirstWindowIsHalfTheWorkArea)
{
    const struct {
        int workWidth, workHeight, width, height;
    } cases[] = {{1920, 1040, 960, 520}, {1365, 767, 682, 383}, {1, 1, 0, 0}};
    for (const auto& c : cases) {
        const WindowSize size = initialWindowSize(c.workWidth, c.workHeight);
        EXPECT_EQ(size.width, c.width) << c.workWidth;
        EXPECT_EQ(size.height, c.height) << c.workHeight;
    }
}

// Only an argument count of exactly 2 with a non-empty argument yields a path; a relative one is
// joined to the working directory with a slash and not normalised, so ./ stays in it.
TEST(Startup, OnlyASingleArgumentIsTheFileToOpenMadeAbsolute)
{
    const std::string cwd = std::filesystem::current_path().string();
    const char* none[] = {"pelmox", nullptr};
    const char* absolute[] = {"pelmox", "/pics/a b.png", nullptr};
    const char* relative[] = {"pelmox", "pics/a.png", nullptr};
    const char* dotted[] = {"pelmox", "./a.png", nullptr};
    const char* empty[] = {"pelmox", "", nullptr};
    const char* two[] = {"pelmox", "/pics/a.png", "/pics/b.png", nullptr};
    EXPECT_EQ(startupPath(1, none), "");
    EXPECT_EQ(startupPath(2, absolute), "/pics/a b.png");
    EXPECT_EQ(startupPath(2, relative), cwd + "/pics/a.png");
    EXPECT_EQ(startupPath(2, dotted), cwd + "/./a.png");
    EXPECT_EQ(startupPath(2, empty), "");
    EXPECT_EQ(startupPath(3, two), "");
    EXPECT_EQ(startupPath(0, none), "");
}

TEST(Startup, TheProgramBindsNoCodecVideoOrNetworkLibraryBeforeItRuns)
{
    // Those come with more than a hundred libraries; the program loads them on demand.
    const std::string dynamicSection = PmxTest::runAndCapture({"readelf", "-d", PMX_PROGRAM});
    // The binary must list needed libraries at all, or the absence checks below would pass on
    // empty output.
    ASSERT_NE(dynamicSection.find("(NEEDED)"), std::string::npos) << dynamicSection;
    EXPECT_NE(dynamicSection.find("libopencv_core"), std::string::npos) << dynamicSection;
    for (const char* library : {"libopencv_imgcodecs", "libopencv_videoio", "libcurl"})
        EXPECT_EQ(dynamicSection.find(library), std::string::npos) << library;
}

TEST(Startup, TheGlobalLookSetsColoursBoxesAndSizes)
{
    // The look must be applied before the colour map is read.
    applyGlobalLook();
    const struct {
        Fl_Color index;
        unsigned char r, g, b;
    } colours[] = {{FL_BACKGROUND_COLOR, 74, 84, 89}, {FL_BACKGROUND2_COLOR, 255, 255, 255},
                   {FL_SELECTION_COLOR, 253, 244, 191}, {FL_DARK3, 74, 84, 89},
                   {FL_DARK2, 54, 64, 69}, {FL_LIGHT3, 69, 79, 84},
                   {FL_LIGHT2, 74, 84, 89}, {FL_LIGHT1, 79, 89, 94},
                   {FL_BLACK, 44, 54, 59}};
    for (const auto& c : colours) {
        unsigned char r, g, b;
        Fl::get_color(c.index, r, g, b);
        EXPECT_EQ(r, c.r) << c.index;
        EXPECT_EQ(g, c.g) << c.index;
        EXPECT_EQ(b, c.b) << c.index;
    }
    // A colour given as RGB 0, 0, 0 is the index FL_BLACK, so it draws as 44, 54, 59.
    EXPECT_EQ(fl_rgb_color(0, 0, 0), FL_BLACK);
    // The up, down and round-up boxes take the frame widths of flat and border boxes.
    EXPECT_EQ(Fl::box_dx(FL_UP_BOX), Fl::box_dx(FL_FLAT_BOX));
    EXPECT_EQ(Fl::box_dx(FL_DOWN_BOX), Fl::box_dx(FL_BORDER_BOX));
    EXPECT_EQ(Fl::box_dx(FL_ROUND_UP_BOX), Fl::box_dx(FL_BORDER_BOX));
    EXPECT_EQ(FL_NORMAL_SIZE, 13);
    // Widgets draw no focus box.
    EXPECT_FALSE(Fl::option(Fl::OPTION_VISIBLE_FOCUS));
    EXPECT_STREQ(Fl::get_font(FL_HELVETICA), "Segoe UI");
    // Scaled RGB images are resampled bilinearly.
    EXPECT_EQ(Fl_Image::RGB_scaling(), FL_RGB_SCALING_BILINEAR);
}
