#pragma once

#include "support/private_display.h"
#include "support/temp_files.h"

#include <opencv2/core.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace PmxTest {

// Waits until the condition holds, looking every 50 ms; the condition's last value.
bool eventually(const std::function<bool()>& condition, double seconds = 30.0);

// The real program on a virtual screen of its own and in a HOME of its own, driven as a
// person would drive it: keys through xdotool, its title read back, the screen captured.
// Its standard output is collected line by line.
class ProgramSession {
public:
    // A screen whose work area is width x height; no window manager runs on it.
    explicit ProgramSession(int width = 1920, int height = 1040, int homeFolders = TempHome::None);
    ~ProgramSession();
    ProgramSession(const ProgramSession&) = delete;
    ProgramSession& operator=(const ProgramSession&) = delete;

    // Starts the program with these arguments and waits for its window ("" when none came).
    std::string start(const std::vector<std::string>& arguments);
    // The program started from now on ends without the sanitizer's leak check, whose scan of
    // the memory takes seconds on a busy machine: for tests that time the end.
    void skipLeakCheckAtExit() { leakCheck_ = false; }
    // The program started from now on writes its standard error, sanitizer reports included,
    // to a file that errors() reads, instead of the test's own.
    void collectErrors() { collectErrors_ = true; }

    // The middle of the picture area of a window the program opens at its first start on a
    // 1920 x 1040 screen without a window manager: 960 x 520 at (1, 20), the picture between
    // the menu bar and the status row.
    static cv::Point pictureCentre() { return {1 + 480, 20 + (520 - 45) / 2}; }

    // The window's title now.
    std::string title() const;
    // Waits until the title reads `expected`; the title last read.
    std::string waitForTitle(const std::string& expected, double seconds = 30.0) const;
    // Types keys into the window, as xdotool names them ("Left", "ctrl+c", "alt+F4").
    void key(const std::string& keys) const;
    // Presses the keys until the condition holds. A key that comes while another command
    // still runs is left out by the program (commands do not nest), so under load one press
    // may not be enough.
    bool pressUntil(const std::string& keys, const std::function<bool()>& condition) const;
    // Waits for a window of the program's screen with exactly this name; its id or "".
    std::string waitForWindow(const std::string& name) const;
    // The shown window of exactly this name now: its id, "" unless exactly one is shown.
    std::string shownWindow(const std::string& name) const;
    // Picks a menu item with the pointer: clicks the title of the menu at `menu` inside the
    // window, then the item `place[0]` down from it (1 the first), or, with more places, opens
    // its submenu and goes `place[1]` items down from that submenu's first, and so on; again
    // until the window of this name shows (a pick that comes while a command still runs is
    // left out). The window's id, "" when none came.
    std::string pickMenuItem(const cv::Point& menu, const std::vector<int>& place, const std::string& name) const;
    // Looks the program's window up again by its process, for the keys and titles from now
    // on: without a window manager FLTK makes a new X window when the border goes or the
    // window fills the screen, and one that fills the screen carries no title. Its id, ""
    // unless the program shows exactly one window.
    std::string lookUpWindow();
    // The whole screen as BGR pixels.
    cv::Mat screenshot() const;
    // Waits until the screen shows the colour at the point (the program draws a little after
    // it changes its title); the colour last seen there.
    cv::Vec3b waitForColourAt(const cv::Point& point, const cv::Vec3b& expected, double seconds = 30.0) const;
    // What a window manager sends when the user clicks the window's close button.
    void askToClose() const;
    // Where a point's y is counted from: a question's buttons keep their distance from its
    // bottom edge however many lines its text takes.
    enum class From { Top, Bottom };
    // Clicks at the point inside the shown window of this name (a button of a dialog, once
    // it is there) until that window goes; whether it went. A click that comes before the
    // dialog has laid out its buttons finds none, so one may not be enough.
    bool clickUntilGone(const std::string& name, const cv::Point& point, From from = From::Top) const;

    // Drags the files from a drag source, as a file manager offers them (XDND, a text/uri-list
    // and text), and lets go over the point: what the drag source said of how the drop went,
    // "dropped" when the program took it.
    std::string dropFiles(const std::vector<std::string>& files, const cv::Point& point) const;

    bool running() const;
    // The program's process; -1 before it started.
    pid_t pid() const;
    int waitForExit(double seconds = 30.0) const;
    std::string output() const;
    // What the program wrote to its standard error, when collectErrors was asked for.
    std::string errors() const;
    std::string settingsFile() const;
    const std::string& window() const { return window_; }
    const TempHome& home() const { return home_; }

    // Runs xdotool with these arguments on the session's screen; its output, line ends trimmed.
    std::string xdotool(std::vector<std::string> arguments) const;

private:
    std::vector<std::string> environment() const;
    // Waits for a shown window that meets the xdotool search criteria; its id, "" unless
    // exactly one does.
    std::string onlyWindow(const std::vector<std::string>& criteria) const;
    // The right end, inside the window, of the menu highlight across the row of this point
    // once it shows; -1 when it does not.
    int highlightEnd(const cv::Point& item) const;

    PrivateDisplay display_;
    cv::Size screen_;
    bool leakCheck_ = true;
    bool collectErrors_ = false;
    TempHome home_;
    TempDir scratch_;
    std::unique_ptr<StartedProgram> program_;
    std::string window_;
};

} // namespace PmxTest
