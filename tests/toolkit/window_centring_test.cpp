#include "support/private_display.h"
#include "support/temp_files.h"
#include "toolkit/main_window.h"

#include <FL/Fl.H>

#include <gtest/gtest.h>
// After the test headers: Xlib defines macros such as None.
#include <FL/x.H>

#include <cstdlib>

using namespace Pmx;

// A screen of its own whose work area is 1920 x 1040 at (0, 0), as on a desktop with a
// 40-pixel task bar; this program opens no other display before it.
TEST(WindowCentring, CentresOnTheWorkAreaOfTheScreen)
{
    const PmxTest::PrivateDisplay display(1920, 1040);
    setenv("DISPLAY", display.name().c_str(), 1);
    const PmxTest::TempHome home;
    fl_open_display();
    int X, Y, W, H;
    Fl::screen_work_area(X, Y, W, H);
    ASSERT_EQ(W, 1920);
    ASSERT_EQ(H, 1040);

    Xom_DoubleWindow window(0, 0, 800, 600);
    window.showWindow(true);
    EXPECT_EQ(window.x(), 560);
    EXPECT_EQ(window.y(), 220);
    Fl::wait(0.05);
    XSync(fl_display, False);
    int rootX = -1, rootY = -1;
    Window child;
    XTranslateCoordinates(fl_display, fl_xid(&window), RootWindow(fl_display, fl_screen), 0, 0, &rootX, &rootY,
                          &child);
    EXPECT_EQ(rootX, 560);
    EXPECT_EQ(rootY, 220);
    window.hide();
    Fl::wait(0.01);
}
