#include "platform/child_process.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Pmx::Platform {

namespace {

using Clock = std::chrono::steady_clock;

// How often the parent looks at the child's memory while it waits.
constexpr std::chrono::milliseconds kWatchInterval(10);
// Room in the report channel, so a large body streams without a wait on every page.
constexpr int kChannelBuffer = 4 << 20;
// The last byte of a report, sent only when the job succeeded.
constexpr char kReportEnd = '\n';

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

// Sends the bytes with the descriptors attached.
bool sendWithDescriptors(int socket, const void* data, size_t length, const int* fds, size_t count)
{
    iovec part{const_cast<void*>(data), length};
    alignas(cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = CMSG_SPACE(count * sizeof(int));
    cmsghdr* const header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(count * sizeof(int));
    std::memcpy(CMSG_DATA(header), fds, count * sizeof(int));
    ssize_t sent = 0;
    do
        sent = sendmsg(socket, &message, MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    return sent == static_cast<ssize_t>(length);
}

enum class Received { Message, Malformed, Ended };

// Receives one message of exactly `length` bytes carrying exactly `count` descriptors. Any
// descriptor that came with a message not as agreed is closed. An error ends the channel.
Received receiveWithDescriptors(int socket, void* data, size_t length, int* fds, size_t count)
{
    iovec part{data, length};
    alignas(cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t received = 0;
    do
        received = recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
    while (received < 0 && errno == EINTR);
    if (received <= 0)
        return Received::Ended;
    size_t got = 0;
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS)
            continue;
        const size_t n = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < n; ++i) {
            int fd = -1;
            std::memcpy(&fd, CMSG_DATA(header) + i * sizeof(int), sizeof fd);
            if (got < count)
                fds[got] = fd;
            else
                close(fd);
            ++got;
        }
    }
    if (static_cast<size_t>(received) == length && got == count && !(message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)))
        return Received::Message;
    for (size_t i = 0; i < std::min(got, count); ++i)
        close(fds[i]);
    return Received::Malformed;
}

// Closes every descriptor above the standard streams but the two given.
void closeAllBut(int a, int b)
{
    int keep[] = {std::min(a, b), std::max(a, b)};
    unsigned int from = 3;
    for (const int fd : keep) {
        if (fd >= static_cast<int>(from)) {
            if (static_cast<unsigned int>(fd) > from)
                close_range(from, static_cast<unsigned int>(fd) - 1, 0);
            from = static_cast<unsigned int>(fd) + 1;
        }
    }
    close_range(from, UINT_MAX, 0);
}

// The process descriptors the C library of some systems does not wrap.
int openPidfd(pid_t pid)
{
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

void killByPidfd(int pidfd)
{
    syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0);
}

// What a child says first, before its job touches the file: who it is and how much memory it
// started with. Its pidfd comes with it.
struct Hello {
    pid_t pid;
    uint64_t inherited;
};

// What the calling process asks of the process that makes the children; the file and the
// child's end of the report channel come with it.
struct Request {
    ChildJob job;
};

[[noreturn]] void runChild(pid_t maker, ChildJob job, int file, int report)
{
    // Ends with the process that made it, leaves no core file, and is the first the kernel's
    // out-of-memory killer takes.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != maker)
        _exit(1);
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    const int score = open("/proc/self/oom_score_adj", O_WRONLY | O_CLOEXEC);
    if (score >= 0) {
        const ssize_t ignored = write(score, "1000", 4);
        (void)ignored;
        close(score);
    }
    const Hello hello{getpid(), residentBytes("self", true)};
    const int self = openPidfd(getpid());
    if (self < 0 || !sendWithDescriptors(report, &hello, sizeof hello, &self, 1))
        _exit(1);
    close(self);
    bool succeeded = false;
    try {
        succeeded = job(file, report) && writeAll(report, &kReportEnd, 1);
    } catch (...) {
        succeeded = false;
    }
    _exit(succeeded ? 0 : 1);
}

// The loop of the process that makes the children: one child for each request, until the
// calling process closes its end.
[[noreturn]] void serve(int requests, void (*prepare)())
{
    closeAllBut(requests, requests);
    bool prepared = false;
    for (;;) {
        Request request{};
        int fds[2] = {-1, -1};
        const Received received = receiveWithDescriptors(requests, &request, sizeof request, fds, 2);
        if (received == Received::Ended)
            _exit(0);
        if (received == Received::Malformed)
            continue;
        if (!prepared && prepare)
            prepare();
        prepared = true;
        const pid_t maker = getpid();
        const pid_t child = fork();
        if (child == 0) {
            close(requests);
            closeAllBut(fds[0], fds[1]);
            runChild(maker, request.job, fds[0], fds[1]);
        }
        // A child that could not be made closes its channel here: the caller sees its end.
        close(fds[0]);
        close(fds[1]);
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
    }
}

// The process that makes the children, as the calling process sees it.
class ChildMaker {
public:
    void start(void (*prepare)())
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!prepare_)
            prepare_ = prepare;
        if (pid_ <= 0)
            startLocked();
    }

    // Hands the request to the maker, making it again once when it has died.
    bool request(ChildJob job, int file, int report)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        const Request request{job};
        const int fds[2] = {file, report};
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (pid_ <= 0 && !startLocked())
                return false;
            if (sendWithDescriptors(socket_, &request, sizeof request, fds, 2))
                return true;
            stopLocked();
        }
        return false;
    }

    // Ends the maker; the next request makes it again.
    void stop()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (pid_ > 0)
            stopLocked();
    }

    // Whether the maker had died, in which case the next request makes it again.
    bool died()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (pid_ <= 0 || waitpid(pid_, nullptr, WNOHANG) != pid_)
            return false;
        close(socket_);
        pid_ = -1;
        socket_ = -1;
        return true;
    }

private:
    bool startLocked()
    {
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0)
            return false;
        const pid_t pid = fork();
        if (pid == 0) {
            close(ends[0]);
            serve(ends[1], prepare_);
        }
        close(ends[1]);
        if (pid < 0) {
            close(ends[0]);
            return false;
        }
        pid_ = pid;
        socket_ = ends[0];
        return true;
    }

    void stopLocked()
    {
        close(socket_);
        kill(pid_, SIGKILL);
        while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        socket_ = -1;
    }

    std::mutex mutex_;
    void (*prepare_)() = nullptr;
    pid_t pid_ = -1;
    int socket_ = -1;
};

ChildMaker& childMaker()
{
    // Children may be asked for until the very end, so the maker is never destroyed; it ends
    // by itself when this process does.
    static ChildMaker* const maker = new ChildMaker;
    return *maker;
}

// Watches a started child until its report is whole or it has ended: reads the report, and
// kills the child when it outlives its time or outgrows its memory.
class ChildWatch {
public:
    ChildWatch(int channel, const ChildLimits& limits, size_t headerSize, const PlaceBody& placeBody)
        : channel_(channel), deadline_(Clock::now() + limits.time), memory_(limits.memory),
          headerSize_(headerSize), placeBody_(placeBody), header_(headerSize, '\0')
    {
    }
    ~ChildWatch()
    {
        if (pidfd_ >= 0)
            close(pidfd_);
    }
    ChildWatch(const ChildWatch&) = delete;
    ChildWatch& operator=(const ChildWatch&) = delete;

    ChildResult wait()
    {
        switch (greeting()) {
        case Greeting::Came: break;
        case Greeting::None: return {ChildOutcome::NotStarted, {}};
        case Greeting::Late:
            // A maker that takes no requests any more is stuck, and is made again.
            childMaker().stop();
            return {ChildOutcome::TimedOut, {}};
        }
        const size_t memoryLimit = hello_.inherited + memory_;
        const std::string process = std::to_string(hello_.pid);
        for (;;) {
            pollfd ready[2] = {{channel_, POLLIN, 0}, {pidfd_, POLLIN, 0}};
            if (poll(ready, 2, static_cast<int>(kWatchInterval.count())) < 0 && errno != EINTR)
                return killed(ChildOutcome::Failed);
            if (ready[0].revents)
                if (const std::optional<ChildOutcome> outcome = readReport())
                    return *outcome == ChildOutcome::Finished ? ChildResult{*outcome, std::move(header_)}
                                                               : killed(*outcome);
            // Ended: what it wrote before is in the channel already.
            if (ready[1].revents && !(ready[0].revents & POLLIN))
                return {ChildOutcome::Failed, {}};
            if (Clock::now() >= deadline_)
                return killed(ChildOutcome::TimedOut);
            if (residentBytes(process, false) > memoryLimit)
                return killed(ChildOutcome::OutOfMemory);
        }
    }

private:
    enum class Greeting { Came, None, Late };

    Greeting greeting()
    {
        pollfd ready{channel_, POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
        int polled = 0;
        do
            polled = poll(&ready, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
        while (polled < 0 && errno == EINTR);
        if (polled == 0)
            return Greeting::Late;
        return polled > 0 && receiveWithDescriptors(channel_, &hello_, sizeof hello_, &pidfd_, 1) == Received::Message
                   ? Greeting::Came
                   : Greeting::None;
    }

    // Reads what is there; an outcome once the report is whole or cannot be.
    std::optional<ChildOutcome> readReport()
    {
        char* to = nullptr;
        size_t wanted = 0;
        if (got_ < headerSize_) {
            to = header_.data() + got_;
            wanted = headerSize_ - got_;
        } else if (got_ < headerSize_ + body_.size) {
            to = static_cast<char*>(body_.data) + (got_ - headerSize_);
            wanted = headerSize_ + body_.size - got_;
        } else {
            to = &end_;
            wanted = 1;
        }
        const ssize_t n = recv(channel_, to, wanted, MSG_DONTWAIT);
        if (n < 0)
            return errno == EINTR || errno == EAGAIN ? std::nullopt : std::optional(ChildOutcome::Failed);
        if (n == 0)
            return ChildOutcome::Failed;
        got_ += static_cast<size_t>(n);
        if (got_ == headerSize_ && !placed_) {
            placed_ = true;
            const std::optional<ReportBody> body = placeBody_(header_);
            if (!body)
                return ChildOutcome::Failed;
            body_ = *body;
        }
        if (got_ > headerSize_ + body_.size)
            return end_ == kReportEnd ? ChildOutcome::Finished : ChildOutcome::Failed;
        return std::nullopt;
    }

    ChildResult killed(ChildOutcome why)
    {
        killByPidfd(pidfd_);
        return {why, {}};
    }

    const int channel_;
    const Clock::time_point deadline_;
    const size_t memory_;
    const size_t headerSize_;
    const PlaceBody& placeBody_;
    std::string header_;
    Hello hello_{};
    int pidfd_ = -1;
    ReportBody body_;
    size_t got_ = 0;
    bool placed_ = false;
    char end_ = 0;
};

ChildResult runOnce(ChildJob job, int file, const ChildLimits& limits, size_t headerSize, const PlaceBody& placeBody)
{
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return {ChildOutcome::NotStarted, {}};
    setsockopt(ends[0], SOL_SOCKET, SO_RCVBUF, &kChannelBuffer, sizeof kChannelBuffer);
    setsockopt(ends[1], SOL_SOCKET, SO_SNDBUF, &kChannelBuffer, sizeof kChannelBuffer);
    const bool asked = childMaker().request(job, file, ends[1]);
    close(ends[1]);
    ChildResult result = asked ? ChildWatch(ends[0], limits, headerSize, placeBody).wait()
                               : ChildResult{ChildOutcome::NotStarted, {}};
    close(ends[0]);
    return result;
}

} // namespace

bool writeAll(int report, const void* data, size_t length)
{
    const auto* bytes = static_cast<const char*>(data);
    while (length > 0) {
        const ssize_t n = send(report, bytes, length, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

void startChildProcesses(void (*prepare)())
{
    childMaker().start(prepare);
}

ChildResult runInChild(ChildJob job, int file, const ChildLimits& limits, size_t headerSize, const PlaceBody& placeBody)
{
    ChildResult result = runOnce(job, file, limits, headerSize, placeBody);
    // A request the maker took as it died is lost with it.
    if (result.outcome == ChildOutcome::NotStarted && childMaker().died())
        result = runOnce(job, file, limits, headerSize, placeBody);
    return result;
}

} // namespace Pmx::Platform
