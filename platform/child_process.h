#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace Pmx::Platform {

// Work done in a child process: it reads what it needs from `file` and writes its report to
// `report`. Returns whether it succeeded.
using ChildJob = bool (*)(int file, int report);

// What a child process may use: wall-clock time, and resident memory beyond the private
// memory it shares with the process that made it at the start.
struct ChildLimits {
    std::chrono::milliseconds time;
    size_t memory;
};

enum class ChildOutcome {
    Finished,    // the job succeeded and its report came whole
    Failed,      // the job failed or threw, the child crashed, or its report was not as agreed
    TimedOut,    // killed at the end of its time
    OutOfMemory, // killed when it used more memory than allowed
    NotStarted,  // no child process could be made
};

struct ChildResult {
    ChildOutcome outcome;
    std::string header; // the report's header, when Finished
};

// Where the rest of a report goes once its header has come: a buffer the size of the body,
// or nothing to refuse a header that is not as agreed.
struct ReportBody {
    void* data = nullptr;
    size_t size = 0;
};
using PlaceBody = std::function<std::optional<ReportBody>(const std::string& header)>;

// Children are forked by a small process of their own, a copy of this one made by the first
// call here. This process then never forks again, so its pages are never made copy-on-write
// (the first write to each would fault), and no child holds anything made here after that
// copy. Call it early, while the process is small and has a single thread. `prepare` runs
// once in that process before its first child, so every child inherits what it sets up.
void startChildProcesses(void (*prepare)());

// Runs the job in a child within the limits and waits for its report: headerSize bytes (at
// least one), then the body placeBody gives room for, read straight into that room. The child has only the
// file, its report channel and the standard streams open; it has no other thread, must not
// talk to the X server, ends with _exit and dumps no core. A child that crashes, runs out of
// its limits or is killed leaves the calling process as it was. A process that makes
// children and has died is made again.
ChildResult runInChild(ChildJob job, int file, const ChildLimits& limits, size_t headerSize,
                       const PlaceBody& placeBody);

// For jobs: writes the bytes to the report channel; false when its reader has gone.
bool writeAll(int report, const void* data, size_t length);

} // namespace Pmx::Platform
