/*
 * Tests a main window that keeps a central area inside optional menu, top, left, right and status
 * bars, and checks the rectangles each part gets after setSize. The fixture builds a fresh 800 by
 * 600 window under a temporary home for each test. Its helpers arrange the viewer's layout, send
 * key presses by setting FLTK's event globals and calling handle, and choose entries from the menu
 * bar's context menu through the static bar callback. Other tests check that shortcuts reach menu
 * items and status-bar buttons whether the bars are shown or hidden, that the central area can be
 * replaced, and how the menu bar draws into an offscreen image.
 */
#include "support/temp_files.h"
#include "support/widget_events.h"
#include "support/widget_geometry.h"
#include "toolkit/inputs.h"
#include "toolkit/main_window.h"

#include <gtest/gtest.h>

// After the test headers: the image surface brings in Xlib, which defines macros such as None.
#include <FL/Fl.H>
#include <FL/Fl_Image_Surface.H>
#include <FL/Fl_Menu_Button.H>
#include <FL/fl_draw.H>

#include <memory>
#include <string>

using namespace Pmx;
using PmxTest::Rect;
using PmxTest::rectOf;

namespace {

// Members are constructed in declaration order, so the temporary home exists before the window is
// built.
class MainWindow : public testing::Test {
protected:
    // The viewer's arrangement: margins 0, 0, 1, 1, a 45-high status bar.
    void arrangeAsTheViewer()
    {
        window.marginTop = 1;
        window.marginBottom = 1;
        // Only the height changes; the status bar keeps its width, and the layout below places it
        // 45 high at the window's bottom edge.
        window.statusBar->size(window.statusBar->w(), 45);
        window.menuBar->show();
        window.statusBar->show();
        // setSize comes last so the layout is computed from the margins, the bar height and the
        // visibility set above.
        window.setSize(800, 600);
    }

    int pressKey(int key, int state)
    {
        // The event globals are set directly, with no event loop, so handle reads this key and
        // these modifiers; the return value is 1 when the window takes the key.
        Fl::e_keysym = key;
        Fl::e_state = state;
        return window.handle(FL_KEYDOWN);
    }

    void pick(const char* label)
    {
        // The zero-size popup is never shown; it only carries the context-menu items so that
        // find_index and value can choose one, as a user's pick would.
        Fl_Menu_Button popup(0, 0, 0, 0);
        popup.menu(window.menuBar->contextMenu);
        const int index = popup.find_index(label);
        // A failed ASSERT returns only from this helper and reports the label that was not found.
        ASSERT_GE(index, 0) << label;
        popup.value(index);
        Xom_MainWindow::barMenuCallback(&popup, &window);
    }

    PmxTest::TempHome home;
    Xom_MainWindow window{800, 600};
};

} // namespace

TEST_F(MainWindow, StartsWithEveryBarHiddenAndTheCentralAreaUnplaced)
{
    // The bars have different types, so each is cast to Fl_Widget* to build a single initializer
    // list.
    for (const Fl_Widget* bar : {static_cast<Fl_Widget*>(window.menuBar), static_cast<Fl_Widget*>(window.topBar),
                                 static_cast<Fl_Widget*>(window.leftBar), static_cast<Fl_Widget*>(window.rightBar),
                                 static_cast<Fl_Widget*>(window.statusBar)})
        EXPECT_FALSE(bar->visible());
    // No setSize has run yet, so this is the rectangle the central area gets at construction.
    EXPECT_EQ(rectOf(window.central), (Rect{30, 55, 740, 518}));
    EXPECT_EQ(window.resizable(), window.central);
    EXPECT_EQ(window.color(), FL_BLACK);
    EXPECT_EQ(window.central->color(), FL_BLACK);
    EXPECT_FALSE(window.menuBar->contextEnabled);
    EXPECT_EQ(window.menuBar->contextData, &window);
    EXPECT_EQ(window.statusBar->defaultText, "Ready");
    EXPECT_TRUE(window.statusBar->timer.singleShot);
    // Construction closes its group, so widgets created later are not added to the window
    // automatically.
    EXPECT_EQ(Fl_Group::current(), nullptr);
}

TEST_F(MainWindow, LaysOutTheViewersBarsAroundTheCentralArea)
{
    arrangeAsTheViewer();
    // The central area starts at 26, which is the 1-pixel top margin plus the 25-high menu bar. It
    // ends at 554, and the status bar runs from 555 to 600.
    EXPECT_EQ(rectOf(window.central), (Rect{0, 26, 800, 528}));
    EXPECT_EQ(window.statusBar->x(), 0);
    EXPECT_EQ(window.statusBar->y(), 555);
    EXPECT_EQ(window.menuBar->y(), 0);

    window.rightBar->size(300, window.rightBar->h());
    window.rightBar->show();
    window.setSize(window.w(), window.h());
    // A 300-wide right bar leaves 800 - 300 = 500 for the central area and places the bar at x
    // 500, over the same rows.
    EXPECT_EQ(rectOf(window.central), (Rect{0, 26, 500, 528}));
    EXPECT_EQ(rectOf(window.rightBar), (Rect{500, 26, 300, 528}));
}

TEST_F(MainWindow, SideBarsNarrowTheCentralAreaWithoutMenuOrStatusBar)
{
    window.topBar->show();
    window.leftBar->show();
    window.rightBar->show();
    window.setSize(800, 600);
    // With all margins at 0, the 25-high top bar and the two 25-wide side bars leave 800 - 50 =
    // 750 by 600 - 25 = 575.
    EXPECT_EQ(rectOf(window.central), (Rect{25, 25, 750, 575}));
    EXPECT_EQ(window.topBar->x(), -2);
    EXPECT_EQ(window.topBar->y(), 0);
    EXPECT_EQ(rectOf(window.leftBar), (Rect{0, 25, 25, 575}));
    EXPECT_EQ(rectOf(window.rightBar), (Rect{775, 25, 25, 575}));

    window.setSize(1000, 700);
    // The side bars keep their width and follow the new size: 1000 - 50 = 950 wide, 700 - 25 = 675
    // high, right bar at 975.
    EXPECT_EQ(rectOf(window.central), (Rect{25, 25, 950, 675}));
    EXPECT_EQ(rectOf(window.rightBar), (Rect{975, 25, 25, 675}));
}

TEST_F(MainWindow, CtrlShiftMTogglesTheMenuBar)
{
    arrangeAsTheViewer();
    EXPECT_EQ(pressKey('m', FL_CTRL | FL_SHIFT), 1);
    EXPECT_FALSE(window.menuBar->visible());
    // Hiding the menu bar gives its 25 rows back: the area starts at the top margin, y 1, and
    // still ends at 554.
    EXPECT_EQ(rectOf(window.central), (Rect{0, 1, 800, 553}));
    EXPECT_EQ(pressKey('m', FL_CTRL | FL_SHIFT), 1);
    EXPECT_TRUE(window.menuBar->visible());
    EXPECT_EQ(rectOf(window.central), (Rect{0, 26, 800, 528}));

    // Ctrl or Shift alone, or no modifier, is not taken and leaves the bar as it was; both
    // modifiers are needed.
    for (const int state : {FL_CTRL, FL_SHIFT, 0}) {
        EXPECT_EQ(pressKey('m', state), 0) << state;
        EXPECT_TRUE(window.menuBar->visible());
    }
    EXPECT_EQ(pressKey('n', FL_CTRL | FL_SHIFT), 0);
}

TEST_F(MainWindow, TheBarsContextMenuShowsAndHidesThePickedBar)
{
    arrangeAsTheViewer();
    pick("\tTopBar\t");
    EXPECT_TRUE(window.topBar->visible());
    // The 25-high top bar sits under the menu bar: y 26 + 25 = 51 and height 528 - 25 = 503.
    EXPECT_EQ(rectOf(window.central), (Rect{0, 51, 800, 503}));
    pick("\tLeftBar\t");
    EXPECT_EQ(rectOf(window.central), (Rect{25, 51, 775, 503}));
    pick("\tStatusBar\t");
    EXPECT_FALSE(window.statusBar->visible());
    // Without the status bar the area reaches 599, one bottom-margin pixel short of 600: 51 + 548.
    EXPECT_EQ(rectOf(window.central), (Rect{25, 51, 775, 548}));
    pick("\tRightBar\t");
    EXPECT_TRUE(window.rightBar->visible());
    pick("\tMenuBar\t");
    EXPECT_FALSE(window.menuBar->visible());
    pick("\tTopBar\t");
    EXPECT_FALSE(window.topBar->visible());
    // Only the side bars and the margins remain: 800 - 25 - 25 = 750 wide, from y 1 to 599.
    EXPECT_EQ(rectOf(window.central), (Rect{25, 1, 750, 598}));

    // A pick with no chosen item, a null widget or null window data must change nothing, so the
    // menu bar stays hidden.
    Fl_Menu_Button nothingPicked(0, 0, 0, 0);
    Xom_MainWindow::barMenuCallback(&nothingPicked, &window);
    Xom_MainWindow::barMenuCallback(nullptr, &window);
    Xom_MainWindow::barMenuCallback(&nothingPicked, nullptr);
    EXPECT_FALSE(window.menuBar->visible());
}

TEST_F(MainWindow, TheBarsShortcutsWorkWhetherTheBarsAreShownOrHidden)
{
    struct Presses {
        int next = 0;
        int fullscreen = 0;
        bool fullscreenChecked = false;
        int previous = 0;
    } presses;
    // FL_Left with no modifier, so the plain arrow key alone must reach this item.
    window.menuBar->add("View/Next", FL_Left, [](Fl_Widget*, void* p) { ++static_cast<Presses*>(p)->next; },
                        &presses);
    window.menuBar->add(
        "View/Fullscreen", FL_CTRL + FL_F + 11,
        [](Fl_Widget* bar, void* p) {
            auto& seen = *static_cast<Presses*>(p);
            ++seen.fullscreen;
            // mvalue is the item just triggered, so its value shows the toggle state after the bar
            // flipped it.
            seen.fullscreenChecked = static_cast<Fl_Menu_*>(bar)->mvalue()->value() != 0;
        },
        &presses, FL_MENU_TOGGLE);
    // After add, the status bar owns the button and deletes it with its children.
    auto* previous = new Xom_Button(0, 0, 40, 40, "Previous");
    previous->shortcut(FL_Right);
    previous->callback([](Fl_Widget*, void* p) { ++static_cast<Presses*>(p)->previous; }, &presses);
    window.statusBar->add(previous);
    window.show();

    const auto showIf = [](Fl_Widget& bar, bool shown) {
        if (shown)
            bar.show();
        else
            bar.hide();
    };
    struct Case {
        bool menuBarShown, statusBarShown;
    };
    // All four shown/hidden combinations of the menu bar and the status bar are tried.
    for (const Case c : {Case{false, false}, Case{false, true}, Case{true, false}, Case{true, true}}) {
        SCOPED_TRACE(testing::Message() << "menu bar " << c.menuBarShown << ", status bar " << c.statusBarShown);
        showIf(*window.menuBar, c.menuBarShown);
        showIf(*window.statusBar, c.statusBarShown);
        window.setSize(800, 600);
        // The counts restart for each combination, so every check below counts only this pass.
        presses = {};

        PmxTest::pressKey(window, FL_Left);
        EXPECT_EQ(presses.next, 1);
        PmxTest::pressKey(window, FL_F + 11, FL_CTRL);
        EXPECT_EQ(presses.fullscreen, 1);
        EXPECT_TRUE(presses.fullscreenChecked) << "the toggle flips as the bar flips it";
        PmxTest::pressKey(window, FL_F + 11, FL_CTRL);
        EXPECT_FALSE(presses.fullscreenChecked);
        PmxTest::pressKey(window, FL_Right);
        EXPECT_EQ(presses.previous, 1);
        PmxTest::pressKey(window, FL_F + 11);
        PmxTest::pressKey(window, 'n');
        // 1 next + 2 fullscreen + 1 previous = 4, so F11 without Ctrl and the key 'n' triggered
        // nothing.
        EXPECT_EQ(presses.next + presses.fullscreen + presses.previous, 4) << "no other key reaches them";
    }
    window.hide();
}

TEST_F(MainWindow, ARightClickOnTheMenuBarShowsNothingAndIsNotPassedOn)
{
    // The count is static because a capturing lambda cannot convert to the plain function pointer
    // that Fl_Menu_Item needs.
    static int picks = 0;
    const Fl_Menu_Item menu[] = {{"File", 0, [](Fl_Widget*, void*) { ++picks; }, nullptr, 0, 0, 0, 0, 0},
                                 {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0}};
    window.menuBar->menu(menu);
    window.menuBar->show();
    window.show();
    Fl::e_x = 10;
    Fl::e_y = 10;
    // A right-button press at (10, 10), over the menu bar's first item.
    Fl::e_keysym = FL_Button + FL_RIGHT_MOUSE;
    Fl::e_state = FL_BUTTON3;
    EXPECT_EQ(window.menuBar->handle(FL_PUSH), 1);
    Fl::e_state = 0;
    // Both the push and the release are taken, yet the item's callback never runs.
    EXPECT_EQ(window.menuBar->handle(FL_RELEASE), 1);
    EXPECT_EQ(picks, 0);
    window.hide();
}

TEST_F(MainWindow, SetCentralPutsTheNewAreaInPlaceUnderTheBars)
{
    arrangeAsTheViewer();
    // The starting rectangle (3, 4, 10, 10) is arbitrary; setCentral must replace it.
    auto* area = new Fl_Group(3, 4, 10, 10);
    area->end();
    window.setCentral(area);
    EXPECT_EQ(window.central, area);
    EXPECT_EQ(window.child(0), area);
    EXPECT_EQ(window.resizable(), area);
    EXPECT_EQ(rectOf(area), (Rect{0, 26, 800, 528}));
    window.setSize(900, 700);
    // The area follows resizes: 900 wide and 700 - 26 - 46 = 628 high, above the 45-high status
    // bar and the 1-pixel margin.
    EXPECT_EQ(rectOf(area), (Rect{0, 26, 900, 628}));
}

TEST_F(MainWindow, TheMenuBarDrawsItsBarColourAndDividers)
{
    const Fl_Menu_Item menu[] = {{"File", 0, nullptr, nullptr, FL_MENU_DIVIDER, 0, 0, 0, 0},
                                 {"Edit", 0, nullptr, nullptr, 0, 0, 0, 0, 0},
                                 {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0}};
    Xom_MenuBar bar(0, 0, 300, 25);
    bar.menu(menu);
    bar.barColor = fl_rgb_color(10, 200, 30);
    // The two divider shades are remapped to pure red and pure blue, so the pixels show which
    // shade was drawn where.
    Fl::set_color(FL_DARK3, 200, 0, 0);
    Fl::set_color(FL_LIGHT3, 0, 0, 200);

    Fl_Image_Surface surface(300, 25);
    surface.set_current();
    surface.draw(&bar);
    std::unique_ptr<Fl_RGB_Image> picture(surface.image());
    // The display is made current again so that later drawing does not go to the surface.
    Fl_Display_Device::display_device()->set_current();

    const auto pixel = [&](int x, int y) {
        // The image data is row-major with d bytes per pixel; the first three bytes are read as
        // red, green and blue.
        const auto* p = reinterpret_cast<const uchar*>(picture->data()[0]) + (y * picture->w() + x) * picture->d();
        return fl_rgb_color(p[0], p[1], p[2]);
    };
    // The divider is expected 6 + the label's width + 16 pixels in. The dark shade is at afterFile
    // - 6, the light shade one pixel right, and the bar colour follows.
    const int afterFile = 6 + menu[0].measure(nullptr, &bar) + 16;
    EXPECT_EQ(pixel(295, 12), fl_rgb_color(10, 200, 30));
    EXPECT_EQ(pixel(afterFile - 6, 12), fl_rgb_color(200, 0, 0));
    EXPECT_EQ(pixel(afterFile - 5, 12), fl_rgb_color(0, 0, 200));
    EXPECT_EQ(pixel(afterFile - 4, 12), fl_rgb_color(10, 200, 30));
}
