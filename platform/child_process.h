#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <sys/types.h>

namespace Pmx::Platform {

// Work done in a child process on `file`. It talks with the process that asked for it over
// `channel`, both ways; returns whether it succeeded.
using ChildJob = bool (*)(int file, int channel);

// What a child process may use: wall-clock time from its start, and resident memory beyond the
// private memory it shares with the process that made it at the start.
struct ChildLimits {
    std::chrono::milliseconds time;
    size_t memory;
};

enum class ChildOutcome {
    Finished,    // what was waited for came
    Failed,      // the job failed or threw, the child crashed, or it did not send what was agreed
    TimedOut,    // killed at the end of its time
    OutOfMemory, // killed when it used more memory than allowed, or by SIGKILL from outside (the
                 // system's out-of-memory killer, a memory cap)
    NotStarted,  // no child process could be made
    Cancelled,   // killed because its work was no longer wanted
};

// A flag another thread raises to stop work in progress: every wait on a child that watches it
// ends at once.
class Cancellation {
public:
    Cancellation();
    ~Cancellation();
    Cancellation(const Cancellation&) = delete;
    Cancellation& operator=(const Cancellation&) = delete;

    void cancel();
    bool cancelled() const;
    // Readable once cancelled.
    int descriptor() const { return fd_; }

private:
    int fd_;
};

// For tests: while raised, no child process can be had, as when fork fails.
inline std::atomic<bool> noChildProcesses{false};

// Children are forked by a small process of their own, a copy of this one made by the first
// call here. This process then never forks again, so its pages are never made copy-on-write
// (the first write to each would fault), and no child holds anything made here after that
// copy. Call it early, while the process is small and has a single thread. `prepare` runs in
// that process when prepareChildProcesses asks for it, or else before its first child, so
// every later child inherits what it sets up.
void startChildProcesses(void (*prepare)());

// Has the process that makes the children run `prepare` once it has made the children asked
// for before; returns at once.
void prepareChildProcesses();

// One job running in a child, and the talk with it. The child has only the file, its channel
// and the standard streams open; it has no other thread, must not talk to the X server, ends
// with _exit and dumps no core. SIGTERM, SIGHUP and SIGINT end it, whatever this process does
// with them. A child that crashes, runs out of its limits or is killed leaves this process as
// it was, and no zombie: its maker reaps it at once. Every wait on it also ends when
// `cancellation` is raised. Each session is used by one thread at a time.
class ChildSession {
public:
    // Asks for the child; the request is on its way when this returns. A job that needs what
    // `prepare` sets up has it run first, if it has not yet. A process that makes children and
    // has died is made again.
    ChildSession(ChildJob job, int file, const ChildLimits& limits, const Cancellation* cancellation = nullptr,
                 bool needsPreparation = false);
    // A child still at work is killed.
    ~ChildSession();
    ChildSession(const ChildSession&) = delete;
    ChildSession& operator=(const ChildSession&) = delete;

    // Waits until `size` bytes from the child are in `data`. Anything but Finished means the
    // child has been given up on and killed; every later call gives the same answer.
    ChildOutcome receive(void* data, size_t size);
    // Sends the bytes to the child; false when it has gone.
    bool send(const void* data, size_t size);
    // Waits for the mark the child sends after its job succeeded: its work is whole.
    ChildOutcome finish();
    // Limits from now on, the time still counted from the start.
    void setLimits(const ChildLimits& limits);
    // Finished while the child is still in good standing; else why it was given up on.
    ChildOutcome outcome() const { return outcome_; }
    // The child's pid once it has greeted (at the first receive or send); -1 before.
    pid_t pid() const { return pid_; }

private:
    bool greeted();
    ChildOutcome ended();
    ChildOutcome stop(ChildOutcome why);

    ChildJob job_;
    int file_;
    bool needsPreparation_;
    std::chrono::steady_clock::time_point start_;
    ChildLimits limits_;
    const Cancellation* cancellation_;
    int channel_ = -1;
    int status_ = -1;
    int pidfd_ = -1;
    pid_t pid_ = -1;
    size_t inherited_ = 0;
    ChildOutcome outcome_ = ChildOutcome::Finished;
};

// For jobs: writes all the bytes to the channel; false when the other side has gone.
bool writeAll(int channel, const void* data, size_t length);
// For jobs: reads exactly `length` bytes from the channel; false when the other side has gone.
bool readAll(int channel, void* data, size_t length);
// Writes all the bytes to a file, such as the one a job is given; false when it could not.
bool writeAllToFile(int file, const void* data, size_t length);

} // namespace Pmx::Platform
