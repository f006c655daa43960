/*
 * Tests resultWhileOpen and runWhileOpen, which run work on a worker thread and wait for it while
 * a window stays open. One test checks that a value and an exception come back. The other closes
 * the window from a timeout during the wait, and checks that the work outlives the wait and that
 * no new work starts for the closed window.
 */
#include "platform/worker_threads.h"
#include "toolkit/await_work.h"
#include "toolkit/main_window.h"

#include <gtest/gtest.h>

#include <FL/Fl.H>

#include <atomic>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <thread>

using namespace Pmx;

namespace {

void closeWindow(void* window)
{
    // Timeout callback; the window comes back as the void pointer given to add_timeout.
    static_cast<Xom_DoubleWindow*>(window)->close();
}

} // namespace

TEST(RunWhileOpen, GivesTheWorksResultOrWhatItThrew)
{
    Xom_DoubleWindow window(0, 0, 200, 100);
    window.show();
    EXPECT_EQ(resultWhileOpen(window, [] { return 7; }), 7);
    // The exception thrown in the work is thrown again from the wait.
    EXPECT_THROW(runWhileOpen(window, [] { throw std::runtime_error("failed"); }), std::runtime_error);
}

// The work goes on until let go; the window closes a moment after the wait begins: the wait
// ends, and the work ends by itself afterwards, its result dropped.
TEST(RunWhileOpen, ClosingTheWindowEndsTheWaitAndLeavesTheWorkToEndByItself)
{
    Xom_DoubleWindow window(0, 0, 200, 100);
    window.show();
    std::atomic<bool> letGo{false};
    std::atomic<bool> ended{false};
    // Fires 50 ms later, during the wait, because timeouts run only while the toolkit's loop
    // turns.
    Fl::add_timeout(0.05, closeWindow, &window);
    EXPECT_EQ(resultWhileOpen(window,
                              [&] {
                                  while (!letGo)
                                      std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                  ended = true;
                                  return 7;
                              }),
              std::nullopt);
    // The wait has ended while the work is still looping on letGo.
    EXPECT_FALSE(ended);
    std::atomic<bool> startedLate{false};
    EXPECT_FALSE(runWhileOpen(window, [&] { startedLate = true; }));
    letGo = true;
    // Waits up to 30 seconds for the workers, so ended is read after the work has returned.
    EXPECT_TRUE(awaitWorkerThreads(std::chrono::seconds(30)));
    EXPECT_TRUE(ended);
    EXPECT_FALSE(startedLate) << "no work starts for a closed window";
}
