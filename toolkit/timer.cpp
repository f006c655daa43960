#include "toolkit/timer.h"

#include "toolkit/callback_guard.h"

#include <FL/Fl.H>

#include <algorithm>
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
    Fl::remove_check(armCallback, this);
    Fl::remove_timeout(timeoutCallback, this);
}

void Xom_Timer::call()
{
    if (function)
        function();
}

void Xom_Timer::start()
{
    stop();
    due_ = steadySeconds() + interval;
    // Started by its own action, the timer repeats: its tick waits for the check as well.
    if (inAction_)
        Fl::add_check(armCallback, this);
    else
        arm();
}

void Xom_Timer::stop()
{
    ++generation_;
    Fl::remove_check(armCallback, this);
    Fl::remove_timeout(timeoutCallback, this);
}

bool Xom_Timer::isActive() const
{
    auto* const self = const_cast<Xom_Timer*>(this);
    return Fl::has_check(armCallback, self) || Fl::has_timeout(timeoutCallback, self);
}

// Fl::wait runs every due time-out before it looks at events, and runs again one that a
// time-out callback arms with no time left; FLTK 1.3 takes the running tick's lateness off a
// new time-out, so an interval of 0, or one shorter than that lateness, would keep the loop
// from ever getting back to events. Checks run after the due time-outs, before the loop waits
// for events: a tick armed there comes in a later pass.
void Xom_Timer::armCallback(void* data)
{
    auto* timer = static_cast<Xom_Timer*>(data);
    Fl::remove_check(armCallback, timer);
    timer->arm();
}

void Xom_Timer::arm()
{
    Fl::add_timeout(std::max(0.0, due_ - steadySeconds()), timeoutCallback, this);
}

void Xom_Timer::timeoutCallback(void* data)
{
    auto* timer = static_cast<Xom_Timer*>(data);
    if (!timer || timer->stopped)
        return;
    const double early = timer->due_ - steadySeconds();
    if (early > earlyTolerance) {
        Fl::add_check(armCallback, timer);
        return;
    }
    const unsigned long before = timer->generation_;
    // An action that runs the loop itself may run this timer's next tick inside it.
    const bool outerAction = timer->inAction_;
    timer->inAction_ = true;
    guardedCall([timer] { timer->call(); });
    timer->inAction_ = outerAction;
    if (timer->generation_ != before || timer->singleShot)
        return;
    // Counted from the tick that just fired, so the ticks keep their rhythm; a loop that fell
    // behind gets the next tick as soon as it has handled events, not a burst of the missed ones.
    timer->due_ = std::max(timer->due_ + timer->interval, steadySeconds());
    Fl::add_check(armCallback, timer);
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
