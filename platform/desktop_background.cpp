#include "platform/desktop_background.h"

#include <FL/Fl.H>
#include <FL/x.H>
#include <X11/Xatom.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace Pmx::Platform {

namespace {

// The picture as 8-bit blue-green-red-unused pixels covering the screen: scaled until it
// fills both directions, the overhang cut off evenly on both sides.
cv::Mat coveringPixels(const cv::Mat& picture, const cv::Size& screen)
{
    cv::Mat pixels = picture;
    if (pixels.depth() != CV_8U)
        pixels.convertTo(pixels, CV_8U, pixels.depth() == CV_32F || pixels.depth() == CV_64F ? 255.0 : 1.0);
    if (pixels.channels() == 1)
        cv::cvtColor(pixels, pixels, cv::COLOR_GRAY2BGRA);
    else if (pixels.channels() == 3)
        cv::cvtColor(pixels, pixels, cv::COLOR_BGR2BGRA);
    const double scale = std::max(static_cast<double>(screen.width) / pixels.cols,
                                  static_cast<double>(screen.height) / pixels.rows);
    const cv::Size scaled(std::max(screen.width, static_cast<int>(std::ceil(pixels.cols * scale))),
                          std::max(screen.height, static_cast<int>(std::ceil(pixels.rows * scale))));
    cv::Mat covering;
    cv::resize(pixels, covering, scaled, 0, 0, scale < 1.0 ? cv::INTER_AREA : cv::INTER_LINEAR);
    return covering(cv::Rect((scaled.width - screen.width) / 2, (scaled.height - screen.height) / 2, screen.width,
                             screen.height))
        .clone();
}

// A pixmap of the root window's depth holding the pixels; None when the screen does not
// keep 8-bit red, green and blue in 32-bit pixels, the one layout written here.
Pixmap makePixmap(Display* display, const cv::Mat& bgra)
{
    const int screen = DefaultScreen(display);
    Visual* visual = DefaultVisual(display, screen);
    const int depth = DefaultDepth(display, screen);
    if (visual->c_class != TrueColor || depth < 24 || visual->red_mask != 0xff0000 || visual->green_mask != 0xff00 ||
        visual->blue_mask != 0xff)
        return None;
    XImage* image = XCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, 0,
                                 reinterpret_cast<char*>(const_cast<uchar*>(bgra.data)),
                                 static_cast<unsigned>(bgra.cols), static_cast<unsigned>(bgra.rows), 32,
                                 static_cast<int>(bgra.step));
    if (!image)
        return None;
    Pixmap pixmap = None;
    if (image->bits_per_pixel == 32 && image->byte_order == LSBFirst) {
        pixmap = XCreatePixmap(display, RootWindow(display, screen), static_cast<unsigned>(bgra.cols),
                               static_cast<unsigned>(bgra.rows), static_cast<unsigned>(depth));
        GC gc = XCreateGC(display, pixmap, 0, nullptr);
        XPutImage(display, pixmap, gc, image, 0, 0, 0, 0, static_cast<unsigned>(bgra.cols),
                  static_cast<unsigned>(bgra.rows));
        XFreeGC(display, gc);
    }
    image->data = nullptr;  // the matrix keeps its pixels
    XDestroyImage(image);
    return pixmap;
}

// The pixmap a root property names, None when it names none.
Pixmap rootPixmap(Display* display, Atom property)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    Pixmap pixmap = None;
    if (XGetWindowProperty(display, DefaultRootWindow(display), property, 0, 1, False, XA_PIXMAP, &type, &format,
                           &count, &remaining, &data) == Success
        && type == XA_PIXMAP && format == 32 && count == 1 && data)
        pixmap = *reinterpret_cast<const Pixmap*>(data);
    if (data)
        XFree(data);
    return pixmap;
}

// Puts the pixels on the root window through a connection of its own, whose resources
// outlive it (the background must stay after the program ends). The background an earlier
// setter left the same way is freed, as every setter of this convention does.
bool putOnRoot(const cv::Mat& bgra)
{
    fl_open_display();
    Display* display = XOpenDisplay(DisplayString(fl_display));
    if (!display)
        return false;
    const Pixmap pixmap = makePixmap(display, bgra);
    if (pixmap != None) {
        const Window root = DefaultRootWindow(display);
        const Atom rootId = XInternAtom(display, "_XROOTPMAP_ID", False);
        const Atom setRootId = XInternAtom(display, "ESETROOT_PMAP_ID", False);
        const Pixmap previous = rootPixmap(display, setRootId);
        if (previous != None && previous == rootPixmap(display, rootId))
            XKillClient(display, previous);
        for (const Atom property : {rootId, setRootId})
            XChangeProperty(display, root, property, XA_PIXMAP, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&pixmap), 1);
        XSetWindowBackgroundPixmap(display, root, pixmap);
        XClearWindow(display, root);
        XSetCloseDownMode(display, RetainPermanent);
    }
    XCloseDisplay(display);
    return pixmap != None;
}

bool gnomeLikeDesktop()
{
    const char* desktops = std::getenv("XDG_CURRENT_DESKTOP");
    std::istringstream names(desktops ? desktops : "");
    std::string name;
    while (std::getline(names, name, ':')) {
        for (char& c : name)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (name == "GNOME" || name == "UNITY" || name == "BUDGIE" || name == "PANTHEON")
            return true;
    }
    return false;
}

// Polls a started program until it has ended, so it leaves no zombie behind.
void reapWhenDone(void* child)
{
    const auto pid = static_cast<pid_t>(reinterpret_cast<intptr_t>(child));
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == 0)
        Fl::repeat_timeout(0.25, reapWhenDone, child);
}

// Starts a program found on PATH with an argument vector, without waiting for it.
void startProgram(const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0)
        Fl::add_timeout(0.25, reapWhenDone, reinterpret_cast<void*>(static_cast<intptr_t>(pid)));
}

} // namespace

std::string fileUri(const std::string& path)
{
    std::string uri = "file://";
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
            uri += c;
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
            uri += escaped;
        }
    }
    return uri;
}

bool setDesktopBackground(const cv::Mat& picture, const std::string& path)
{
    if (picture.empty() || picture.dims != 2 || picture.channels() == 2 || picture.channels() > 4)
        return false;
    fl_open_display();
    const int screen = DefaultScreen(fl_display);
    const bool shown = putOnRoot(coveringPixels(
        picture, cv::Size(DisplayWidth(fl_display, screen), DisplayHeight(fl_display, screen))));
    if (gnomeLikeDesktop() && !path.empty()) {
        // GNOME 42 and later keep a background for the dark style as well.
        std::error_code ignored;
        const std::string uri = fileUri(std::filesystem::absolute(path, ignored).string());
        for (const char* key : {"picture-uri", "picture-uri-dark"})
            startProgram({"gsettings", "set", "org.gnome.desktop.background", key, uri});
    }
    return shown;
}

} // namespace Pmx::Platform
