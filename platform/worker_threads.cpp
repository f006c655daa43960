#include "platform/worker_threads.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

namespace Pmx {

namespace {

// Counts the workers' threads until each has ended. Never destroyed: its threads may outlive
// every object of ours.
class WorkerThreads {
public:
    static WorkerThreads& instance()
    {
        static WorkerThreads* const threads = new WorkerThreads;
        return *threads;
    }

    void enter()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        ++running_;
    }

    void leave()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (--running_ == 0)
            ended_.notify_all();
    }

    bool await(std::chrono::milliseconds bound)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return ended_.wait_for(lock, bound, [this] { return running_ == 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable ended_;
    int running_ = 0;
};

} // namespace

void startWorkerThread(std::function<void()> body)
{
    WorkerThreads& threads = WorkerThreads::instance();
    threads.enter();
    try {
        std::thread([&threads, body = std::move(body)]() mutable {
            // What the body holds goes before the thread counts as ended.
            std::exchange(body, nullptr)();
            threads.leave();
        }).detach();
    } catch (...) {
        threads.leave();
        throw;
    }
}

bool awaitWorkerThreads(std::chrono::milliseconds bound)
{
    return WorkerThreads::instance().await(bound);
}

} // namespace Pmx
