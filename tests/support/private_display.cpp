/*
 * Starts helper processes for end-to-end tests: an Xvfb server whose chosen display number comes
 * back over a pipe, background programs whose output goes to files and which are reaped or killed
 * on destruction, and one-shot programs whose standard output is read back through a pipe.
 * startProcess merges the extra entries into a copy of this process's environment and builds every
 * pointer array before forking, so the child only redirects descriptors and execs.
 */
#include "support/private_display.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace PmxTest {

namespace {

// The pointers point into the strings and stay valid only while that vector lives unchanged; a
// trailing null ends the array as exec expects.
std::vector<char*> pointers(std::vector<std::string>& strings)
{
    std::vector<char*> result;
    for (auto& s : strings)
        result.push_back(s.data());
    result.push_back(nullptr);
    return result;
}

std::vector<std::string> environmentWith(const std::vector<std::string>& extra)
{
    std::vector<std::string> result;
    // An inherited entry is dropped when any extra entry starts with its name and '=', so with
    // DISPLAY=:0 inherited and DISPLAY=:5 given only :5 is passed, placed at the end.
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const std::string key = text.substr(0, text.find('='));
        bool replaced = false;
        for (const auto& e : extra)
            replaced = replaced || e.compare(0, key.size() + 1, key + "=") == 0;
        if (!replaced)
            result.push_back(text);
    }
    result.insert(result.end(), extra.begin(), extra.end());
    return result;
}

// Forks and runs the program with the extra environment entries; with output and error
// descriptors (close-on-exec), its standard output and error go there.
pid_t startProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                   int outputFd = -1, int errorFd = -1)
{
    std::vector<std::string> args = argv;
    std::vector<std::string> env = environmentWith(environment);
    auto argPointers = pointers(args);
    auto envPointers = pointers(env);
    const pid_t child = fork();
    if (child == 0) {
        if (outputFd >= 0)
            dup2(outputFd, STDOUT_FILENO);
        if (errorFd >= 0)
            dup2(errorFd, STDERR_FILENO);
        execvpe(argPointers[0], argPointers.data(), envPointers.data());
        // Reached only when exec fails; 127 is the shell's code for a command not found.
        _exit(127);
    }
    if (child < 0)
        throw std::runtime_error("fork failed");
    return child;
}

} // namespace

PrivateDisplay::PrivateDisplay(int width, int height)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        throw std::runtime_error("pipe failed");
    server_ = fork();
    if (server_ == 0) {
        // The child keeps only the write end; with -displayfd Xvfb writes the number of the
        // display it picked there, ended by a newline, and -noreset keeps it up when its last
        // client disconnects.
        close(pipeFds[0]);
        const std::string fd = std::to_string(pipeFds[1]);
        const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
               "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    // Closing the parent's write end lets read see end of file once Xvfb exits or its exec fails,
    // instead of blocking.
    close(pipeFds[1]);
    std::string number;
    char c = 0;
    while (read(pipeFds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(pipeFds[0]);
    // An empty number means the pipe closed before any digit arrived.
    if (number.empty())
        throw std::runtime_error("Xvfb did not start");
    name_ = ":" + number;
}

PrivateDisplay::~PrivateDisplay()
{
    if (server_ > 0) {
        // SIGTERM ends the server and waitpid reaps it so no zombie stays.
        kill(server_, SIGTERM);
        waitpid(server_, nullptr, 0);
    }
}

namespace {

// A descriptor the program's output goes to, closed again in this process once the program runs.
class OutputFile {
public:
    explicit OutputFile(const std::string& path)
        : fd_(path.empty() ? -1 : open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644))
    {
        if (!path.empty() && fd_ < 0)
            throw std::runtime_error("cannot create " + path);
    }
    ~OutputFile()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    int fd() const { return fd_; }

private:
    int fd_;
};

} // namespace

StartedProgram::StartedProgram(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                               const std::string& outputFile, const std::string& errorFile)
    : pid_(startProcess(argv, environment, OutputFile(outputFile).fd(), OutputFile(errorFile).fd()))
{
}

StartedProgram::~StartedProgram()
{
    if (running()) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

bool StartedProgram::running()
{
    // A zero-second wait polls waitpid once without blocking.
    return waitForExit(0) == -1;
}

int StartedProgram::waitForExit(double seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // The result is kept once the child is reaped, since a reaped pid cannot be waited for again.
    // Killed by signal 9 it reads 137; with 0 seconds it polls once and gives -1 while the child
    // runs.
    while (status_ == -1) {
        int status = 0;
        const pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_)
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        else if (std::chrono::steady_clock::now() >= deadline)
            break;
        else
            usleep(10000);
    }
    return status_;
}

std::string runAndCapture(const std::vector<std::string>& argv, const std::vector<std::string>& environment)
{
    int pipeFds[2];
    // Close-on-exec keeps the read end out of the child; the write end reaches it only as standard
    // output through dup2.
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    const pid_t child = startProcess(argv, environment, pipeFds[1]);
    // Without closing this copy the read loop would never see end of file.
    close(pipeFds[1]);
    std::string output;
    char buffer[4096];
    ssize_t n;
    // Reads until end of file, retrying reads cut short by a signal.
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            output.append(buffer, static_cast<size_t>(n));
    close(pipeFds[0]);
    // Reaps the child once its output has ended.
    waitpid(child, nullptr, 0);
    return output;
}

} // namespace PmxTest
