/*
 * Builds the viewer's menu bar from one fixed table of commands. createMenuBar first colours the
 * bar and its pop-ups from the stored theme and text colours and hides two items of the bar's
 * context menu. It then adds every table row in order, so the table's order is the menu's order.
 * Each row's slash-separated path places it in its submenu, and its callback receives the viewer
 * as user data. The one row without a path takes its label from the settings at build time.
 */
#include "viewer/commands.h"

#include <FL/Fl_Menu_Item.H>

#include <cstring>
#include <string>

namespace Pmx {

namespace {

// One row of the table: the label path (levels split at '/'), a shortcut (0 for none), the
// callback (null for a submenu heading) and the toolkit's item flags.
struct MenuCommand {
    const char* path;
    int shortcut;
    Fl_Callback* callback;
    int flags;
};

// Where the recent file's item goes: its label is made from the settings when the menu is built.
constexpr const char* recentFileItem = nullptr;

// Short names for the toolkit's item flags so the table's rows stay readable; they are combined
// with '|', as in submenu | divider.
constexpr int submenu = FL_SUBMENU;
constexpr int divider = FL_MENU_DIVIDER;
constexpr int toggle = FL_MENU_TOGGLE;
constexpr int radio = FL_MENU_RADIO;

// Every command of the menu bar. Labels carry blanks and tabs that the toolkit draws as
// space; "\xB0" is the Latin-1 degree sign.
constexpr MenuCommand menuCommands[] = {
    {" File /\t Open...\t\t\t", FL_CTRL + 'o', cbOpen, divider},
    {" File /\t Save\t\t\t", FL_CTRL + 's', cbSave, 0},
    {" File /\t Save As...\t\t\t", 0, cbSaveAs, divider},
    {" File /\t Create Video from Photos...\t\t\t", 0, cbCreateVideo, divider},
    {" File /\t Print...\t\t\t", FL_CTRL + 'p', cbPrint, 0},
    {" File /\t Properties...\t\t\t", FL_ALT + FL_Enter, cbProperties, divider},
    {" File /\t Recent Files\t\t\t", 0, nullptr, submenu | divider},
    {recentFileItem, 0, cbOpenRecent, 0},
    {" File /\t Exit\t\t\t", FL_ALT + FL_F + 4, cbExit, 0},
    {" Edit /\t Reload\t\t\t", FL_CTRL + 'r', cbReload, divider},
    {" Edit /\t Copy\t\t\t", FL_CTRL + 'c', cbCopy, 0},
    {" Edit /\t Paste\t\t\t", FL_CTRL + 'v', cbPaste, 0},
    {" Edit /\t Delete\t\t\t", FL_Delete, cbDelete, 0},
    {" Edit /\t Make a Copy...\t\t\t", 0, cbMakeCopy, divider},
    {" Edit /\t Rotate\t\t\t", 0, nullptr, submenu},
    {" Edit /\t Rotate\t\t\t/   180\xB0\t\t", 0, cbRotate180, 0},
    {" Edit /\t Rotate\t\t\t/   90\xB0 Clockwise\t\t", FL_CTRL + '.', cbRotateClockwise, 0},
    {" Edit /\t Rotate\t\t\t/   90\xB0 Counter Clockwise\t\t", FL_CTRL + ',', cbRotateCounterClockwise, divider},
    {" Edit /\t Rotate\t\t\t/   Arbitrary...\t\t", 0, cbRotateArbitrary, 0},
    {" Edit /\t Flip\t\t\t", 0, nullptr, submenu | divider},
    {" Edit /\t Flip\t\t\t/   Horizontal\t\t\t", 0, cbFlip, 0},
    {" Edit /\t Flip\t\t\t/   Vertical\t\t\t", 0, cbFlip, 0},
    {" Edit /\t Flip\t\t\t/   Both\t\t\t", 0, cbFlip, 0},
    {" Edit /\t Math Operations\t\t\t", 0, nullptr, submenu},
    {" Edit /\t Math Operations\t\t\t/   Add Image...\t\t\t", 0, cbAddImage, 0},
    {" Edit /\t Math Operations\t\t\t/   Subtract Image...\t\t\t", 0, cbSubtractImage, 0},
    {" Edit /\t Math Operations\t\t\t/   Multiply Image...\t\t\t", 0, cbMultiplyImage, 0},
    {" Edit /\t Math Operations\t\t\t/   Divide Image...\t\t\t", 0, cbDivideImage, divider},
    {" Edit /\t Math Operations\t\t\t/   Blend Image...\t\t\t", 0, cbBlendImage, 0},
    {" Edit /\t Convert To\t\t\t", 0, nullptr, submenu | divider},
    {" Edit /\t Convert To\t\t\t/   Grayscale\t\t\t", FL_ALT + 'g', cbConvertToGrayscale, divider},
    {" Edit /\t Convert To\t\t\t/   RGB\t\t\t", 0, cbConvertToRgb, 0},
    {" Edit /\t Convert To\t\t\t/   RGBA\t\t\t", 0, cbConvertToRgba, 0},
    {" Edit /\t Normalize\t\t\t", 0, cbNormalize, divider},
    {" Edit /\t Invert\t\t\t", FL_ALT + 'i', cbInvert, 0},
    {" Edit /\t Batch Invert...\t\t\t", 0, cbBatchInvert, divider},
    {" Edit /\t Crop\t\t\t", 0, cbCrop, divider},
    {" Edit /\t Resize\t\t\t", 0, cbResize, 0},
    {" Edit /\t Batch Resize...\t\t\t", 0, cbBatchResize, divider},
    {" Edit /\t Auto Enhance\t\t\t", 0, cbAutoEnhance, 0},
    {" Edit /\t Sharpen\t\t\t", 0, cbSharpen, divider},
    {" Edit /\t Denoise\t\t\t", 0, nullptr, submenu | divider},
    {" Edit /\t Denoise\t\t\t/   Non-local Means...\t\t\t", 0, cbDenoiseNlm, 0},
    {" Edit /\t Denoise\t\t\t/   Gaussian...\t\t\t", 0, cbDenoiseGaussian, 0},
    {" Edit /\t Denoise\t\t\t/   Median...\t\t\t", 0, cbDenoiseMedian, 0},
    {" Edit /\t Denoise\t\t\t/   Bilateral...\t\t\t", 0, cbDenoiseBilateral, 0},
    {" Edit /\t Adjustments\t\t\t", 0, nullptr, submenu | divider},
    {" Edit /\t Adjustments\t\t\t/    Settings...\t\t\t", FL_CTRL + 'a', cbToggleAdjustments, toggle | divider},
    {" Edit /\t Adjustments\t\t\t/\tBatch Process...\t\t\t", 0, cbBatchProcess, 0},
    {" View /\t ROI\t\t\t", 0, nullptr, submenu | divider},
    {" View /\t ROI\t\t\t/\tReset\t\t\t", FL_BackSpace, cbResetRoi, divider},
    {" View /\t ROI\t\t\t/    Lock Current\t\t", 0, cbLockRoi, toggle},
    {" View /\t Draw\t\t\t", 0, nullptr, submenu},
    {" View /\t Draw\t\t\t/    Fit\t\t\t", 0, cbDrawMode, radio},
    {" View /\t Draw\t\t\t/    Stretch\t\t\t", 0, cbDrawMode, radio},
    {" View /\t Draw\t\t\t/    Center\t\t\t", 0, cbDrawMode, radio},
    {" View /\t Window\t\t\t", 0, nullptr, submenu},
    {" View /\t Window\t\t\t/\tSet Photo as Desktop Background\t\t\t", 0, cbSetDesktopBackground, divider},
    {" View /\t Window\t\t\t/    Clean View\t\t\t", FL_CTRL + FL_F + 9, cbCleanView, toggle},
    {" View /\t Window\t\t\t/    Always On Top\t\t\t", FL_CTRL + FL_F + 10, cbAlwaysOnTop, toggle},
    {" View /\t Window\t\t\t/    Fullscreen\t\t\t", FL_CTRL + FL_F + 11, cbFullscreen, toggle | divider},
    {" View /\t Window\t\t\t/\tResize to Photo Size\t\t\t", 0, cbResizeToPhoto, divider},
    {" View /\t Window\t\t\t/\tTheme Color...\t\t\t", 0, cbThemeColor, 0},
    {" View /\t Window\t\t\t/\tText Color...\t\t\t", 0, cbTextColor, divider},
    {" View /\t Window\t\t\t/\tTransparency...\t\t\t", 0, cbTransparency, 0},
    {" View /\t Background\t\t\t", 0, nullptr, submenu | divider},
    {" View /\t Background\t\t\t/\tLight\t\t\t", 0, cbBackgroundLight, 0},
    {" View /\t Background\t\t\t/\tDark\t\t\t", 0, cbBackgroundDark, divider},
    {" View /\t Background\t\t\t/\tChoose...\t\t\t", 0, cbBackgroundChoose, 0},
    {" View /\t Zoom\t\t\t", 0, nullptr, submenu | divider},
    {" View /\t Zoom\t\t\t/\tZoom in\t\t", FL_CTRL + FL_Page_Up, cbZoomIn, 0},
    {" View /\t Zoom\t\t\t/\tZoom out\t\t", FL_CTRL + FL_Page_Down, cbZoomOut, divider},
    {" View /\t Zoom\t\t\t/\tZoom 100%\t\t", FL_CTRL + '0', cbZoom100, 0},
    // The Left arrow goes forward and the Right arrow back, as on the status row's buttons.
    {" View /\t Next...\t\t\t", FL_Left, cbNext, 0},
    {" View /\t Previous...\t\t\t", FL_Right, cbPrevious, divider},
    {" View /\t Slideshow...\t\t\t", FL_F + 11, cbSlideshow, 0},
    {" Help /\t Website...\t\t\t", FL_CTRL + FL_F + 1, cbWebsite, 0},
    {" Help /\t Downloads...\t\t\t", 0, cbDownloads, divider},
    {" Help /\t Check for Update...\t\t\t", 0, cbCheckForUpdate, divider},
    {" Help /\t About...\t\t\t", 0, cbAbout, 0},
};

} // namespace

// Sets the bar's look before adding items, so the items come in with the theme and text colours
// already in place.
void Xom_Image_Viewer::createMenuBar()
{
    // themeColor and textColor hold red, green and blue as three entries each; fl_rgb_color packs
    // them into one toolkit colour.
    const Fl_Color theme = fl_rgb_color(themeColor[0], themeColor[1], themeColor[2]);
    const Fl_Color text = fl_rgb_color(textColor[0], textColor[1], textColor[2]);
    // barColor and color are both set to the theme: the bar's own fill and the widget's background
    // match.
    menuBar->barColor = theme;
    menuBar->redraw();
    menuBar->barBox = FL_FLAT_BOX;
    menuBar->color(theme);
    // The text size and colour set here apply to every label the loop below adds.
    menuBar->textsize(12);
    menuBar->textcolor(text);

    // Besides turning the bar's context menu off, the TopBar and LeftBar entries are also hidden
    // in the shared item list.
    menuBar->contextEnabled = false;
    // The list ends at the item whose text is null. The labels must match exactly, tabs included,
    // or the item stays visible.
    for (Fl_Menu_Item* item = barContextMenuItems(); item->text; ++item)
        if (std::strcmp(item->text, "\tTopBar\t") == 0 || std::strcmp(item->text, "\tLeftBar\t") == 0)
            item->flags |= FL_MENU_INVISIBLE;
    // The pop-up submenus take the same theme and text colours as the bar itself.
    menuBar->popupColor = theme;
    menuBar->popupTextColor = text;

    // Rows are added in table order. A submenu row such as Rotate comes before its children, so
    // its flags (a divider after it, for one) belong to the heading.
    for (const MenuCommand& command : menuCommands) {
        // recentFileItem is null, so that row's label is whatever recentFileMenuLabel() returns
        // from the settings when the menu is built.
        const std::string path = command.path ? command.path : recentFileMenuLabel();
        // Passing this as user data gives every callback the viewer the command acts on. Flip's
        // three rows share cbFlip and the Draw rows share cbDrawMode, so those callbacks must tell
        // their rows apart themselves.
        menuBar->add(path.c_str(), command.shortcut, command.callback, this, command.flags);
    }
    // The bar is shown only once all of its items are in place.
    menuBar->show();
}

} // namespace Pmx
