#pragma once

#include <string>
#include <vector>
#include <sys/types.h>

namespace PmxTest {

// A virtual X screen of its own (Xvfb picks a free display number), for end-to-end runs of
// the program whose screenshots must not see the windows of other tests.
class PrivateDisplay {
public:
    explicit PrivateDisplay(int width = 1920, int height = 1080);
    ~PrivateDisplay();
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

    // ":N", to be put into DISPLAY of the programs started on it.
    const std::string& name() const { return name_; }

private:
    pid_t server_ = -1;
    std::string name_;
};

// A program started in the background with an argument vector and extra environment
// entries ("NAME=value"), its standard output written to `outputFile` and its standard error
// to `errorFile` when they are named; killed on destruction when it is still running.
class StartedProgram {
public:
    explicit StartedProgram(const std::vector<std::string>& argv,
                            const std::vector<std::string>& environment = {},
                            const std::string& outputFile = {}, const std::string& errorFile = {});
    ~StartedProgram();
    StartedProgram(const StartedProgram&) = delete;
    StartedProgram& operator=(const StartedProgram&) = delete;

    pid_t pid() const { return pid_; }
    bool running();
    // Waits up to the given time for the program to end: its exit code, 128 + the signal that
    // ended it, or -1 while it still runs.
    int waitForExit(double seconds);

private:
    pid_t pid_ = -1;
    int status_ = -1;
};

// Runs a program with an argument vector and extra environment entries ("NAME=value"),
// waits for it and returns its standard output. No shell is involved.
std::string runAndCapture(const std::vector<std::string>& argv,
                          const std::vector<std::string>& environment = {});

} // namespace PmxTest
