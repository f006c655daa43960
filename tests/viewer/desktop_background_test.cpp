// Set Photo as Desktop Background on a screen of this program's own, so that no other test's
// windows or screenshots meet the new background.
#include <gtest/gtest.h>

#include "support/fixtures.h"
#include "support/private_display.h"
#include "support/viewer_session.h"

#include "toolkit/image_box.h"
#include "viewer/commands.h"

#include <FL/Fl.H>
#include <FL/x.H>
#include <X11/Xatom.h>

#include <cstdlib>

using namespace Pmx;
using namespace PmxTest;

namespace {

Pixmap rootPixmap()
{
    // Reads the root window's _XROOTPMAP_ID property; 0 means no background pixmap, including when
    // the property is missing, of another type or not exactly one item long.
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    Pixmap pixmap = 0;
    if (XGetWindowProperty(fl_display, DefaultRootWindow(fl_display), XInternAtom(fl_display, "_XROOTPMAP_ID", False),
                           0, 1, False, XA_PIXMAP, &type, &format, &count, &remaining, &data) == Success &&
        type == XA_PIXMAP && count == 1)
        pixmap = *reinterpret_cast<Pixmap*>(data);
    if (data)
        XFree(data);
    return pixmap;
}

unsigned long pixelOf(Pixmap pixmap)
{
    XImage* image = XGetImage(fl_display, pixmap, 10, 10, 1, 1, AllPlanes, ZPixmap);
    // One pixel at (10, 10), kept to its low 24 bits so that the expected value is the plain RGB
    // colour.
    const unsigned long value = XGetPixel(image, 0, 0) & 0xffffff;
    XDestroyImage(image);
    return value;
}

} // namespace

TEST(SetDesktopBackground, ShowsTheFileAsItWasLoadedAndNothingWithoutOne)
{
    // Static, so the private screen is made once and lasts for the whole process; DISPLAY points
    // the viewer at it.
    static const PrivateDisplay screen(1280, 800);
    setenv("DISPLAY", screen.name().c_str(), 1);
    unsetenv("XDG_CURRENT_DESKTOP");
    TempDir dir;
    const std::string file = dir.file("green.png");
    writeImageFile(file, cv::Mat(40, 64, CV_8UC3, cv::Scalar(0, 200, 0)));

    ViewerSession session;
    Xom_Image_Viewer& viewer = session.open();
    cbSetDesktopBackground(nullptr, &viewer);
    EXPECT_EQ(rootPixmap(), 0u) << "no picture, no background";

    loadAndWait(viewer, file);
    // A red edit is shown over the green file; the background must come from the file.
    viewer.showResult(cv::Mat(40, 64, CV_8UC3, cv::Scalar(0, 0, 200)));
    cbSetDesktopBackground(nullptr, &viewer);
    ASSERT_NE(rootPixmap(), 0u);
    EXPECT_EQ(pixelOf(rootPixmap()), 0x00c800u) << "the file, not the edit shown";
    // The status bar stays at Ready: setting the background posts no message of its own.
    EXPECT_EQ(viewer.statusBar->message->text, "Ready");
}
