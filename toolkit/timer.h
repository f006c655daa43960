#pragma once

#include <functional>

namespace Pmx {

// A toolkit time-out around a stored action, repeating or single-shot. Users set `interval`
// before `start`; every tick re-reads it, so a new interval applies from the next tick on.
class Xom_Timer {
public:
    Xom_Timer() = default;
    virtual ~Xom_Timer();
    Xom_Timer(const Xom_Timer&) = delete;
    Xom_Timer& operator=(const Xom_Timer&) = delete;

    virtual void call();

    // Replaces a pending tick by one `interval` from now.
    void start();
    void stop();
    // Whether a tick is pending, its time-out armed or about to be.
    bool isActive() const;

    static void timeoutCallback(void* data);

    std::function<void()> function;
    double interval = 1.0 / 30.0;
    bool stopped = false;
    bool singleShot = false;

private:
    // Arms the time-out for the tick due at `due_`.
    void arm();
    // Calls `arm` as a toolkit check, which the loop runs after the due time-outs: every
    // re-arm goes through it (see the source).
    static void armCallback(void* data);

    // Counts starts and stops, so a tick can tell whether its own action already restarted
    // or stopped the timer; that decision then stands instead of the usual re-arm.
    unsigned long generation_ = 0;
    // When the next tick is due, in steady seconds. FLTK 1.3 shortens a time-out added
    // outside a time-out callback by the delay of the last time-out that ran, down to nothing;
    // a tick that comes before its time waits for the rest.
    double due_ = 0.0;
    // Whether the action is running, so a start from inside it counts as a repeat.
    bool inAction_ = false;
};

// A toolkit idle callback around a stored action.
class Xom_Idle {
public:
    Xom_Idle() = default;
    virtual ~Xom_Idle();
    Xom_Idle(const Xom_Idle&) = delete;
    Xom_Idle& operator=(const Xom_Idle&) = delete;

    virtual void call();

    // Removes the object from the toolkit's idle list when it is there.
    void stop();

    static void idleCallback(void* data);

    std::function<void()> function;
    bool paused = false;
};

// The program-wide timer; nothing starts it.
extern Xom_Timer globalTimer;

} // namespace Pmx
