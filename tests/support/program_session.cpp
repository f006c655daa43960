/*
 * Drives the real program end to end on a private X display: it starts the program under stdbuf
 * with its own HOME and sanitizer settings, finds its windows, types keys, clicks menus and drops
 * files through xdotool, reads pixels from ImageMagick screenshots of the root window, and sends
 * the close request over Xlib. window_ holds the decimal X window id xdotool printed; start or
 * lookUpWindow must set it before title, key, menu picking, highlightEnd or askToClose can work.
 * Most waits poll a condition with eventually until a deadline.
 */
#include "support/program_session.h"

#include "support/temp_files.h"

#include <opencv2/imgcodecs.hpp>

#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>

namespace PmxTest {

namespace {

std::string trimmed(std::string text)
{
    // Removes the trailing newline a command prints, so several results stay separated by newlines
    // inside.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

} // namespace

bool eventually(const std::function<bool()>& condition, double seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        // After the deadline the condition is tried once more, so a state reached during the last
        // sleep still counts.
        if (std::chrono::steady_clock::now() >= deadline)
            return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

ProgramSession::ProgramSession(int width, int height, int homeFolders)
    : display_(width, height)
    , screen_(width, height)
    , home_(homeFolders)
{
}

ProgramSession::~ProgramSession() = default;

std::vector<std::string> ProgramSession::environment() const
{
    // stdbuf puts its library in front of the sanitizer's, which the sanitizer then refuses.
    const char* asan = std::getenv("ASAN_OPTIONS");
    // With ASAN_OPTIONS=halt_on_error=1 in the test's environment and leakCheck_ false, the
    // program gets halt_on_error=1:verify_asan_link_order=0:detect_leaks=0, the caller's options
    // first.
    return {"DISPLAY=" + display_.name(), "HOME=" + home_.path().string(),
            "LSAN_OPTIONS=suppressions=" PMX_SOURCE_DIR "/tests/lsan.supp:print_suppressions=0",
            std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0"
                + (leakCheck_ ? "" : ":detect_leaks=0")};
}

std::string ProgramSession::xdotool(std::vector<std::string> arguments) const
{
    // timeout ends any xdotool call after 60 seconds, such as a search with --sync that never
    // finds a window.
    arguments.insert(arguments.begin(), {"timeout", "60", "xdotool"});
    return trimmed(runAndCapture(arguments, environment()));
}

std::string ProgramSession::start(const std::vector<std::string>& arguments)
{
    // stdbuf -oL makes the program's standard output line-buffered, so output.txt grows line by
    // line while it runs; standard error goes to errors.txt only when collectErrors_ is set and is
    // inherited otherwise.
    std::vector<std::string> argv = {"stdbuf", "-oL", PMX_PROGRAM};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    program_ = std::make_unique<StartedProgram>(argv, environment(), scratch_.file("output.txt"),
                                                collectErrors_ ? scratch_.file("errors.txt") : std::string());
    // Waits until a visible window with that name exists; empty when more than one matches.
    window_ = onlyWindow({"--name", "Pelmox Photo Viewer"});
    return window_;
}

std::string ProgramSession::lookUpWindow()
{
    // Finds the window by the program's pid; empty when no program was started.
    window_ = program_ ? onlyWindow({"--pid", std::to_string(program_->pid())}) : std::string();
    return window_;
}

std::string ProgramSession::onlyWindow(const std::vector<std::string>& criteria) const
{
    // --sync waits until at least one window matches; several matches come back one per line and
    // give an empty result.
    std::vector<std::string> arguments = {"search", "--sync", "--onlyvisible"};
    arguments.insert(arguments.end(), criteria.begin(), criteria.end());
    const std::string found = xdotool(arguments);
    return found.find('\n') == std::string::npos ? found : std::string();
}

std::string ProgramSession::title() const
{
    return xdotool({"getwindowname", window_});
}

std::string ProgramSession::waitForTitle(const std::string& expected, double seconds) const
{
    std::string now;
    // Returns the last title read, so a failing check can show what the window said.
    eventually([&] { return (now = title()) == expected; }, seconds);
    return now;
}

void ProgramSession::key(const std::string& keys) const
{
    // Focus is waited for first, and --clearmodifiers releases held modifiers so they do not
    // change the keys.
    xdotool({"windowfocus", "--sync", window_});
    xdotool({"key", "--clearmodifiers", keys});
}

cv::Mat ProgramSession::screenshot() const
{
    const std::string png = runAndCapture({"import", "-window", "root", "png:-"}, environment());
    // The PNG bytes are wrapped in a one-row matrix and decoded to BGR; an empty matrix means
    // import or decoding failed.
    return cv::imdecode(cv::Mat(1, static_cast<int>(png.size()), CV_8UC1, const_cast<char*>(png.data())),
                        cv::IMREAD_COLOR);
}

cv::Vec3b ProgramSession::waitForColourAt(const cv::Point& point, const cv::Vec3b& expected, double seconds) const
{
    cv::Vec3b seen;
    eventually(
        [&] {
            const cv::Mat screen = screenshot();
            // The point is in root-window coordinates and the colour in BGR order.
            seen = screen.empty() ? cv::Vec3b() : screen.at<cv::Vec3b>(point);
            return seen == expected;
        },
        seconds);
    return seen;
}

bool ProgramSession::pressUntil(const std::string& keys, const std::function<bool()>& condition) const
{
    // Each round presses the keys and waits up to 3 seconds; the keys are sent again until the
    // outer wait gives up.
    return eventually([&] {
        key(keys);
        return eventually(condition, 3.0);
    });
}

std::string ProgramSession::waitForWindow(const std::string& name) const
{
    // The name is a regular expression, anchored here so only the exact title matches.
    return xdotool({"search", "--sync", "--onlyvisible", "--name", "^" + name + "$"});
}

std::string ProgramSession::shownWindow(const std::string& name) const
{
    // Unlike waitForWindow it does not wait; empty when no window or several match.
    const std::string found = xdotool({"search", "--onlyvisible", "--name", "^" + name + "$"});
    return found.find('\n') == std::string::npos ? found : std::string();
}

std::string ProgramSession::pickMenuItem(const cv::Point& menu, const std::vector<int>& place,
                                         const std::string& name) const
{
    // Each item is clicked where it is drawn. Keys sent ahead of a busy program are taken
    // after the menus they were meant for have moved: each submenu opened on the way takes
    // the pointer's grab, and the menu then starts again from the item under the pointer.
    constexpr int firstItemY = 33;
    constexpr int itemHeight = 19;
    const auto moveTo = [this](const cv::Point& point, bool click) {
        std::vector<std::string> arguments = {"mousemove", "--window", window_, std::to_string(point.x),
                                              std::to_string(point.y)};
        if (click)
            arguments.insert(arguments.end(), {"click", "1"});
        xdotool(arguments);
    };
    std::string shown;
    eventually([&] {
        moveTo(menu, true);
        // With place {3, 2} the menu is clicked, the pointer goes to y = 33 + 19 * 2 = 71 on the
        // third item, then 40 pixels right of its highlight, down 19 * 2 to y = 109, and that item
        // is clicked.
        cv::Point item(menu.x, firstItemY + itemHeight * (place.at(0) - 1));
        for (size_t level = 1; level < place.size(); ++level) {
            // The submenu opens beside the item under the pointer, right of its highlight.
            moveTo(item, false);
            const int edge = highlightEnd(item);
            // No highlight means the menu did not open as expected; Escape closes it and the whole
            // path starts again, for up to 120 seconds.
            if (edge < 0) {
                key("Escape");
                return false;
            }
            item.x = edge + 40;
            moveTo(item, false);
            item.y += itemHeight * place[level];
        }
        moveTo(item, true);
        // Success means the named window appears within 20 seconds; an empty result means it never
        // did.
        if (eventually([&] { return !(shown = shownWindow(name)).empty(); }, 20.0))
            return true;
        key("Escape");
        return false;
    }, 120.0);
    return shown;
}

int ProgramSession::highlightEnd(const cv::Point& item) const
{
    // The menus' highlight colour.
    const cv::Vec3b highlight(191, 244, 253);
    int left = 0, top = 0;
    // The shell form prints KEY=value lines; each sscanf fills only the variable whose line it
    // matches, giving the window's screen position.
    std::istringstream geometry(xdotool({"getwindowgeometry", "--shell", window_}));
    for (std::string line; std::getline(geometry, line);) {
        std::sscanf(line.c_str(), "X=%d", &left);
        std::sscanf(line.c_str(), "Y=%d", &top);
    }
    int end = -1;
    eventually([&] {
        const cv::Mat screen = screenshot();
        const int y = top + item.y;
        if (screen.empty() || y < 0 || y >= screen.rows)
            return false;
        // Scans the item's row to the screen's right edge and keeps the last highlighted x,
        // window-relative; -1 when no pixel has the colour within 20 seconds.
        for (int x = left + item.x; x < screen.cols; ++x)
            if (screen.at<cv::Vec3b>(y, x) == highlight)
                end = x - left;
        return end >= 0;
    }, 20.0);
    return end;
}

void ProgramSession::askToClose() const
{
    Display* connection = XOpenDisplay(display_.name().c_str());
    if (!connection)
        return;
    // A WM_PROTOCOLS message carrying WM_DELETE_WINDOW is what a window manager sends for a
    // window's close button, so the program takes its normal close path.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = std::stoul(window_);
    event.xclient.message_type = XInternAtom(connection, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(connection, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(connection, event.xclient.window, False, NoEventMask, &event);
    // Closing the connection flushes the queued event; nothing is sent when the display cannot be
    // opened.
    XCloseDisplay(connection);
}

bool ProgramSession::clickUntilGone(const std::string& name, const cv::Point& point, From from) const
{
    const std::vector<std::string> shown = {"search", "--onlyvisible", "--name", "^" + name + "$"};
    return eventually([&] {
        const std::string window = xdotool(shown);
        // No match ends the wait with success; several matches give false and another round.
        if (window.empty() || window.find('\n') != std::string::npos)
            return window.empty();
        int y = point.y;
        if (from == From::Bottom) {
            const std::string geometry = xdotool({"getwindowgeometry", "--shell", window});
            const size_t height = geometry.find("HEIGHT=");
            if (height == std::string::npos)
                return false;
            // From::Bottom counts point.y up from the window's bottom: for a 300-pixel-tall window
            // and point.y 40 the click lands at y 260.
            y = std::stoi(geometry.substr(height + 7)) - point.y;
        }
        // One connection keeps the move before the click; "--sync" would wait for a move that
        // never comes when the pointer is there already.
        xdotool({"mousemove", "--window", window, std::to_string(point.x), std::to_string(y), "click", "1"});
        // Each click waits up to 3 seconds for the window to go before clicking again.
        return eventually([&] { return xdotool(shown).empty(); }, 3.0);
    });
}

std::string ProgramSession::dropFiles(const std::vector<std::string>& files, const cv::Point& point) const
{
    // At the screen's bottom right corner, clear of the program's window.
    const cv::Point grip(screen_.width - 100, screen_.height - 80);
    // On a 1920 x 1080 screen the grip is at 1820, 1000 and the helper is given 1740, 940; it
    // reports its progress as lines in drag_source.txt.
    std::vector<std::string> argv = {PMX_DRAG_SOURCE, std::to_string(grip.x - 80), std::to_string(grip.y - 60)};
    argv.insert(argv.end(), files.begin(), files.end());
    const std::string said = scratch_.file("drag_source.txt");
    StartedProgram source(argv, environment(), said);
    if (xdotool({"search", "--sync", "--onlyvisible", "--name", "^Drag source$"}).empty())
        return "no drag source";
    // Driven as a person drags: the button held until the drag has the pointer, then over to
    // the point, and let go once the program has answered there.
    const auto at = [](const cv::Point& p) { return std::vector<std::string>{std::to_string(p.x), std::to_string(p.y)}; };
    const auto moves = [&](std::vector<std::string> command, const std::vector<cv::Point>& points) {
        for (const auto& p : points) {
            const auto place = at(p);
            command.insert(command.end(), {"mousemove", place[0], place[1]});
        }
        return command;
    };
    const auto saidOneOf = [&](const std::vector<std::string>& lines) {
        return eventually([&] {
            // The leading newline lets the first line match as a whole line too.
            const std::string text = "\n" + readFileBytes(said);
            for (const auto& line : lines)
                if (text.find("\n" + line + "\n") != std::string::npos)
                    return true;
            return false;
        });
    };
    xdotool(moves({}, {grip}));
    // Pressing and moving a little starts the drag; nothing more is done until the helper says it
    // is dragging.
    xdotool(moves({"mousedown", "1"}, {grip - cv::Point(20, 10)}));
    if (!saidOneOf({"dragging"}))
        return "no drag: " + readFileBytes(said);
    // The pointer passes 30% and 70% of the way and overshoots by 10 pixels before settling, so
    // the program sees motion over the point.
    xdotool(moves({}, {grip + (point - grip) * 0.3, grip + (point - grip) * 0.7, point + cv::Point(10, 10), point}));
    const std::string there = std::to_string(point.x) + "," + std::to_string(point.y);
    if (!saidOneOf({"accepted " + there, "refused " + there}))
        return "no answer over the point: " + readFileBytes(said);
    xdotool({"mouseup", "1"});
    // The helper gets time to finish the drop; the StartedProgram destructor kills it if it still
    // runs.
    source.waitForExit(120.0);
    // The last line.
    const std::string lines = trimmed(readFileBytes(said));
    // With a single line rfind gives npos, and npos + 1 wraps to 0, so the whole text is returned.
    return lines.substr(lines.rfind('\n') + 1);
}

bool ProgramSession::running() const
{
    return program_ && program_->running();
}

pid_t ProgramSession::pid() const
{
    // -1 stands for no program started, as in waitForExit.
    return program_ ? program_->pid() : -1;
}

int ProgramSession::waitForExit(double seconds) const
{
    return program_ ? program_->waitForExit(seconds) : -1;
}

std::string ProgramSession::output() const
{
    return readFileBytes(scratch_.file("output.txt"));
}

std::string ProgramSession::errors() const
{
    return readFileBytes(scratch_.file("errors.txt"));
}

std::string ProgramSession::settingsFile() const
{
    return (home_.path() / ".fltk" / "PELMOX" / "Pelmox-Photo-Viewer.prefs").string();
}

} // namespace PmxTest
