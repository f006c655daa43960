#include "platform/child_process.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace Pmx::Platform {

namespace {

using Clock = std::chrono::steady_clock;

// How often the parent looks at the child's memory while it waits.
constexpr std::chrono::milliseconds kWatchInterval(10);
// A report longer than this is not what the work returned.
constexpr size_t kMaxReport = 1 << 16;

// Resident bytes of a process, all of them or only its private ones, from /proc/<pid>/statm.
size_t residentBytes(const std::string& process, bool privateOnly)
{
    const int fd = open(("/proc/" + process + "/statm").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char text[128] = {};
    const ssize_t length = read(fd, text, sizeof text - 1);
    close(fd);
    if (length <= 0)
        return 0;
    unsigned long size = 0;
    unsigned long resident = 0;
    unsigned long shared = 0;
    if (std::sscanf(text, "%lu %lu %lu", &size, &resident, &shared) != 3)
        return 0;
    const unsigned long pages = privateOnly && shared < resident ? resident - shared : resident;
    return static_cast<size_t>(pages) * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

bool writeAll(int fd, const std::string& bytes)
{
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        written += static_cast<size_t>(n);
    }
    return true;
}

[[noreturn]] void runChild(int reportFd, pid_t parent, const std::function<std::string()>& work)
{
    // Ends with its parent, leaves no core file, and is the first the kernel's
    // out-of-memory killer takes.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
        _exit(1);
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    const int score = open("/proc/self/oom_score_adj", O_WRONLY | O_CLOEXEC);
    if (score >= 0) {
        writeAll(score, "1000");
        close(score);
    }
    int status = 1;
    try {
        status = writeAll(reportFd, work()) ? 0 : 1;
    } catch (...) {
        status = 1;
    }
    _exit(status);
}

// Watches a started child until it has been reaped: collects its report, and kills it when
// it outlives its time or outgrows its memory.
class ChildWatch {
public:
    ChildWatch(pid_t child, int reportFd, const ChildLimits& limits, size_t inherited)
        : child_(child), reportFd_(reportFd), deadline_(Clock::now() + limits.time),
          memoryLimit_(inherited + limits.memory), process_(std::to_string(child))
    {
    }

    ChildResult wait()
    {
        for (;;) {
            const bool ended = reaped();
            collect(ended ? 0 : static_cast<int>(kWatchInterval.count()));
            if (report_.size() > kMaxReport)
                return killed(ChildOutcome::Failed);
            if (ended)
                break;
            if (Clock::now() >= deadline_)
                return killed(ChildOutcome::TimedOut);
            if (residentBytes(process_, false) > memoryLimit_)
                return killed(ChildOutcome::OutOfMemory);
        }
        // Reaped, the child has written all it will, and it has been read. The pipe's end may
        // not have come: a child forked by another thread meanwhile can still hold its write end.
        const bool clean = WIFEXITED(status_) && WEXITSTATUS(status_) == 0;
        return clean ? ChildResult{ChildOutcome::Finished, std::move(report_)} : ChildResult{ChildOutcome::Failed, {}};
    }

private:
    bool reaped()
    {
        pid_t done = 0;
        do
            done = waitpid(child_, &status_, WNOHANG);
        while (done < 0 && errno == EINTR);
        if (done < 0)
            status_ = -1; // how it ended is unknown: not a clean end
        return done == child_ || done < 0;
    }

    // Reads what arrives within the given milliseconds, until the child closes its end.
    void collect(int milliseconds)
    {
        if (complete_) {
            // The report is whole and the child on its way out.
            if (milliseconds > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return;
        }
        pollfd ready{reportFd_, POLLIN, 0};
        while (!complete_ && report_.size() <= kMaxReport && poll(&ready, 1, milliseconds) > 0) {
            char buffer[4096];
            const ssize_t n = read(reportFd_, buffer, sizeof buffer);
            if (n > 0)
                report_.append(buffer, static_cast<size_t>(n));
            else if (n == 0 || (errno != EINTR && errno != EAGAIN))
                complete_ = true;
            milliseconds = 0;
        }
    }

    ChildResult killed(ChildOutcome why)
    {
        kill(child_, SIGKILL);
        while (waitpid(child_, &status_, 0) < 0 && errno == EINTR) {
        }
        return {why, {}};
    }

    const pid_t child_;
    const int reportFd_;
    const Clock::time_point deadline_;
    const size_t memoryLimit_;
    const std::string process_;
    std::string report_;
    bool complete_ = false;
    int status_ = 0;
};

} // namespace

ChildResult runInChild(const std::function<std::string()>& work, const ChildLimits& limits)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return {ChildOutcome::NotStarted, {}};
    // The child starts with the parent's private pages; only what it adds counts.
    const size_t inherited = residentBytes("self", true);
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        runChild(fds[1], parent, work);
    }
    close(fds[1]);
    if (child < 0) {
        close(fds[0]);
        return {ChildOutcome::NotStarted, {}};
    }
    ChildResult result = ChildWatch(child, fds[0], limits, inherited).wait();
    close(fds[0]);
    return result;
}

} // namespace Pmx::Platform
