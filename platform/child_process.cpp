#include "platform/child_process.h"

#include "platform/memory.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Pmx::Platform {

namespace {

using Clock = std::chrono::steady_clock;

// How often a waiting session looks at the child's memory.
constexpr std::chrono::milliseconds kWatchInterval(10);
// Room in the channel, so a large report streams without a wait on every page.
constexpr int kChannelBuffer = 4 << 20;
// What a child sends after its job succeeded.
constexpr char kJobDone = '\n';
// How long a session waits for the wait status of a child that ended by itself: the maker
// reaps it at once, but a busy machine may keep the maker from running for a while.
constexpr int kStatusWaitMilliseconds = 5000;
// A request's descriptors: the job's file, the child's end of its channel and the end its
// wait status is written to.
constexpr size_t kRequestDescriptors = 3;

// Sends the bytes with the descriptors attached.
bool sendWithDescriptors(int socket, const void* data, size_t length, const int* fds, size_t count)
{
    iovec part{const_cast<void*>(data), length};
    alignas(cmsghdr) char control[CMSG_SPACE(kRequestDescriptors * sizeof(int))] = {};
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

// Receives one message of exactly `length` bytes carrying at most `count` descriptors (unused
// ones are -1). Any descriptor beyond them, or that came with a message not as agreed, is
// closed. An error ends the channel.
Received receiveWithDescriptors(int socket, void* data, size_t length, int* fds, size_t count)
{
    iovec part{data, length};
    alignas(cmsghdr) char control[CMSG_SPACE(kRequestDescriptors * sizeof(int))] = {};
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
    std::fill(fds, fds + count, -1);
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
    if (static_cast<size_t>(received) == length && got <= count && !(message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)))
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

// What the calling process asks of the process that makes the children: a child for the job,
// with the request's descriptors attached, prepared for or not; without a job, to prepare.
struct Request {
    ChildJob job;
    bool prepareFirst;
};

[[noreturn]] void runChild(pid_t maker, ChildJob job, int file, int channel)
{
    // Ends with the process that made it, leaves no core file, and is the first the kernel's
    // out-of-memory killer takes.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != maker)
        _exit(1);
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    sigset_t childEnded;
    sigemptyset(&childEnded);
    sigaddset(&childEnded, SIGCHLD);
    pthread_sigmask(SIG_UNBLOCK, &childEnded, nullptr);
    const int score = open("/proc/self/oom_score_adj", O_WRONLY | O_CLOEXEC);
    if (score >= 0) {
        const ssize_t ignored = write(score, "1000", 4);
        (void)ignored;
        close(score);
    }
    const Hello hello{getpid(), residentMemory(0, true)};
    const int self = openPidfd(getpid());
    if (self < 0 || !sendWithDescriptors(channel, &hello, sizeof hello, &self, 1))
        _exit(1);
    close(self);
    bool succeeded = false;
    try {
        succeeded = job(file, channel) && writeAll(channel, &kJobDone, 1);
    } catch (...) {
        succeeded = false;
    }
    _exit(succeeded ? 0 : 1);
}

// The signals a desktop session or a terminal ends a program with. The calling process may
// handle them its own way (ending from its loop, through a descriptor of its own); the maker
// and its children must not inherit that: they end as any process does. Held while the maker
// is forked, so that none comes to the copy of a handler before the copy has let it go.
constexpr int kEndingSignals[] = {SIGTERM, SIGHUP, SIGINT};

class EndingSignalsHeld {
public:
    EndingSignalsHeld()
    {
        sigemptyset(&ending_);
        for (const int signal : kEndingSignals)
            sigaddset(&ending_, signal);
        pthread_sigmask(SIG_BLOCK, &ending_, &before_);
    }
    ~EndingSignalsHeld() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
    EndingSignalsHeld(const EndingSignalsHeld&) = delete;
    EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

    // In the copy: the default action for each, and none of them held any longer.
    void endByDefault() const
    {
        struct sigaction byDefault = {};
        byDefault.sa_handler = SIG_DFL;
        for (const int signal : kEndingSignals)
            sigaction(signal, &byDefault, nullptr);
        pthread_sigmask(SIG_SETMASK, &before_, nullptr);
        pthread_sigmask(SIG_UNBLOCK, &ending_, nullptr);
    }

private:
    sigset_t ending_;
    sigset_t before_;
};

// Reaps every child that has ended, and writes the wait status of each to the descriptor its
// request brought for it, then closes that.
void reap(std::map<pid_t, int>& statuses)
{
    int status = 0;
    for (pid_t child; (child = waitpid(-1, &status, WNOHANG)) > 0;) {
        const auto found = statuses.find(child);
        if (found == statuses.end())
            continue;
        send(found->second, &status, sizeof status, MSG_NOSIGNAL | MSG_DONTWAIT);
        close(found->second);
        statuses.erase(found);
    }
}

// The loop of the process that makes the children: one child for each request, until the
// calling process closes its end. Children are reaped as soon as they end: none stays a
// zombie.
[[noreturn]] void serve(int requests, void (*prepare)())
{
    closeAllBut(requests, requests);
    sigset_t childEnded;
    sigemptyset(&childEnded);
    sigaddset(&childEnded, SIGCHLD);
    pthread_sigmask(SIG_BLOCK, &childEnded, nullptr);
    // Without it, the loop looks for ended children every tenth of a second.
    const int ended = signalfd(-1, &childEnded, SFD_CLOEXEC | SFD_NONBLOCK);
    std::map<pid_t, int> statuses;
    bool prepared = false;
    for (;;) {
        pollfd ready[2] = {{requests, POLLIN, 0}, {ended, POLLIN, 0}};
        const int polled = poll(ready, 2, ended >= 0 ? -1 : 100);
        signalfd_siginfo news[8];
        while (ended >= 0 && read(ended, news, sizeof news) > 0) {
        }
        reap(statuses);
        if (polled <= 0 || !ready[0].revents)
            continue;
        Request request{};
        int fds[kRequestDescriptors] = {-1, -1, -1};
        const Received received = receiveWithDescriptors(requests, &request, sizeof request, fds, kRequestDescriptors);
        if (received == Received::Ended)
            _exit(0);
        if (received == Received::Malformed)
            continue;
        if ((!request.job || request.prepareFirst) && !prepared) {
            if (prepare)
                prepare();
            prepared = true;
        }
        if (!request.job || fds[0] < 0 || fds[1] < 0 || fds[2] < 0) {
            for (const int fd : fds)
                if (fd >= 0)
                    close(fd);
            continue;
        }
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
        if (child > 0)
            statuses[child] = fds[2];
        else
            close(fds[2]);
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

    // Hands the request to the maker, making it again once when it has died. A request without
    // a job asks it to prepare.
    bool request(ChildJob job, const int (&fds)[kRequestDescriptors], bool prepareFirst)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        const Request request{job, prepareFirst};
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (pid_ <= 0 && !startLocked())
                return false;
            if (sendWithDescriptors(socket_, &request, sizeof request, fds, job ? kRequestDescriptors : 0))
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
        // Until the maker has let go of the caller's handlers, a signal to end waits for it.
        const EndingSignalsHeld held;
        const pid_t pid = fork();
        if (pid == 0) {
            close(ends[0]);
            held.endByDefault();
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

// The channel to a child that is on its way and the descriptor its wait status comes to:
// these ends are returned, the others went with the request. Both -1 when no request could be
// made.
struct Requested {
    int channel = -1;
    int status = -1;
};

Requested requestChild(ChildJob job, int file, bool prepareFirst)
{
    if (noChildProcesses)
        return {};
    int ends[2];
    int status[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return {};
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, status) != 0) {
        close(ends[0]);
        close(ends[1]);
        return {};
    }
    setsockopt(ends[0], SOL_SOCKET, SO_RCVBUF, &kChannelBuffer, sizeof kChannelBuffer);
    setsockopt(ends[1], SOL_SOCKET, SO_SNDBUF, &kChannelBuffer, sizeof kChannelBuffer);
    const bool asked = childMaker().request(job, {file, ends[1], status[1]}, prepareFirst);
    close(ends[1]);
    close(status[1]);
    if (asked)
        return {ends[0], status[0]};
    close(ends[0]);
    close(status[0]);
    return {};
}

// Sends or receives all the bytes through `step`, going on after interruptions; false when
// the other side has gone.
template <class Bytes, class Step>
bool transferAll(Bytes* bytes, size_t length, Step step)
{
    while (length > 0) {
        const ssize_t n = step(bytes, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

int millisecondsUntil(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
}

} // namespace

Cancellation::Cancellation() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

Cancellation::~Cancellation()
{
    if (fd_ >= 0)
        close(fd_);
}

void Cancellation::cancel()
{
    const uint64_t one = 1;
    const ssize_t ignored = write(fd_, &one, sizeof one);
    (void)ignored;
}

bool Cancellation::cancelled() const
{
    pollfd raised{fd_, POLLIN, 0};
    return poll(&raised, 1, 0) > 0;
}

void startChildProcesses(void (*prepare)())
{
    childMaker().start(prepare);
}

void prepareChildProcesses()
{
    childMaker().request(nullptr, {-1, -1, -1}, false);
}

ChildSession::ChildSession(ChildJob job, int file, const ChildLimits& limits, const Cancellation* cancellation,
                           bool needsPreparation)
    : job_(job), file_(file), needsPreparation_(needsPreparation), start_(Clock::now()), limits_(limits),
      cancellation_(cancellation)
{
    const Requested requested = requestChild(job, file, needsPreparation);
    channel_ = requested.channel;
    status_ = requested.status;
    if (channel_ < 0)
        outcome_ = ChildOutcome::NotStarted;
}

ChildSession::~ChildSession()
{
    // A child that greeted while the session gave up waiting for it (its reading was stopped)
    // is killed too; one still on its way finds its channel closed when it greets, and ends.
    if (pid_ <= 0 && channel_ >= 0) {
        pollfd ready{channel_, POLLIN, 0};
        Hello hello{};
        if (poll(&ready, 1, 0) > 0 &&
            receiveWithDescriptors(channel_, &hello, sizeof hello, &pidfd_, 1) != Received::Message)
            pidfd_ = -1;
    }
    if (pidfd_ >= 0) {
        killByPidfd(pidfd_);
        close(pidfd_);
    }
    if (channel_ >= 0)
        close(channel_);
    if (status_ >= 0)
        close(status_);
}

void ChildSession::setLimits(const ChildLimits& limits)
{
    limits_ = limits;
}

ChildOutcome ChildSession::stop(ChildOutcome why)
{
    if (pidfd_ >= 0)
        killByPidfd(pidfd_);
    outcome_ = why;
    return why;
}

// The child's greeting: its pid and pidfd. A request the maker took as it died is lost with
// it, and asked for once more of a maker made again.
bool ChildSession::greeted()
{
    if (pid_ > 0)
        return true;
    for (int attempt = 0; attempt < 2 && outcome_ == ChildOutcome::Finished; ++attempt) {
        const Clock::time_point deadline = start_ + limits_.time;
        pollfd ready[2] = {{channel_, POLLIN, 0}, {cancellation_ ? cancellation_->descriptor() : -1, POLLIN, 0}};
        int polled = 0;
        do
            polled = poll(ready, 2, millisecondsUntil(deadline));
        while (polled < 0 && errno == EINTR);
        if (ready[1].revents) {
            outcome_ = ChildOutcome::Cancelled;
            return false;
        }
        if (polled == 0) {
            // A maker that takes no requests any more is stuck, and is made again.
            childMaker().stop();
            outcome_ = ChildOutcome::TimedOut;
            return false;
        }
        Hello hello{};
        if (polled > 0 &&
            receiveWithDescriptors(channel_, &hello, sizeof hello, &pidfd_, 1) == Received::Message && pidfd_ >= 0) {
            pid_ = hello.pid;
            inherited_ = hello.inherited;
            return true;
        }
        close(channel_);
        close(status_);
        const Requested again = attempt == 0 && childMaker().died() ? requestChild(job_, file_, needsPreparation_)
                                                                   : Requested{};
        channel_ = again.channel;
        status_ = again.status;
        if (channel_ < 0)
            outcome_ = ChildOutcome::NotStarted;
    }
    return false;
}

// Why a child that ended by itself did, from the wait status its maker sends: killed by
// SIGKILL from outside, as the system's out-of-memory killer does, or any other end.
ChildOutcome ChildSession::ended()
{
    pollfd ready[2] = {{status_, POLLIN, 0}, {cancellation_ ? cancellation_->descriptor() : -1, POLLIN, 0}};
    int polled = 0;
    do
        polled = poll(ready, 2, kStatusWaitMilliseconds);
    while (polled < 0 && errno == EINTR);
    int status = 0;
    if (polled > 0 && ready[1].revents)
        return stop(ChildOutcome::Cancelled);
    const bool killed = polled > 0 && recv(status_, &status, sizeof status, MSG_DONTWAIT) == sizeof status &&
                        WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    return stop(killed ? ChildOutcome::OutOfMemory : ChildOutcome::Failed);
}

ChildOutcome ChildSession::receive(void* data, size_t size)
{
    if (outcome_ != ChildOutcome::Finished || !greeted())
        return outcome_;
    auto* to = static_cast<char*>(data);
    while (size > 0) {
        pollfd ready[3] = {{channel_, POLLIN, 0},
                           {pidfd_, POLLIN, 0},
                           {cancellation_ ? cancellation_->descriptor() : -1, POLLIN, 0}};
        if (poll(ready, 3, static_cast<int>(kWatchInterval.count())) < 0 && errno != EINTR)
            return stop(ChildOutcome::Failed);
        if (ready[2].revents)
            return stop(ChildOutcome::Cancelled);
        if (ready[0].revents) {
            // A child that ended before it read all it was sent resets the channel.
            const ssize_t n = recv(channel_, to, size, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
                return ended();
            if (n > 0) {
                to += n;
                size -= static_cast<size_t>(n);
            }
        } else if (ready[1].revents) {
            // Ended, and nothing it wrote before is left in the channel.
            return ended();
        }
        if (Clock::now() >= start_ + limits_.time)
            return stop(ChildOutcome::TimedOut);
        if (residentMemory(pid_) > inherited_ + limits_.memory)
            return stop(ChildOutcome::OutOfMemory);
    }
    return ChildOutcome::Finished;
}

bool ChildSession::send(const void* data, size_t size)
{
    if (outcome_ != ChildOutcome::Finished || !greeted())
        return false;
    if (writeAll(channel_, data, size))
        return true;
    ended();
    return false;
}

ChildOutcome ChildSession::finish()
{
    char mark = 0;
    const ChildOutcome outcome = receive(&mark, 1);
    if (outcome != ChildOutcome::Finished || mark != kJobDone)
        return outcome == ChildOutcome::Finished ? stop(ChildOutcome::Failed) : outcome;
    // Done with it: the child ends by itself.
    close(pidfd_);
    pidfd_ = -1;
    return outcome;
}

bool writeAll(int channel, const void* data, size_t length)
{
    return transferAll(static_cast<const char*>(data), length, [channel](const char* bytes, size_t left) {
        return send(channel, bytes, left, MSG_NOSIGNAL);
    });
}

bool readAll(int channel, void* data, size_t length)
{
    return transferAll(static_cast<char*>(data), length,
                       [channel](char* bytes, size_t left) { return recv(channel, bytes, left, 0); });
}

bool writeAllToFile(int file, const void* data, size_t length)
{
    return transferAll(static_cast<const char*>(data), length,
                       [file](const char* bytes, size_t left) { return write(file, bytes, left); });
}

} // namespace Pmx::Platform
