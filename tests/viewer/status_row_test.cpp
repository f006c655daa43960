// First: fl_draw.H brings in the X11 headers, which define None as a macro.
#include <gtest/gtest.h>

#include "support/viewer_session.h"

#include "toolkit/image_box.h"
#include "toolkit/inputs.h"
#include "toolkit/layouts.h"
#include "viewer/commands.h"

#include <FL/Fl.H>
#include <FL/Fl_Menu_Window.H>
#include <FL/fl_draw.H>

#include <string>

using namespace Pmx;
using namespace PmxTest;

namespace {

// One expected tool button: what it calls, its shortcut and its tooltip.
struct ButtonRow {
    Fl_Callback* callback;
    int shortcut;
    const char* tooltip;
};

// Listed in the order the buttons sit in the row, left to right.
const ButtonRow expectedButtons[] = {
    {cbZoomIn, FL_CTRL + FL_Page_Up, "Zoom in (Ctrl+PgUp or Mouse wheel)"},
    {cbZoom100, FL_CTRL + '0', "Zoom 100% (Ctrl+0)"},
    {cbZoomOut, FL_CTRL + FL_Page_Down, "Zoom out (Ctrl+PgDn or Mouse wheel)"},
    {cbPrevious, FL_Right, "Previous (Left arrow or Ctrl+Mouse wheel)"},
    {cbSlideshow, FL_F + 11, "Play/Stop slide show (F11)"},
    {cbNext, FL_Left, "Next (Right arrow or Ctrl+Mouse wheel)"},
    {cbRotateClockwise, FL_CTRL + '.', "Rotate 90\xB0 clockwise (Ctrl+.)"},
    {cbRotateCounterClockwise, FL_CTRL + ',', "Rotate 90\xB0 counterclockwise (Ctrl+,)"},
};

// Presses the right button at a window position; a time-out reads the menu that pops up
// and closes it with Escape. The pop-up's colour, or 0 when nothing popped up.
struct RightClick {
    // consumed is what the viewer's handle returned for the push.
    int consumed = 0;
    Fl_Color popupColour = 0;
};

RightClick rightClickAt(Xom_Image_Viewer& viewer, int x, int y)
{
    // Static, because the capture-less time-out callback can reach nothing else; cleared on each
    // call.
    static RightClick result;
    result = {};
    // The time-out fires while the push is inside the pop-up's own loop, where Fl::grab() returns
    // the menu window; Escape then closes it so handle can return.
    Fl::add_timeout(0.05, [](void*) {
        Fl_Window* menu = Fl::grab();
        if (!menu)
            return;
        result.popupColour = menu->color();
        Fl::e_keysym = FL_Escape;
        Fl::handle(FL_KEYBOARD, menu);
    });
    // Window-relative and screen coordinates must agree, the latter offset by the window's origin.
    Fl::e_x = x;
    Fl::e_y = y;
    Fl::e_x_root = viewer.x() + x;
    Fl::e_y_root = viewer.y() + y;
    // The keysym and state make the push look like a press of the right button.
    Fl::e_keysym = FL_Button + FL_RIGHT_MOUSE;
    Fl::e_state = FL_BUTTON3;
    result.consumed = viewer.handle(FL_PUSH);
    // Clears the button state so later events do not see it held.
    Fl::e_state = 0;
    Fl::remove_timeout(nullptr);
    return result;
}

} // namespace

TEST(StatusRow, HoldsTheMessageTheReadOutAndEightToolButtonsAtTheRight)
{
    ViewerSession session;
    Xom_Image_Viewer& viewer = session.open();
    ASSERT_TRUE(viewer.statusBar->visible());
    EXPECT_EQ(viewer.statusBar->h(), 45);
    ASSERT_NE(viewer.statusBar->message, nullptr);
    EXPECT_EQ(viewer.statusBar->message->text, "Ready");
    EXPECT_EQ(viewer.statusBar->defaultText, "Ready");
    EXPECT_EQ(viewer.statusBar->message->textSize, 11);
    // White text, and a status bar in the theme colour 74, 84, 89.
    EXPECT_EQ(viewer.statusBar->message->textColor, 0xffffff00u);
    EXPECT_EQ(viewer.statusBar->color(), 0x4a545900u);
    ASSERT_NE(viewer.infoBox, nullptr);
    EXPECT_GE(viewer.infoBox->w(), 155) << "or wider where the font needs it";
    EXPECT_EQ(viewer.infoBox->text, "");

    // Four separators, the read-out and eight buttons, each followed by 8 pixels of spacing.
    EXPECT_EQ(viewer.statusRow->right->w(), 583 - 155 + viewer.infoBox->w());
    // Left part, 8 pixels of spacing and right part together fill the row.
    EXPECT_EQ(viewer.statusRow->left->w() + 8 + viewer.statusRow->right->w(), viewer.statusRow->row->w())
        << "the message box takes the rest of the row";

    std::vector<Xom_Button*> buttons;
    const Fl_Group* row = viewer.statusRow->right->layout;
    // The cast keeps only the tool buttons, skipping separators and the read-out.
    for (int i = 0; i < row->children(); ++i)
        if (auto* button = dynamic_cast<Xom_Button*>(row->child(i)))
            buttons.push_back(button);
    ASSERT_EQ(buttons.size(), std::size(expectedButtons));
    for (size_t i = 0; i < buttons.size(); ++i) {
        SCOPED_TRACE(expectedButtons[i].tooltip);
        EXPECT_EQ(buttons[i]->callback(), expectedButtons[i].callback);
        EXPECT_EQ(buttons[i]->user_data(), &viewer);
        EXPECT_EQ(buttons[i]->shortcut(), expectedButtons[i].shortcut);
        EXPECT_STREQ(buttons[i]->tooltip(), expectedButtons[i].tooltip);
        EXPECT_FALSE(buttons[i]->toggle);
        ASSERT_NE(buttons[i]->image, nullptr);
        ASSERT_NE(buttons[i]->alternate, nullptr);
        // Each button carries a second image of 26 x 28.
        EXPECT_EQ(buttons[i]->alternate->w(), 26);
        EXPECT_EQ(buttons[i]->alternate->h(), 28);
    }
    // The viewer holds the last five buttons of the row by name.
    EXPECT_EQ(viewer.prevButton, buttons[3]);
    EXPECT_EQ(viewer.playButton, buttons[4]);
    EXPECT_EQ(viewer.nextButton, buttons[5]);
    EXPECT_EQ(viewer.rotateCwButton, buttons[6]);
    EXPECT_EQ(viewer.rotateCcwButton, buttons[7]);
}

TEST(StatusRow, TheReadOutShowsBothLinesWholeAtTheDefaultSize)
{
    ViewerSession session;
    Xom_Image_Viewer& viewer = session.open();
    const Xom_Box& box = *viewer.infoBox;
    // fl_measure sizes text in the current font, so the box's font is set first.
    fl_font(box.textFont, box.textSize);
    // Read-outs over a 6000 x 4000 photo and over a picture of five-figure sides.
    for (const char* text : {" 5999, 3999px | 6000x4000px\n RGB (255, 255, 255)  #ffffff",
                             " 19999, 9999px | 20000x10000px\n RGB (128, 128, 128)  #808080"}) {
        SCOPED_TRACE(text);
        // The width inside the margins is the width the text must fit without wrapping.
        int w = box.w() - box.marginLeft - box.marginRight;
        int h = 0;
        // fl_measure wraps at w and returns the height in h, so exactly two font heights means no
        // line wrapped.
        fl_measure(text, w, h, 1);
        EXPECT_EQ(h, 2 * fl_height()) << "two lines, none wrapped";
        EXPECT_LE(h, box.h() - box.marginTop - box.marginBottom);
    }
}

TEST(ContextMenu, ItsMarksFollowTheViewer)
{
    ViewerSession session;
    Xom_Image_Viewer& viewer = session.open();
    struct Case {
        const char* name;
        bool regionUnlocked, cleanView, alwaysOnTop, fullscreen;
        int fitMode;
        bool lock, clean, top, full, fit, stretch, centre;
    };
    // Row by row on the same menu, since its marks persist between showings.
    const Case cases[] = {
        {"start", true, false, false, false, 0, false, false, false, false, true, false, false},
        {"locked, stretched", false, false, false, false, 1, true, false, false, false, false, true, false},
        {"window modes", false, true, true, true, 2, true, true, true, true, false, false, true},
        {"unknown fit mode keeps the radios", true, false, true, false, 7, false, false, true, false, false, false, true},
        {"fit again", true, false, false, false, 0, false, false, false, false, true, false, false},
    };
    // The viewer's flags are set directly; contextMenuFor must carry them into the marks. With fit
    // mode 7 no radio changes, so Center stays marked from the row before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        viewer.regionUnlocked = c.regionUnlocked;
        viewer.cleanView = c.cleanView;
        viewer.alwaysOnTop = c.alwaysOnTop;
        viewer.fullscreenMode = c.fullscreen;
        viewer.imageBox->fitMode = c.fitMode;
        const Fl_Menu_Item* menu = contextMenuFor(viewer);
        const auto marked = [menu](const char* label) {
            // The labels must match exactly, spaces and tab included, within the menu's first 25
            // entries.
            for (const Fl_Menu_Item* item = menu; item < menu + 25; ++item)
                if (item->text && std::string(item->text) == label)
                    return item->value() != 0;
            ADD_FAILURE() << "no item " << label;
            return false;
        };
        EXPECT_EQ(marked("    Lock Current\t"), c.lock);
        EXPECT_EQ(marked("    Clean View\t"), c.clean);
        EXPECT_EQ(marked("    Always On Top\t"), c.top);
        EXPECT_EQ(marked("    Fullscreen\t"), c.full);
        EXPECT_EQ(marked("    Fit\t"), c.fit);
        EXPECT_EQ(marked("    Stretch\t"), c.stretch);
        EXPECT_EQ(marked("    Center\t"), c.centre);
        // Every item with a callback must hand it the viewer.
        for (const Fl_Menu_Item* item = menu; item < menu + 25; ++item)
            if (item->callback()) {
                EXPECT_EQ(item->user_data(), &viewer) << item->text;
            }
    }
}

TEST(ContextMenu, OpensOnARightClickOverThePictureOnly)
{
    ViewerSession session;
    Xom_Image_Viewer& viewer = session.open();
    const int insideX = viewer.imageBox->x() + viewer.imageBox->w() / 2;
    const int insideY = viewer.imageBox->y() + viewer.imageBox->h() / 2;

    const RightClick overPicture = rightClickAt(viewer, insideX, insideY);
    EXPECT_EQ(overPicture.consumed, 1);
    // 0x4f595e is 79, 89, 94, the menu bar's 74, 84, 89 plus 5.
    EXPECT_EQ(overPicture.popupColour, 0x4f595e00u) << "the menu bar's colour, 5 lighter";

    // A click over the status bar opens no menu.
    EXPECT_EQ(rightClickAt(viewer, insideX, viewer.statusBar->y() + 10).popupColour, 0u) << "over the status bar";

    // With pop-ups switched off a click over the picture opens none.
    viewer.popupMenuEnabled = false;
    EXPECT_EQ(rightClickAt(viewer, insideX, insideY).popupColour, 0u) << "switched off";

    viewer.popupMenuEnabled = true;
    // Adding 5 to 252, 253, 254 stops at 255, so the pop-up is white.
    viewer.menuBar->color(fl_rgb_color(252, 253, 254));
    EXPECT_EQ(rightClickAt(viewer, insideX, insideY).popupColour, 0xffffff00u);
}
