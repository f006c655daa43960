#pragma once

#include "support/private_display.h"
#include "support/temp_files.h"

#include <opencv2/core.hpp>

#include <memory>
#include <string>
#include <vector>

namespace PmxTest {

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

    // The window's title now.
    std::string title() const;
    // Waits until the title reads `expected`; the title last read.
    std::string waitForTitle(const std::string& expected, double seconds = 30.0) const;
    // Types keys into the window, as xdotool names them ("Left", "ctrl+c", "alt+F4").
    void key(const std::string& keys) const;
    // The whole screen as BGR pixels.
    cv::Mat screenshot() const;
    // What a window manager sends when the user clicks the window's close button.
    void askToClose() const;

    bool running() const;
    int waitForExit(double seconds = 30.0) const;
    std::string output() const;
    std::string settingsFile() const;
    const std::string& window() const { return window_; }
    const TempHome& home() const { return home_; }

    // Runs xdotool with these arguments on the session's screen; its output, line ends trimmed.
    std::string xdotool(std::vector<std::string> arguments) const;

private:
    std::vector<std::string> environment() const;

    PrivateDisplay display_;
    TempHome home_;
    TempDir scratch_;
    std::unique_ptr<StartedProgram> program_;
    std::string window_;
};

} // namespace PmxTest
