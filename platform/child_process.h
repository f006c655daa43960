#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

namespace Pmx::Platform {

// What a child process may use: wall-clock time, and resident memory beyond the private
// memory it shares with its parent at the start.
struct ChildLimits {
    std::chrono::milliseconds time;
    size_t memory;
};

enum class ChildOutcome {
    Finished,    // the work returned and the child ended normally
    Failed,      // the work threw, the child crashed or ended with an error
    TimedOut,    // killed at the end of its time
    OutOfMemory, // killed when it used more memory than allowed
    NotStarted,  // no child process could be made
};

struct ChildResult {
    ChildOutcome outcome;
    std::string report; // what the work returned, when Finished
};

// Runs work in a forked child process within the limits and hands back what it returned;
// the caller waits until the child has ended and been reaped. A child that crashes, runs
// out of its limits or is killed leaves the calling process as it was. The child has only
// the calling thread: work must not wait for other threads or take locks they may hold, and
// must not talk to the X server. The child ends with _exit, so no exit handler or destructor
// of the parent's objects runs twice, and it dumps no core.
ChildResult runInChild(const std::function<std::string()>& work, const ChildLimits& limits);

} // namespace Pmx::Platform
