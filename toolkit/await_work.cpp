#include "toolkit/await_work.h"

#include "platform/worker_threads.h"
#include "toolkit/main_window.h"

#include <FL/Fl.H>

#include <atomic>
#include <exception>

namespace Pmx {

namespace {

// How long one turn of the loop waits at most before it looks again.
constexpr double kTurnSeconds = 0.005;

// What the work's thread hands back: set before `done`, read only after it.
struct Outcome {
    std::atomic<bool> done{false};
    std::exception_ptr failure;
};

} // namespace

bool awaitWhileOpen(const Fl_Widget& within, const std::function<bool()>& done)
{
    for (;;) {
        if (windowClosed(within))
            return false;
        if (done())
            return true;
        Fl::wait(kTurnSeconds);
    }
}

bool runWhileOpen(const Fl_Widget& within, std::function<void()> work)
{
    if (windowClosed(within))
        return false;
    const auto outcome = std::make_shared<Outcome>();
    startWorkerThread([outcome, work = std::move(work)] {
        try {
            work();
        } catch (...) {
            outcome->failure = std::current_exception();
        }
        outcome->done.store(true, std::memory_order_release);
    });
    if (!awaitWhileOpen(within, [&outcome] { return outcome->done.load(std::memory_order_acquire); }))
        return false;
    if (outcome->failure)
        std::rethrow_exception(outcome->failure);
    return true;
}

} // namespace Pmx
