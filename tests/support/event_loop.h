#pragma once

#include <chrono>
#include <functional>

namespace PmxTest {

// How long a test lets the event loop run for something it expects. The waits end as soon
// as the condition holds, so a generous limit costs nothing on an idle machine and keeps
// the tests from failing on a loaded one.
constexpr double generousSeconds = 30.0;

// Runs the event loop until the condition holds or the time is up; returns the condition. It
// turns the program's own outer loop, as `main` does, so the work handed to that loop runs;
// called inside a loop of the toolkit's, it is a nested loop like any other.
bool pumpUntil(const std::function<bool()>& condition, double seconds = generousSeconds);

// A plain toolkit time-out that runs `probe` when the loop gets to it. The loop runs due
// time-outs in the order they fall due, however late it turns, so a probe sees the state
// the earlier time-outs left, not a state that depends on the machine's load. Like the
// toolkit's timer it never runs before its time, although FLTK 1.3 shortens a time-out
// added outside a time-out callback by the delay of the last one that ran.
class TimeOutProbe {
public:
    explicit TimeOutProbe(double seconds, std::function<void()> probe = {});
    ~TimeOutProbe();
    TimeOutProbe(const TimeOutProbe&) = delete;
    TimeOutProbe& operator=(const TimeOutProbe&) = delete;

    bool fired() const { return fired_; }
    // Runs the event loop until the probe has run; false when it did not in time.
    bool await(double seconds = generousSeconds);

private:
    static void fire(void* data);

    std::function<void()> probe_;
    std::chrono::steady_clock::time_point due_;
    bool fired_ = false;
};

// Runs the event loop until everything due within the given time from now has run.
void runLoopFor(double seconds);

} // namespace PmxTest
