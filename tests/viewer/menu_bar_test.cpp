/*
 * Checks the viewer's menu bar against a fixed table. Each entry inside a menu must appear in
 * table order with its exact FLTK pathname, shortcut, flag bits and callback, and with the viewer
 * as user data wherever a callback is set. A second test checks the colours and text size the bar
 * starts with, that no item starts marked, and which entries of the bar's context menu are hidden.
 * Both tests build the viewer through ViewerSession. The first test stores a recent-file
 * preference before opening, so the Recent Files submenu has one entry to compare.
 */
#include "support/viewer_session.h"

#include "viewer/commands.h"
#include "viewer/settings_store.h"

#include <FL/Fl_Menu_Item.H>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Pmx;
using namespace PmxTest;

namespace {

// Short aliases for the FLTK item flag bits keep the table's flags column narrow. Several flags
// are combined with bitwise or, as in sub | div for a submenu header followed by a divider.
constexpr int sub = FL_SUBMENU;
constexpr int div = FL_MENU_DIVIDER;
constexpr int tog = FL_MENU_TOGGLE;
constexpr int rad = FL_MENU_RADIO;

// One expected menu entry. path is what item_pathname writes for the item, with every label's
// leading spaces and tab padding kept. shortcut is the FLTK modifier sum plus the key, or 0 for
// none. flags must equal the item's flags exactly, so an unlisted toggle or divider bit fails the
// test. callback is nullptr for submenu headers.
struct Row {
    const char* path;
    int shortcut;
    int flags;
    Fl_Callback* callback;
};

// The menu bar as the user must find it, item by item.
const Row expectedRows[] = {
    {" File /\t Open...\t\t\t", FL_CTRL + 'o', div, cbOpen},
    {" File /\t Save\t\t\t", FL_CTRL + 's', 0, cbSave},
    {" File /\t Save As...\t\t\t", 0, div, cbSaveAs},
    {" File /\t Create Video from Photos...\t\t\t", 0, div, cbCreateVideo},
    {" File /\t Print...\t\t\t", FL_CTRL + 'p', 0, cbPrint},
    {" File /\t Properties...\t\t\t", FL_ALT + FL_Enter, div, cbProperties},
    {" File /\t Recent Files\t\t\t", 0, sub | div, nullptr},
    {" File /\t Recent Files\t\t\t/    a&&b\\c.png\t\t\t", 0, 0, cbOpenRecent},
    {" File /\t Exit\t\t\t", FL_ALT + FL_F + 4, 0, cbExit},
    {" Edit /\t Reload\t\t\t", FL_CTRL + 'r', div, cbReload},
    {" Edit /\t Copy\t\t\t", FL_CTRL + 'c', 0, cbCopy},
    {" Edit /\t Paste\t\t\t", FL_CTRL + 'v', 0, cbPaste},
    {" Edit /\t Delete\t\t\t", FL_Delete, 0, cbDelete},
    {" Edit /\t Make a Copy...\t\t\t", 0, div, cbMakeCopy},
    {" Edit /\t Rotate\t\t\t", 0, sub, nullptr},
    {" Edit /\t Rotate\t\t\t/   180\xB0\t\t", 0, 0, cbRotate180},
    {" Edit /\t Rotate\t\t\t/   90\xB0 Clockwise\t\t", FL_CTRL + '.', 0, cbRotateClockwise},
    {" Edit /\t Rotate\t\t\t/   90\xB0 Counter Clockwise\t\t", FL_CTRL + ',', div, cbRotateCounterClockwise},
    {" Edit /\t Rotate\t\t\t/   Arbitrary...\t\t", 0, 0, cbRotateArbitrary},
    {" Edit /\t Flip\t\t\t", 0, sub | div, nullptr},
    {" Edit /\t Flip\t\t\t/   Horizontal\t\t\t", 0, 0, cbFlip},
    {" Edit /\t Flip\t\t\t/   Vertical\t\t\t", 0, 0, cbFlip},
    {" Edit /\t Flip\t\t\t/   Both\t\t\t", 0, 0, cbFlip},
    {" Edit /\t Math Operations\t\t\t", 0, sub, nullptr},
    {" Edit /\t Math Operations\t\t\t/   Add Image...\t\t\t", 0, 0, cbAddImage},
    {" Edit /\t Math Operations\t\t\t/   Subtract Image...\t\t\t", 0, 0, cbSubtractImage},
    {" Edit /\t Math Operations\t\t\t/   Multiply Image...\t\t\t", 0, 0, cbMultiplyImage},
    {" Edit /\t Math Operations\t\t\t/   Divide Image...\t\t\t", 0, div, cbDivideImage},
    {" Edit /\t Math Operations\t\t\t/   Blend Image...\t\t\t", 0, 0, cbBlendImage},
    {" Edit /\t Convert To\t\t\t", 0, sub | div, nullptr},
    {" Edit /\t Convert To\t\t\t/   Grayscale\t\t\t", FL_ALT + 'g', div, cbConvertToGrayscale},
    {" Edit /\t Convert To\t\t\t/   RGB\t\t\t", 0, 0, cbConvertToRgb},
    {" Edit /\t Convert To\t\t\t/   RGBA\t\t\t", 0, 0, cbConvertToRgba},
    {" Edit /\t Normalize\t\t\t", 0, div, cbNormalize},
    {" Edit /\t Invert\t\t\t", FL_ALT + 'i', 0, cbInvert},
    {" Edit /\t Batch Invert...\t\t\t", 0, div, cbBatchInvert},
    {" Edit /\t Crop\t\t\t", 0, div, cbCrop},
    {" Edit /\t Resize\t\t\t", 0, 0, cbResize},
    {" Edit /\t Batch Resize...\t\t\t", 0, div, cbBatchResize},
    {" Edit /\t Auto Enhance\t\t\t", 0, 0, cbAutoEnhance},
    {" Edit /\t Sharpen\t\t\t", 0, div, cbSharpen},
    {" Edit /\t Denoise\t\t\t", 0, sub | div, nullptr},
    {" Edit /\t Denoise\t\t\t/   Non-local Means...\t\t\t", 0, 0, cbDenoiseNlm},
    {" Edit /\t Denoise\t\t\t/   Gaussian...\t\t\t", 0, 0, cbDenoiseGaussian},
    {" Edit /\t Denoise\t\t\t/   Median...\t\t\t", 0, 0, cbDenoiseMedian},
    {" Edit /\t Denoise\t\t\t/   Bilateral...\t\t\t", 0, 0, cbDenoiseBilateral},
    {" Edit /\t Adjustments\t\t\t", 0, sub | div, nullptr},
    {" Edit /\t Adjustments\t\t\t/    Settings...\t\t\t", FL_CTRL + 'a', tog | div, cbToggleAdjustments},
    {" Edit /\t Adjustments\t\t\t/\tBatch Process...\t\t\t", 0, 0, cbBatchProcess},
    {" View /\t ROI\t\t\t", 0, sub | div, nullptr},
    {" View /\t ROI\t\t\t/\tReset\t\t\t", FL_BackSpace, div, cbResetRoi},
    {" View /\t ROI\t\t\t/    Lock Current\t\t", 0, tog, cbLockRoi},
    {" View /\t Draw\t\t\t", 0, sub, nullptr},
    {" View /\t Draw\t\t\t/    Fit\t\t\t", 0, rad, cbDrawMode},
    {" View /\t Draw\t\t\t/    Stretch\t\t\t", 0, rad, cbDrawMode},
    {" View /\t Draw\t\t\t/    Center\t\t\t", 0, rad, cbDrawMode},
    {" View /\t Window\t\t\t", 0, sub, nullptr},
    {" View /\t Window\t\t\t/\tSet Photo as Desktop Background\t\t\t", 0, div, cbSetDesktopBackground},
    {" View /\t Window\t\t\t/    Clean View\t\t\t", FL_CTRL + FL_F + 9, tog, cbCleanView},
    {" View /\t Window\t\t\t/    Always On Top\t\t\t", FL_CTRL + FL_F + 10, tog, cbAlwaysOnTop},
    {" View /\t Window\t\t\t/    Fullscreen\t\t\t", FL_CTRL + FL_F + 11, tog | div, cbFullscreen},
    {" View /\t Window\t\t\t/\tResize to Photo Size\t\t\t", 0, div, cbResizeToPhoto},
    {" View /\t Window\t\t\t/\tTheme Color...\t\t\t", 0, 0, cbThemeColor},
    {" View /\t Window\t\t\t/\tText Color...\t\t\t", 0, div, cbTextColor},
    {" View /\t Window\t\t\t/\tTransparency...\t\t\t", 0, 0, cbTransparency},
    {" View /\t Background\t\t\t", 0, sub | div, nullptr},
    {" View /\t Background\t\t\t/\tLight\t\t\t", 0, 0, cbBackgroundLight},
    {" View /\t Background\t\t\t/\tDark\t\t\t", 0, div, cbBackgroundDark},
    {" View /\t Background\t\t\t/\tChoose...\t\t\t", 0, 0, cbBackgroundChoose},
    {" View /\t Zoom\t\t\t", 0, sub | div, nullptr},
    {" View /\t Zoom\t\t\t/\tZoom in\t\t", FL_CTRL + FL_Page_Up, 0, cbZoomIn},
    {" View /\t Zoom\t\t\t/\tZoom out\t\t", FL_CTRL + FL_Page_Down, div, cbZoomOut},
    {" View /\t Zoom\t\t\t/\tZoom 100%\t\t", FL_CTRL + '0', 0, cbZoom100},
    {" View /\t Next...\t\t\t", FL_Left, 0, cbNext},
    {" View /\t Previous...\t\t\t", FL_Right, div, cbPrevious},
    {" View /\t Slideshow...\t\t\t", FL_F + 11, 0, cbSlideshow},
    {" Help /\t Website...\t\t\t", FL_CTRL + FL_F + 1, 0, cbWebsite},
    {" Help /\t Downloads...\t\t\t", 0, div, cbDownloads},
    {" Help /\t Check for Update...\t\t\t", 0, div, cbCheckForUpdate},
    {" Help /\t About...\t\t\t", 0, 0, cbAbout},
};

} // namespace

// The recent file's name holds the two characters the menu would read as markup.
TEST(MenuBar, HoldsEveryCommandWithItsLabelShortcutFlagsAndCallback)
{
    ViewerSession session;
    // The expected row keeps only the file name, not its folder: the ampersand appears doubled and
    // the backslash stays single. So the menu must escape the name before adding it.
    settingsStore.preferences().set("Recent_File", "/photos/a&b\\c.png");
    // The preference is set before open() so the menu is built with the recent file already in it.
    Xom_Image_Viewer& viewer = session.open();
    ASSERT_TRUE(viewer.menuBar->visible());

    // Walks the flat item array from menu() for size() entries. Entries with null text are submenu
    // terminators and are skipped.
    std::vector<const Fl_Menu_Item*> items;
    for (const Fl_Menu_Item* item = viewer.menuBar->menu(); item && item < viewer.menuBar->menu() + viewer.menuBar->size();
         ++item) {
        char path[1024];
        // item_pathname returns 0 only when the path fits the buffer and the item is found.
        // Top-level titles such as " File " contain no '/', so only entries inside a menu are
        // collected.
        if (item->text && viewer.menuBar->item_pathname(path, sizeof path, item) == 0 &&
            std::string(path).find('/') != std::string::npos)
            items.push_back(item);
    }
    // Asserting the count first stops the loop before it indexes past either array when an entry
    // is added or dropped.
    ASSERT_EQ(items.size(), std::size(expectedRows));
    for (size_t i = 0; i < items.size(); ++i) {
        const Fl_Menu_Item& item = *items[i];
        const Row& row = expectedRows[i];
        char path[1024];
        viewer.menuBar->item_pathname(path, sizeof path, &item);
        // Each failure is labelled with the 1-based row number and the expected path, so a shifted
        // entry can be found in the table.
        SCOPED_TRACE("row " + std::to_string(i + 1) + ": " + row.path);
        EXPECT_EQ(std::string(path), row.path);
        EXPECT_EQ(item.shortcut(), row.shortcut);
        EXPECT_EQ(item.flags, row.flags);
        EXPECT_EQ(item.callback(), row.callback);
        // Submenu headers have no callback, so user data is checked only for entries that run a
        // command.
        if (row.callback) {
            EXPECT_EQ(item.user_data(), &viewer);
        }
    }
}

TEST(MenuBar, StartsInTheThemeWithNoMarkAndTheBarsMenuTrimmed)
{
    ViewerSession session;
    Xom_Image_Viewer& viewer = session.open();
    // Colours are compared as raw Fl_Color values. The stored bar colour, the widget's colour and
    // popupColor must all be the same value.
    EXPECT_EQ(viewer.menuBar->barColor, 0x4a545900u);
    EXPECT_EQ(viewer.menuBar->color(), 0x4a545900u);
    EXPECT_EQ(viewer.menuBar->textcolor(), 0xffffff00u);
    EXPECT_EQ(viewer.menuBar->textsize(), 12);
    EXPECT_EQ(viewer.menuBar->popupColor, 0x4a545900u);
    EXPECT_FALSE(viewer.menuBar->contextEnabled);
    // value() is nonzero for a checked toggle or radio item. None may start checked, including the
    // Fullscreen and Always On Top toggles and the three Draw radio items.
    for (const Fl_Menu_Item* item = viewer.menuBar->menu(); item < viewer.menuBar->menu() + viewer.menuBar->size(); ++item)
        if (item->text) {
            EXPECT_FALSE(item->value()) << item->text << " starts marked";
        }

    // The context menu array ends at the first entry with null text. Exactly the two entries
    // labelled TopBar and LeftBar, with their tab padding, are hidden, and every other entry is
    // visible.
    for (const Fl_Menu_Item* item = barContextMenuItems(); item->text; ++item) {
        const std::string label = item->text;
        EXPECT_EQ(item->visible() != 0, label != "\tTopBar\t" && label != "\tLeftBar\t") << label;
    }
}
