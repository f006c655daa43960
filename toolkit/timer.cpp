#include "toolkit/timer.h"

#include "toolkit/callback_guard.h"

#include <FL/Fl.H>

#include <chrono>

namespace Pmx {

namespace {

// Seconds on a clock that is never set back.
double steadySeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Early ticks within this are run: the toolkit's clock and this one round differently.
constexpr double earlyTolerance = 0.001;

} // namespace

Xom_Timer globalTimer;

Xom_Timer::~Xom_Timer()
{
    Fl::remove_timeout(timeoutCallback, this);
}

void Xom_Timer::call()
{
    if (function)
        function();
}

void Xom_Timer::start()
{
    ++generation_;
    Fl::remove_timeout(timeoutCallback, this);
    due_ = steadySeconds() + interval;
    // Outside a time-out callback only add_timeout is valid.
    Fl::add_timeout(interval, timeoutCallback, this);
}

void Xom_Timer::stop()
{
    ++generation_;
    Fl::remove_timeout(timeoutCallback, this);
}

bool Xom_Timer::isActive() const
{
    return Fl::has_timeout(timeoutCallback, const_cast<Xom_Timer*>(this)) != 0;
}

void Xom_Timer::timeoutCallback(void* data)
{
    auto* timer = static_cast<Xom_Timer*>(data);
    if (!timer || timer->stopped)
        return;
    const double early = timer->due_ - steadySeconds();
    if (early > earlyTolerance) {
        Fl::repeat_timeout(early, timeoutCallback, timer);
        return;
    }
    const unsigned long before = timer->generation_;
    guardedCall([timer] { timer->call(); });
    if (timer->generation_ != before || timer->singleShot)
        return;
    // Counted from the tick that just fired, so the ticks keep their rhythm.
    timer->due_ += timer->interval;
    Fl::repeat_timeout(timer->interval, timeoutCallback, timer);
}

Xom_Idle::~Xom_Idle()
{
    stop();
}

void Xom_Idle::call()
{
    if (function)
        function();
}

void Xom_Idle::stop()
{
    if (Fl::has_idle(idleCallback, this))
        Fl::remove_idle(idleCallback, this);
}

void Xom_Idle::idleCallback(void* data)
{
    auto* idle = static_cast<Xom_Idle*>(data);
    if (!idle || idle->paused)
        return;
    guardedCall([idle] { idle->call(); });
}

} // namespace Pmx
