/*
 * Turns the program's outer loop until a condition holds or a steady-clock deadline passes. On
 * that it builds two things: a one-shot time-out probe that records when it has fired, and a
 * helper that waits for such a probe.
 */
#include "support/event_loop.h"

#include "toolkit/outer_loop.h"

#include <FL/Fl.H>

#include <gtest/gtest.h>
#include <utility>

namespace PmxTest {

bool pumpUntil(const std::function<bool()>& condition, double seconds)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (Clock::now() >= deadline)
            return false;
        Pmx::OuterLoop::turn(0.05);
    }
    return true;
}

TimeOutProbe::TimeOutProbe(double seconds, std::function<void()> probe)
    : probe_(std::move(probe))
    , due_(std::chrono::steady_clock::now() +
           std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds)))
{
    Fl::add_timeout(seconds, fire, this);
}

TimeOutProbe::~TimeOutProbe()
{
    Fl::remove_timeout(fire, this);
}

bool TimeOutProbe::await(double seconds)
{
    return pumpUntil([this] { return fired_; }, seconds);
}

void TimeOutProbe::fire(void* data)
{
    auto* const self = static_cast<TimeOutProbe*>(data);
    // A toolkit call that comes more than 1 ms before the due time re-arms the time-out for the
    // remainder; for example, a call at 0.495 s of a 0.5 s wait re-arms for 0.005 s, so the probe
    // never runs early.
    const std::chrono::duration<double> early = self->due_ - std::chrono::steady_clock::now();
    if (early.count() > 0.001) {
        Fl::repeat_timeout(early.count(), fire, self);
        return;
    }
    self->fired_ = true;
    if (self->probe_)
        self->probe_();
}

void runLoopFor(double seconds)
{
    TimeOutProbe end(seconds);
    ASSERT_TRUE(end.await()) << "the event loop did not get past " << seconds << " s";
}

} // namespace PmxTest
