// The desktop background on a screen of this program's own, so that no other test's windows
// or screenshots meet it.
#include <gtest/gtest.h>

#include "support/private_display.h"
#include "support/program_stand_in.h"
#include "support/temp_files.h"
#include "support/viewer_session.h"

#include "platform/desktop_background.h"

#include <FL/Fl.H>
#include <FL/x.H>
#include <X11/Xatom.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>

using namespace Pmx;
using namespace PmxTest;

namespace {

// Pictures are scaled to this 640 by 480 screen, so the pixel positions checked below are in
// screen coordinates.
constexpr int screenWidth = 640;
constexpr int screenHeight = 480;

class DesktopBackground : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // A function-local static, so the screen is made once for the whole suite and lives until
        // the program ends; DISPLAY must name it before fl_open_display connects.
        static const PrivateDisplay screen(screenWidth, screenHeight);
        setenv("DISPLAY", screen.name().c_str(), 1);
        fl_open_display();
    }

    // Returns the one PIXMAP item of a root window property, or 0 when the property is missing,
    // has another type or holds a different count; data is freed whether or not it was used.
    static Pixmap rootPixmap(const char* property)
    {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        Pixmap pixmap = 0;
        if (XGetWindowProperty(fl_display, DefaultRootWindow(fl_display), XInternAtom(fl_display, property, False), 0, 1,
                               False, XA_PIXMAP, &type, &format, &count, &remaining, &data) == Success &&
            type == XA_PIXMAP && count == 1)
            pixmap = *reinterpret_cast<Pixmap*>(data);
        if (data)
            XFree(data);
        return pixmap;
    }

    // The pixel of a drawable as blue, green, red.
    static cv::Vec3b pixel(Drawable drawable, int x, int y)
    {
        XImage* image = XGetImage(fl_display, drawable, x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image)
            return {};
        const unsigned long value = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        // Takes red from bits 16 to 23, green from 8 to 15 and blue from 0 to 7, and puts the
        // bytes back in OpenCV's blue, green, red order.
        return cv::Vec3b(value & 0xff, (value >> 8) & 0xff, (value >> 16) & 0xff);
    }

    // XGetGeometry on a freed pixmap fails with an asynchronous error. The first XSync flushes
    // earlier requests so their errors are not counted, and the second makes this request's error
    // arrive while the temporary handler is set. The flag is static because the handler is a
    // lambda without captures, converted to a C function pointer.
    static bool pixmapExists(Pixmap pixmap)
    {
        static bool failed;
        failed = false;
        XSync(fl_display, False);
        const auto previous = XSetErrorHandler([](Display*, XErrorEvent*) {
            failed = true;
            return 0;
        });
        Window root;
        int x, y;
        unsigned w, h, border, depth;
        XGetGeometry(fl_display, pixmap, &root, &x, &y, &w, &h, &border, &depth);
        XSync(fl_display, False);
        XSetErrorHandler(previous);
        return !failed;
    }
};

// Left half red, right half blue.
cv::Mat halves(int width, int height, int type = CV_8UC3)
{
    // In BGR order (0, 0, 255) is red, and the columns from width / 2 on become blue; 32-bit float
    // pictures are scaled to 0..1 and four-channel ones get an alpha channel.
    cv::Mat picture(height, width, CV_8UC3, cv::Scalar(0, 0, 255));
    picture.colRange(width / 2, width).setTo(cv::Scalar(255, 0, 0));
    cv::Mat result;
    if (type == CV_32FC3)
        picture.convertTo(result, CV_32F, 1 / 255.0);
    else if (type == CV_8UC4)
        cv::cvtColor(picture, result, cv::COLOR_BGR2BGRA);
    else
        result = picture;
    return result;
}

} // namespace

TEST_F(DesktopBackground, ThePictureFillsTheRootAndIsPublishedForOthers)
{
    // Every pixel type must give the same screen: the 320 by 240 picture scaled to 640 by 480
    // keeps red at x 100 and blue at x 540.
    for (const int type : {CV_8UC3, CV_8UC4, CV_32FC3}) {
        SCOPED_TRACE(type);
        ASSERT_TRUE(Platform::setDesktopBackground(halves(320, 240, type), ""));
        const Pixmap pixmap = rootPixmap("_XROOTPMAP_ID");
        ASSERT_NE(pixmap, 0u);
        EXPECT_EQ(rootPixmap("ESETROOT_PMAP_ID"), pixmap);
        EXPECT_EQ(pixel(pixmap, 100, 240), cv::Vec3b(0, 0, 255));
        EXPECT_EQ(pixel(pixmap, 540, 240), cv::Vec3b(255, 0, 0));
        EXPECT_EQ(pixel(DefaultRootWindow(fl_display), 540, 10), cv::Vec3b(255, 0, 0)) << "the root shows it";
    }
}

TEST_F(DesktopBackground, AWidePictureIsCutEvenlyAndAnEarlierBackgroundIsFreed)
{
    ASSERT_TRUE(Platform::setDesktopBackground(halves(320, 240), ""));
    const Pixmap first = rootPixmap("_XROOTPMAP_ID");
    ASSERT_TRUE(pixmapExists(first));

    // Four times as wide as high: scaled to the screen's height, its outer quarters cut.
    cv::Mat wide(100, 400, CV_8UC1, cv::Scalar(200));
    // Scaled to height 480, the 400 by 100 picture becomes 1920 wide; cutting evenly from both
    // sides removes the black bands in columns 0 to 59 and 340 to 399, so x 0, 320 and 639 all
    // show gray. A one-channel picture comes out with equal blue, green and red.
    wide.colRange(0, 60).setTo(cv::Scalar(0));
    wide.colRange(340, 400).setTo(cv::Scalar(0));
    ASSERT_TRUE(Platform::setDesktopBackground(wide, ""));
    const Pixmap second = rootPixmap("_XROOTPMAP_ID");
    EXPECT_NE(second, first);
    EXPECT_FALSE(pixmapExists(first)) << "the earlier background is freed";
    for (const int x : {0, 320, 639})
        EXPECT_EQ(pixel(second, x, 200), cv::Vec3b(200, 200, 200)) << x;

    // An empty picture and a two-channel one are refused, and the published pixmap stays the
    // second one.
    EXPECT_FALSE(Platform::setDesktopBackground(cv::Mat(), ""));
    EXPECT_FALSE(Platform::setDesktopBackground(cv::Mat(10, 10, CV_8UC2), ""));
    EXPECT_EQ(rootPixmap("_XROOTPMAP_ID"), second);
}

TEST_F(DesktopBackground, OnAGnomeLikeDesktopItsSettingGetsTheFilesAddressWithoutAShell)
{
    // Each gsettings call is recorded as one line, its arguments joined by |.
    const ProgramStandIn gsettings("gsettings");
    // The space, semicolon, $( ) and & would split the path or run a command if it passed through
    // a shell.
    const std::string photo = "/photos/my holiday;$(touch x)&.png";

    // Under XFCE no gsettings call may follow; "ubuntu:GNOME" is a colon-separated list that
    // contains GNOME, so the second call alone must give both recorded lines.
    setenv("XDG_CURRENT_DESKTOP", "XFCE", 1);
    Platform::setDesktopBackground(halves(32, 24), photo);
    setenv("XDG_CURRENT_DESKTOP", "ubuntu:GNOME", 1);
    Platform::setDesktopBackground(halves(32, 24), photo);
    EXPECT_TRUE(pumpUntil([&] {
        const std::string calls = gsettings.calls();
        return std::count(calls.begin(), calls.end(), '\n') >= 2;
    }));
    // The two run side by side: their lines come in either order.
    std::istringstream lines(gsettings.calls());
    std::multiset<std::string> calls;
    for (std::string line; std::getline(lines, line);)
        calls.insert(line);
    // Space becomes %20, ; becomes %3B, $ becomes %24, ( and ) become %28 and %29, and & becomes
    // %26.
    const std::string uri = "file:///photos/my%20holiday%3B%24%28touch%20x%29%26.png";
    EXPECT_EQ(calls, (std::multiset<std::string>{"set|org.gnome.desktop.background|picture-uri|" + uri,
                                                 "set|org.gnome.desktop.background|picture-uri-dark|" + uri}))
        << "only the GNOME desktop asked, each argument whole";
    // Unset so that no later test sees a desktop name.
    unsetenv("XDG_CURRENT_DESKTOP");
}

TEST(FileUri, KeepsUnreservedBytesAndSlashesAndEscapesTheRest)
{
    EXPECT_EQ(Platform::fileUri("/home/ann/a-b_c.d~e.png"), "file:///home/ann/a-b_c.d~e.png");
    // % becomes %25, so an existing escape is not read twice; # and ? become %23 and %3F, since
    // unescaped they would start a fragment or a query.
    EXPECT_EQ(Platform::fileUri("/x/50% off #1?.jpg"), "file:///x/50%25%20off%20%231%3F.jpg");
    // Each byte of a UTF-8 character is escaped on its own, in uppercase hexadecimal.
    EXPECT_EQ(Platform::fileUri("/bilder/gr\xC3\xBCn.png"), "file:///bilder/gr%C3%BCn.png");
}
