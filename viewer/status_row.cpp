/*
 * Builds the viewer's status row and its context menu. createStatusRow fills the status bar with a
 * message box on the left, and on the right a pixel read-out sized for its widest text and the
 * eight tool buttons from toolButtons; it keeps pointers to five of those buttons by their index
 * in that table. contextMenuFor fits the single static menu to one viewer before each showing, and
 * onRightMouseDown pops it up over the picture in the menu bar's colours. statusRowWidth sums the
 * fixed widths to give the row's least width.
 */
#include "viewer/commands.h"

#include "resources/tool_icons.h"
#include "toolkit/image_box.h"
#include "toolkit/inputs.h"
#include "toolkit/layouts.h"
#include "viewer/pixel_readout.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cmath>
#include <memory>

namespace Pmx {

namespace {

constexpr Fl_Color separatorColour = 0x0084cc00;
constexpr int statusTextSize = 11;
// The least room left to the message box when statusRowWidth sums the row.
constexpr int shortestMessageWidth = 100;

struct ToolButton {
    // A function that makes the icon; the button is given copies of what it returns, not the image
    // itself.
    Fl_RGB_Image* (*icon)();
    int shortcut;
    const char* tooltip;
    Fl_Callback* callback;
};

// In the row's order; a separator stands before buttons 4 and 7. The Previous button answers
// the Right arrow and the Next button the Left arrow, as the menu's items do.
const ToolButton toolButtons[] = {
    {Resources::zoomInIcon, FL_CTRL + FL_Page_Up, "Zoom in (Ctrl+PgUp or Mouse wheel)", cbZoomIn},
    {Resources::zoom100Icon, FL_CTRL + '0', "Zoom 100% (Ctrl+0)", cbZoom100},
    {Resources::zoomOutIcon, FL_CTRL + FL_Page_Down, "Zoom out (Ctrl+PgDn or Mouse wheel)", cbZoomOut},
    {Resources::previousIcon, FL_Right, "Previous (Left arrow or Ctrl+Mouse wheel)", cbPrevious},
    {Resources::playIcon, FL_F + 11, "Play/Stop slide show (F11)", cbSlideshow},
    {Resources::nextIcon, FL_Left, "Next (Right arrow or Ctrl+Mouse wheel)", cbNext},
    {Resources::rotateCwIcon, FL_CTRL + '.', "Rotate 90\xB0 clockwise (Ctrl+.)", cbRotateClockwise},
    {Resources::rotateCcwIcon, FL_CTRL + ',', "Rotate 90\xB0 counterclockwise (Ctrl+,)", cbRotateCounterClockwise},
};

// A copy of the picture at another size; the button owns it.
Fl_RGB_Image* resized(Fl_RGB_Image* icon, int w, int h)
{
    // copy makes a new image of the given size; the cast relies on the source being an
    // Fl_RGB_Image.
    return static_cast<Fl_RGB_Image*>(icon->copy(w, h));
}

Xom_Button* makeToolButton(const ToolButton& tool, Fl_Color colour, Xom_Image_Viewer* viewer)
{
    Fl_RGB_Image* const icon = tool.icon();
    // Two copies of the icon: one at its own size and one 4 pixels narrower and 2 lower, together
    // with a 30 by 30 size.
    auto* button = new Xom_Button(0, 0, 40, 40, resized(icon, icon->w(), icon->h()),
                                  resized(icon, icon->w() - 4, icon->h() - 2), cv::Size(30, 30));
    button->color(colour);
    button->toggle = false;
    button->shortcut(tool.shortcut);
    button->tooltip(tool.tooltip);
    button->callback(tool.callback, viewer);
    return button;
}

// The read-out box is 155 wide, or as wide as the program's font needs for its two lines
// of the widest numbers: a five-figure position and size, and a colour.
int readoutWidth()
{
    const cv::Mat white(1, 1, CV_8UC3, cv::Scalar::all(255));
    // fl_width measures in the current font, so the font is set before measuring.
    fl_font(FL_HELVETICA, statusTextSize);
    const double widest = std::max(fl_width(positionText(99999, 99999, 99999, 99999).c_str()),
                                   fl_width((" " + pixelInfoText(white, 0, 0)).c_str()));
    // The width is rounded up and 2 is added, with 155 as the floor: widest text measuring 120.3
    // gives 155, and 170.3 gives 173.
    return std::max(155, static_cast<int>(std::ceil(widest)) + 2);
}

Xom_Box* makeStatusText(int width, const char* text, Fl_Color background, Fl_Color foreground)
{
    Xom_Box* box = makeLabelBox(width, 41, text);
    box->color(background);
    box->textSize = statusTextSize;
    box->textColor = foreground;
    return box;
}

// The context menu over the picture, shared by the process. Its marks are brought in line
// with the viewer before each showing.
Fl_Menu_Item contextMenu[] = {
    {"\t ROI\t", 0, nullptr, nullptr, FL_SUBMENU | FL_MENU_DIVIDER, 0, 0, 0, 0},
    {"\tReset\t", 0, cbResetRoi, nullptr, FL_MENU_DIVIDER, 0, 0, 0, 0},
    {"\tCrop\t", 0, cbCrop, nullptr, FL_MENU_DIVIDER, 0, 0, 0, 0},
    {"    Lock Current\t", 0, cbLockRoi, nullptr, FL_MENU_TOGGLE, 0, 0, 0, 0},
    {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0},
    {"\t Open...\t", 0, cbOpen, nullptr, 0, 0, 0, 0, 0},
    {"\t Save As...\t", 0, cbSaveAs, nullptr, FL_MENU_DIVIDER, 0, 0, 0, 0},
    {"\t Draw\t", 0, nullptr, nullptr, FL_SUBMENU, 0, 0, 0, 0},
    {"    Fit\t", 0, cbDrawMode, nullptr, FL_MENU_RADIO, 0, 0, 0, 0},
    {"    Stretch\t", 0, cbDrawMode, nullptr, FL_MENU_RADIO, 0, 0, 0, 0},
    {"    Center\t", 0, cbDrawMode, nullptr, FL_MENU_RADIO, 0, 0, 0, 0},
    {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0},
    {"\t Window\t", 0, nullptr, nullptr, FL_SUBMENU, 0, 0, 0, 0},
    {"\tSet Photo as Desktop Background\t", 0, cbSetDesktopBackground, nullptr, FL_MENU_DIVIDER, 0, 0, 0, 0},
    {"    Clean View\t", FL_CTRL + FL_F + 9, cbCleanView, nullptr, FL_MENU_TOGGLE, 0, 0, 0, 0},
    {"    Always On Top\t", FL_CTRL + FL_F + 10, cbAlwaysOnTop, nullptr, FL_MENU_TOGGLE, 0, 0, 0, 0},
    {"    Fullscreen\t", FL_CTRL + FL_F + 11, cbFullscreen, nullptr, FL_MENU_TOGGLE, 0, 0, 0, 0},
    {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0},
    {"\t Background\t", 0, nullptr, nullptr, FL_SUBMENU | FL_MENU_DIVIDER, 0, 0, 0, 0},
    {"\t Light\t", 0, cbBackgroundLight, nullptr, 0, 0, 0, 0, 0},
    {"\t Dark\t", 0, cbBackgroundDark, nullptr, FL_MENU_DIVIDER, 0, 0, 0, 0},
    {"\t Choose...\t", 0, cbBackgroundChoose, nullptr, 0, 0, 0, 0, 0},
    {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0},
    {"\t Exit\t", FL_ALT + FL_F + 4, cbExit, nullptr, 0, 0, 0, 0, 0},
    {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0},
};

// Indices into contextMenu, counting each submenu's closing null entry: Lock Current is 3, Fit,
// Stretch and Center are 8 to 10, and the Window toggles are 14 to 16. Adding or removing an item
// above them shifts them.
enum ContextItem { lockCurrentItem = 3, fitItem = 8, cleanViewItem = 14, alwaysOnTopItem = 15, fullscreenItem = 16 };

void setMark(Fl_Menu_Item& item, bool on)
{
    if (on)
        item.set();
    else
        item.clear();
}

// The menu bar's colour a little lighter: each byte plus 5, at most 255.
Fl_Color popupColour(Fl_Color bar)
{
    // The shifts 24, 16 and 8 take red, green and blue from an RGB colour held in the top three
    // bytes; a byte of 100 becomes 105, and 253 becomes 255.
    const auto lighter = [bar](int shift) { return static_cast<uchar>(std::min(255, int((bar >> shift) & 0xff) + 5)); };
    return fl_rgb_color(lighter(24), lighter(16), lighter(8));
}

} // namespace

Fl_Menu_Item* contextMenuFor(Xom_Image_Viewer& viewer)
{
    // Only items with a callback get the viewer as their data; submenu titles and closing entries
    // are left as they are.
    for (Fl_Menu_Item& item : contextMenu)
        if (item.callback_)
            item.user_data(&viewer);
    // The item is checked when the region is locked, the opposite of regionUnlocked.
    setMark(contextMenu[lockCurrentItem], !viewer.regionUnlocked);
    // setonly marks one of Fit, Stretch and Center and clears its radio neighbours, so mode 1
    // marks Stretch at index 9; a mode outside 0 to 2 leaves them as they were.
    const int fitMode = viewer.imageBox->fitMode;
    if (fitMode >= 0 && fitMode <= 2)
        contextMenu[fitItem + fitMode].setonly();
    setMark(contextMenu[cleanViewItem], viewer.cleanView);
    setMark(contextMenu[alwaysOnTopItem], viewer.alwaysOnTop);
    setMark(contextMenu[fullscreenItem], viewer.fullscreenMode);
    return contextMenu;
}

void Xom_Image_Viewer::createStatusRow()
{
    // Both the fixed height and the current size are set, so the row is statusRowHeight high at
    // once.
    statusBar->fixedHeight = statusRowHeight;
    statusBar->resize(statusBar->x(), statusBar->y(), statusBar->w(), statusRowHeight);
    statusBar->marginLeft = 5;
    statusBar->marginRight = 15;
    statusBar->marginTop = 0;
    statusBar->marginBottom = 0;
    statusBar->setColor(themeColor[0], themeColor[1], themeColor[2]);
    // The background is read back from the bar after setColor, so the texts and buttons get the
    // bar's exact colour.
    const Fl_Color background = statusBar->color();
    const Fl_Color text = fl_rgb_color(textColor[0], textColor[1], textColor[2]);

    statusRow = statusBar->addRow(41);
    statusRow->setMargins(5, 0, 2, 0);
    statusRow->beginLeft();
    statusBar->message = makeStatusText(300, "Ready", background, text);
    statusBar->defaultText = "Ready";

    statusRow->beginRight();
    makeSeparator(separatorColour);
    // The read-out is built on the picture and the image box, so both must exist before the status
    // row is made.
    infoBox = makeStatusText(readoutWidth(), "", background, text);
    readout_ = std::make_unique<PixelReadout>(*infoBox, *picture(), *imageBox);
    makeSeparator(separatorColour);
    // The separators before indices 3 and 6 and the five pointers kept below all follow the
    // table's order: 3 Previous, 4 Play, 5 Next, 6 and 7 the rotations.
    Xom_Button* buttons[std::size(toolButtons)];
    for (size_t i = 0; i < std::size(toolButtons); ++i) {
        if (i == 3 || i == 6)
            makeSeparator(separatorColour);
        buttons[i] = makeToolButton(toolButtons[i], background, this);
    }
    prevButton = buttons[3];
    playButton = buttons[4];
    nextButton = buttons[5];
    rotateCwButton = buttons[6];
    rotateCcwButton = buttons[7];
    // Closes the status bar and then the viewer itself, so no widget made after this lands in
    // either.
    statusBar->end();
    end();
    statusBar->show();
}

int Xom_Image_Viewer::statusRowWidth() const
{
    const Xom_HLayout& row = *statusRow->row;
    // The bar's margins of 5 and 15, the row's own margins, the message box's least width of 100,
    // the gap between the two sides and the right side's whole content.
    return statusBar->marginLeft + statusBar->marginRight + statusRow->marginLeft + statusRow->marginRight +
           shortestMessageWidth + row.spacing() + statusRow->right->contentWidth();
}

int Xom_Image_Viewer::onRightMouseDown(int, int)
{
    // A disabled menu or a press outside the picture returns 0, leaving the press to other
    // handlers; 1 marks it used.
    if (!popupMenuEnabled || !Fl::event_inside(imageBox))
        return 0;
    // The popup takes the menu bar's selection colour, text colour, sizes and font; only its
    // background is a little lighter.
    popUpMenu(contextMenuFor(*this), {popupColour(menuBar->color()), menuBar->selection_color(), menuBar->textcolor(),
                                      menuBar->labelsize(), menuBar->textsize(), menuBar->textfont()});
    return 1;
}

} // namespace Pmx
