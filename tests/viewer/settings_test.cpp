/*
 * Checks that the viewer's window geometry, theme and text colours, picture background, fit mode,
 * transparency and recent file outlast a run, that a first run uses defaults, and that damaged or
 * off-screen values are brought into range. The helpers read what a run left behind: entries of
 * the FLTK colour map, the one Recent Files menu item, and raw values in the settings store's
 * preferences. The tests depend on order: values are written and the store closed before a
 * Xom_Image_Viewer is built, because the next viewer is then constructed over that file, as a
 * later run would be.
 */
#include "support/fixtures.h"
#include "support/viewer_session.h"

#include "platform/update_checker.h"
#include "platform/window_opacity.h"
#include "toolkit/image_box.h"
#include "viewer/settings_store.h"

#include <FL/Fl.H>
#include <FL/Fl_Preferences.H>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <initializer_list>
#include <limits>
#include <string>

using namespace Pmx;
using namespace PmxTest;

namespace {

// Gives colour-map entries equality so EXPECT_EQ can compare them whole.
struct Rgb {
    int r, g, b;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};

// Lets gtest print a failing Rgb as three channels.
std::ostream& operator<<(std::ostream& out, const Rgb& c)
{
    return out << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

// Reads the RGB that the FLTK colour map holds at an index, so a test sees what the theme wrote
// into entries such as FL_BACKGROUND_COLOR, FL_DARK3 and FL_LIGHT3.
Rgb colourMapEntry(Fl_Color index)
{
    uchar r, g, b;
    Fl::get_color(index, r, g, b);
    return {r, g, b};
}

// The text of the one item of File / Recent Files.
std::string recentFileItem(Xom_Image_Viewer& viewer)
{
    // The path must match the menu labels exactly, spaces and tabs included; submenu[1] is the
    // first item after the submenu's own entry, and an absent submenu or item yields an empty
    // string.
    const Fl_Menu_Item* submenu = viewer.menuBar->find_item(" File /\t Recent Files\t\t\t");
    return submenu && submenu[1].text ? submenu[1].text : "";
}

std::string storedText(const char* key)
{
    // The 1024-byte buffer bounds what is read; an absent key reads as the empty default.
    char value[1024] = {};
    settingsStore.preferences().get(key, value, "", sizeof value);
    return value;
}

int storedInt(const char* key)
{
    // -1 comes back when the key is absent, so a missing key and a stored 0 are told apart.
    int value = -1;
    settingsStore.preferences().get(key, value, -1);
    return value;
}

// Writes the values into the store and its file, as a run before this one left them.
void storeBeforeStart(std::initializer_list<std::pair<const char*, int>> values)
{
    for (const auto& [key, value] : values)
        settingsStore.preferences().set(key, value);
    // Closing writes the values to the store's file, which the viewer built next reads back.
    settingsStore.close();
}

} // namespace

TEST(Settings, AFirstRunUsesTheDefaultsAndStoresEveryKeyButTheRecentFile)
{
    ViewerSession session;
    Xom_Image_Viewer& viewer = session.open();

    EXPECT_EQ(viewer.w(), 960);
    EXPECT_EQ(viewer.h(), 520);
    EXPECT_EQ(colourMapEntry(FL_BACKGROUND_COLOR), (Rgb{74, 84, 89}));
    EXPECT_EQ(colourMapEntry(FL_DARK3), (Rgb{74, 84, 89}));
    // FL_LIGHT3 is the theme 10 lower in each channel: 74, 84, 89 gives 64, 74, 79.
    EXPECT_EQ(colourMapEntry(FL_LIGHT3), (Rgb{64, 74, 79}));
    EXPECT_EQ(viewer.textColor, (std::array<std::uint8_t, 3>{255, 255, 255}));
    // The background is an RGB Fl_Color: 0xee, 0xf3, 0xfa are 238, 243, 250, the BackG values
    // stored below.
    EXPECT_EQ(viewer.imageBox->color(), 0xeef3fa00u);
    EXPECT_EQ(viewer.imageBox->imageWidget->color(), 0xeef3fa00u);
    EXPECT_EQ(viewer.imageBox->fitMode, 0);
    EXPECT_FLOAT_EQ(viewer.transparency, 1.0f);
    // Transparency 1.0 gives full opacity, 255.
    EXPECT_EQ(Platform::windowOpacity(viewer), 255);
    // With nothing recent the menu shows a placeholder name, yet no Recent_File key is stored.
    EXPECT_EQ(recentFileItem(viewer), "    unknown.png\t\t\t");

    session.close();
    const struct {
        const char* key;
        int value;
    } stored[] = {{"Width", 960}, {"Height", 520}, {"ThemeR", 74}, {"ThemeG", 84}, {"ThemeB", 89},
                  {"TextR", 255}, {"TextG", 255},  {"TextB", 255},  {"BackGR", 238}, {"BackGG", 243},
                  {"BackGB", 250}, {"DrawType", 0}};
    for (const auto& entry : stored)
        EXPECT_EQ(storedInt(entry.key), entry.value) << entry.key;
    // Transparency is stored as text, so 1.0 reads back as "1".
    EXPECT_EQ(storedText("Transparency"), "1");
    // Only the presence of the position keys is checked, not their values.
    EXPECT_TRUE(settingsStore.has("PosX"));
    EXPECT_TRUE(settingsStore.has("PosY"));
    EXPECT_FALSE(settingsStore.has("Recent_File"));
}

TEST(Settings, WhatOneRunStoresTheNextRunRestoresAndIsShownWhileBuilding)
{
    TempDir files;
    const std::string photo = files.file("beach.jpg");
    writeImageFile(photo, makeGradient(64, 48, CV_8UC3));

    ViewerSession session;
    {
        Xom_Image_Viewer& viewer = session.open(photo);
        viewer.resize(100, 80, 800, 500);
        viewer.setThemeColor(5, 5, 5);
        viewer.textColor = {10, 20, 30};
        // FL_BLACK is stored as 0 in each background channel, as the next checks show.
        viewer.imageBox->color(FL_BLACK);
        viewer.transparency = 0.5f;
        viewer.imageBox->fitMode = 2;
        session.close();
    }
    EXPECT_EQ(storedText("Recent_File"), photo);
    EXPECT_EQ(storedInt("BackGR"), 0);
    EXPECT_EQ(storedInt("BackGG"), 0);
    EXPECT_EQ(storedInt("BackGB"), 0);

    // Built directly rather than through the session, so the constructor alone restores the stored
    // state; its 0, 0, 960, 520 give way to the stored 100, 80, 800, 500.
    Xom_Image_Viewer viewer(0, 0, 960, 520);
    EXPECT_TRUE(viewer.shown()) << "a stored transparency shows the window while it is built";
    EXPECT_EQ(viewer.x(), 100);
    EXPECT_EQ(viewer.y(), 80);
    EXPECT_EQ(viewer.w(), 800);
    EXPECT_EQ(viewer.h(), 500);
    EXPECT_EQ(colourMapEntry(FL_BACKGROUND_COLOR), (Rgb{5, 5, 5}));
    EXPECT_EQ(colourMapEntry(FL_DARK3), (Rgb{5, 5, 5}));
    // The same 10-lower rule applied to a theme of 5 gives 251 in each channel, the byte value of
    // 5 - 10.
    EXPECT_EQ(colourMapEntry(FL_LIGHT3), (Rgb{251, 251, 251}));
    EXPECT_EQ(viewer.textColor, (std::array<std::uint8_t, 3>{10, 20, 30}));
    EXPECT_EQ(viewer.imageBox->color(), FL_BLACK);
    EXPECT_EQ(viewer.imageBox->fitMode, 2);
    EXPECT_FLOAT_EQ(viewer.transparency, 0.5f);
    // 0.5 of 255 is 127.5, which shows as 127.
    EXPECT_EQ(Platform::windowOpacity(viewer), 127);
    // The item names only the file, not its folder.
    EXPECT_EQ(recentFileItem(viewer), "    beach.jpg\t\t\t");

    // The toolkit makes a new X window on every show; it must carry the opacity too.
    viewer.hide();
    viewer.show();
    EXPECT_EQ(Platform::windowOpacity(viewer), 127);
}

TEST(Settings, TheUpdateCheckerIsSetUpWithTheWindowAndCleanedUpWhenItCloses)
{
    ViewerSession session;
    Xom_Image_Viewer& viewer = session.open();
    const Platform::UpdateCheckerSettings& checker = Platform::updateCheckerSettings();
    EXPECT_EQ(checker.appcastUrl.rfind("https://", 0), 0u) << checker.appcastUrl;
    EXPECT_EQ(checker.companyName, L"PELMOX");
    EXPECT_EQ(checker.appName, L"Pelmox Photo Viewer");
    EXPECT_EQ(checker.appVersion, L"1.5.2");
    EXPECT_TRUE(checker.initialised);
    // Closing the window tears the checker down and hides the window.
    viewer.close();
    EXPECT_FALSE(checker.initialised);
    EXPECT_FALSE(viewer.shown());
}

TEST(Settings, DamagedValuesAreClampedToWhatTheWindowAndItsDialogsAllow)
{
    const float notANumber = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* name;
        int width, height;
        float transparency;
        int themeRed;
        // A row's expected transparency of 1.0 covers both too large a value and NaN.
        int expectedWidth, expectedHeight;  // 0: the smallest the window may be made
        float expectedTransparency;
        int expectedRed;
    } cases[] = {
        {"tiny window", 5, -3, 0.5f, 74, 0, 0, 0.5f, 74},
        {"too opaque", 900, 480, 7.0f, 74, 900, 480, 1.0f, 74},
        {"too clear", 900, 480, 0.01f, 74, 900, 480, 0.1f, 74},
        {"not a number", 900, 480, notANumber, 74, 900, 480, 1.0f, 74},
        {"colour beyond a byte", 900, 480, 1.0f, 300, 900, 480, 1.0f, 44},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own session, so one row's stored values cannot reach the next.
        ViewerSession session;
        // Transparency is a float, which storeBeforeStart cannot take; it is set first and written
        // with the rest when that helper closes the store.
        settingsStore.preferences().set("Transparency", c.transparency);
        storeBeforeStart({{"Width", c.width}, {"Height", c.height}, {"ThemeR", c.themeRed}});

        const Xom_Image_Viewer viewer(0, 0, 960, 520);
        EXPECT_EQ(viewer.w(), c.expectedWidth ? c.expectedWidth : viewer.minWidth);
        EXPECT_EQ(viewer.h(), c.expectedHeight ? c.expectedHeight : viewer.minHeight);
        EXPECT_FLOAT_EQ(viewer.transparency, c.expectedTransparency);
        // A red of 300 comes back as 44, that is 300 - 256.
        EXPECT_EQ(viewer.themeColor[0], c.expectedRed);
    }
}

TEST(Settings, AStoredWindowLargerThanTheScreenOrBesideItComesBackOnTheWorkArea)
{
    int X, Y, W, H;
    // The expected positions and sizes are derived from this machine's work area.
    Fl::screen_work_area(X, Y, W, H);
    const struct {
        const char* name;
        int x, y, w, h;
        int expectedX, expectedY, expectedW, expectedH;
    } cases[] = {
        {"resized to a 6000 x 4000 photo", 0, 0, 6008, 4080, X, Y, W, H},
        {"past the right and lower edges", X + W - 100, Y + H - 50, 960, 520, X + W - 960, Y + H - 520, 960, 520},
        {"past the left and upper edges", X - 400, Y - 50, 960, 520, X, Y, 960, 520},
        {"inside", X + 10, Y + 20, 960, 520, X + 10, Y + 20, 960, 520},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ViewerSession session;
        // Position and size are both stored, since the correction works on the whole rectangle:
        // too large fills the work area, past an edge is moved back inside it, inside stays put.
        storeBeforeStart({{"PosX", c.x}, {"PosY", c.y}, {"Width", c.w}, {"Height", c.h}});

        const Xom_Image_Viewer viewer(0, 0, 960, 520);
        EXPECT_EQ(viewer.x(), c.expectedX);
        EXPECT_EQ(viewer.y(), c.expectedY);
        EXPECT_EQ(viewer.w(), c.expectedW);
        EXPECT_EQ(viewer.h(), c.expectedH);
    }
}

TEST(Settings, ALongRecentFileIsCutToTheMenuBuffer)
{
    ViewerSession session;
    // One slash and 599 letters make 600 characters, of which the first 511 are kept.
    const std::string longPath = "/" + std::string(599, 'a');
    settingsStore.preferences().set("Recent_File", longPath.c_str());
    settingsStore.close();

    Xom_Image_Viewer& viewer = session.open();
    EXPECT_EQ(viewer.recentPath, longPath.substr(0, 511));
}
