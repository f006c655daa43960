#pragma once

#include <chrono>
#include <functional>

namespace Pmx {

// Starts `body` on a thread of its own that nobody joins: work abandoned for a window that went
// (an adjustment's preview, a long edit, a batch job's file) ends by itself, or with the
// process. Each such thread is counted until it ends. Throws when no thread can be had.
void startWorkerThread(std::function<void()> body);

// Waits at most `bound` for every such thread to end; whether all have. For a program that
// ends through the static objects the threads use.
bool awaitWorkerThreads(std::chrono::milliseconds bound);

} // namespace Pmx
