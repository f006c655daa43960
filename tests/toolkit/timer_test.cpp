/*
 * Tests Xom_Timer, a timer run on FLTK time-outs that calls `function` every `interval` seconds,
 * or once with singleShot. start re-arms it from now, stop or the `stopped` flag ends it, and
 * destruction cancels it. Times are measured with steady_clock and compared with lower bounds less
 * clockSlack, since only lateness is allowed. pumpUntil and runLoopFor run the event loop, and
 * TimeOutProbe calls its action at a set time in order with other time-outs. The final test covers
 * Xom_Idle, an idle callback with `paused` and stop.
 */
#include "support/event_loop.h"
#include "toolkit/timer.h"

#include <FL/Fl.H>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace Pmx;
using PmxTest::pumpUntil;
using PmxTest::runLoopFor;
using PmxTest::TimeOutProbe;
using Clock = std::chrono::steady_clock;

namespace {

// Seconds since start as a double, e.g. 0.3 for 300 ms.
double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The toolkit's clock and this one may round differently.
constexpr double clockSlack = 0.01;

} // namespace

TEST(Timer, StartsWithTheDocumentedDefaults)
{
    const Xom_Timer timer;
    // The default interval is 1/30 s, about 0.0333 s.
    EXPECT_DOUBLE_EQ(timer.interval, 1.0 / 30.0);
    EXPECT_FALSE(timer.stopped);
    EXPECT_FALSE(timer.singleShot);
    EXPECT_FALSE(timer.function);
    EXPECT_FALSE(timer.isActive());
    // No test may leave the shared globalTimer running.
    EXPECT_FALSE(globalTimer.isActive());
}

TEST(Timer, SingleShotStartedTwiceFiresOnceOneIntervalAfterTheSecondStart)
{
    Xom_Timer timer;
    std::vector<double> fired;
    const auto origin = Clock::now();
    timer.function = [&] { fired.push_back(secondsSince(origin)); };
    timer.singleShot = true;
    timer.interval = 0.3;
    timer.start();
    // The loop does not run meanwhile, so the first start cannot fire however long this takes.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    const double secondStart = secondsSince(origin);
    timer.start();
    // Due a little after the second start's tick; by then the first start's tick, had it
    // stayed, would have fired too.
    size_t firedByThen = 0;
    // Reads the count 0.4 s after the second start, after both possible ticks, so a count of 1
    // proves the first tick was dropped.
    TimeOutProbe after(0.3 + 0.1, [&] { firedByThen = fired.size(); });
    ASSERT_TRUE(after.await());
    EXPECT_EQ(firedByThen, 1u);
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_GE(fired[0], secondStart + 0.3 - clockSlack);
    EXPECT_FALSE(timer.isActive());
}

TEST(Timer, AStartAfterALateTimeOutStillWaitsItsWholeInterval)
{
    // A time-out that runs half a second late, as after a long command; FLTK 1.3 takes that
    // delay off the next time-out added outside a time-out callback.
    bool lateRan = false;
    // The time-out is due in 0.01 s but only runs after the 0.5 s sleep, so it runs about 0.49 s
    // late.
    Fl::add_timeout(0.01, [](void* ran) { *static_cast<bool*>(ran) = true; }, &lateRan);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(pumpUntil([&] { return lateRan; }));

    Xom_Timer timer;
    std::vector<double> fired;
    const auto start = Clock::now();
    timer.function = [&] { fired.push_back(secondsSince(start)); };
    timer.singleShot = true;
    timer.interval = 0.3;
    // Started after the late time-out; it must still wait its full 0.3 s from here.
    timer.start();
    ASSERT_TRUE(pumpUntil([&] { return !fired.empty(); }));
    EXPECT_GE(fired[0], 0.3 - clockSlack);
}

namespace {

// A repeating time-out of the toolkit's own, to compare a timer with: a late loop delays or
// skips the ticks of both alike.
struct ReferenceTicker {
    // The first tick is added in the constructor. Each tick counts itself and re-arms with
    // repeat_timeout, and the destructor removes the pending tick, so no tick can reach a
    // destroyed ticker.
    explicit ReferenceTicker(double interval) : interval(interval) { Fl::add_timeout(interval, tick, this); }
    ~ReferenceTicker() { Fl::remove_timeout(tick, this); }
    static void tick(void* data)
    {
        auto* const self = static_cast<ReferenceTicker*>(data);
        ++self->ticks;
        Fl::repeat_timeout(self->interval, tick, self);
    }
    double interval;
    int ticks = 0;
};

} // namespace

TEST(Timer, RepeatingTimerTicksEveryIntervalUntilStopped)
{
    Xom_Timer timer;
    std::vector<double> ticks;
    const auto start = Clock::now();
    timer.function = [&] { ticks.push_back(secondsSince(start)); };
    timer.interval = 0.02;
    timer.start();
    const ReferenceTicker reference(0.02);
    // About 15 ticks at 0.02 s, some 0.3 s of loop; the timer's count must stay within one of the
    // reference's.
    ASSERT_TRUE(pumpUntil([&] { return reference.ticks >= 15; }));
    EXPECT_LE(std::abs(static_cast<int>(ticks.size()) - reference.ticks), 1);
    for (size_t i = 0; i < ticks.size(); ++i)
        EXPECT_GE(ticks[i], 0.02 * static_cast<double>(i + 1) - clockSlack) << "tick " << i + 1 << " came early";
    EXPECT_TRUE(timer.isActive());
    timer.stop();
    EXPECT_FALSE(timer.isActive());
    const size_t atStop = ticks.size();
    // A further 0.1 s of loop after stop must add no tick.
    runLoopFor(0.1);
    EXPECT_EQ(ticks.size(), atStop);
}

TEST(Timer, ANewIntervalAppliesFromTheNextTick)
{
    Xom_Timer timer;
    std::vector<double> ticks;
    const auto start = Clock::now();
    timer.interval = 0.05;
    timer.function = [&] {
        ticks.push_back(secondsSince(start));
        // The new interval is set inside the action, so it holds from the next tick: the second
        // tick comes at 0.30 s or later, not at 0.10 s.
        timer.interval = 0.25;
    };
    timer.start();
    ASSERT_TRUE(pumpUntil([&] { return ticks.size() >= 2; }));
    EXPECT_GE(ticks[0], 0.05 - clockSlack);
    // At the first interval the second tick would come at 0.1 s.
    EXPECT_GE(ticks[1], 0.05 + 0.25 - clockSlack);
    timer.stop();
}

TEST(Timer, AStoppedFlagSkipsTheTickAndDoesNotRearm)
{
    Xom_Timer timer;
    int ticks = 0;
    timer.function = [&] { ++ticks; };
    timer.interval = 0.01;
    // The flag is set before start: the tick still comes, but it calls nothing and does not
    // re-arm, so the timer goes inactive.
    timer.stopped = true;
    timer.start();
    EXPECT_TRUE(pumpUntil([&] { return !timer.isActive(); })) << "the tick never came";
    EXPECT_EQ(ticks, 0);
}

TEST(Timer, AnActionThatStopsItsOwnTimerIsNotRearmed)
{
    Xom_Timer timer;
    int ticks = 0;
    timer.interval = 0.01;
    timer.function = [&] {
        // Stopping inside the third action must keep the timer from re-arming once the action
        // returns.
        if (++ticks == 3)
            timer.stop();
    };
    timer.start();
    ASSERT_TRUE(pumpUntil([&] { return ticks >= 3; }));
    runLoopFor(0.1);
    EXPECT_EQ(ticks, 3);
    EXPECT_FALSE(timer.isActive());
}

TEST(Timer, ASingleShotActionMayStartItsTimerAgain)
{
    Xom_Timer timer;
    int ticks = 0;
    timer.singleShot = true;
    timer.interval = 0.01;
    timer.function = [&] {
        // Starting again inside the action re-arms the single shot; after the third action nothing
        // re-arms, so it ends inactive.
        if (++ticks < 3)
            timer.start();
    };
    timer.start();
    ASSERT_TRUE(pumpUntil([&] { return ticks >= 3; }));
    runLoopFor(0.1);
    EXPECT_EQ(ticks, 3);
    EXPECT_FALSE(timer.isActive());
}

TEST(Timer, AFailingActionIsReportedAndTheTimerGoesOn)
{
    Xom_Timer timer;
    int ticks = 0;
    timer.interval = 0.01;
    // Each action throws, yet ticks reach 3, so the failure is caught at each tick and the timer
    // stays armed.
    timer.function = [&] {
        ++ticks;
        throw std::runtime_error("tick failed");
    };
    timer.start();
    EXPECT_TRUE(pumpUntil([&] { return ticks >= 3; }));
}

TEST(Timer, DestroyingAStartedTimerCancelsItsTick)
{
    int ticks = 0;
    {
        // The timer goes out of scope before its 0.01 s tick, which must then never run.
        Xom_Timer timer;
        timer.function = [&] { ++ticks; };
        timer.interval = 0.01;
        timer.start();
    }
    runLoopFor(0.05);
    EXPECT_EQ(ticks, 0);
}

TEST(Timer, ATickDueAgainAtOnceWaitsUntilTheLoopHasHandledEvents)
{
    // Posted messages reach the loop through the pipe that the first lock makes.
    Fl::lock();
    Fl::unlock();
    // Three ways a tick can be due again as soon as it ends: interval 0, an action longer than its
    // interval, and a single shot that restarts itself.
    const struct {
        const char* name;
        double interval;
        std::chrono::milliseconds actionTakes;
        bool singleShotStartedByItsAction;
    } cases[] = {
        {"interval 0", 0.0, std::chrono::milliseconds(0), false},
        {"action longer than the interval", 0.002, std::chrono::milliseconds(10), false},
        {"single shot started again by its action", 0.0, std::chrono::milliseconds(0), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Xom_Timer ticking;
        int ticks = 0;
        int ticksInThisWait = 0;
        ticking.interval = c.interval;
        ticking.singleShot = c.singleShotStartedByItsAction;
        ticking.function = [&] {
            ++ticks;
            std::this_thread::sleep_for(c.actionTakes);
            // A loop that never returns to events would run this for ever: end it so the
            // test can fail.
            if (++ticksInThisWait > 1000)
                ticking.stop();
            else if (c.singleShotStartedByItsAction)
                ticking.start();
        };
        ticking.start();

        // Records whether a callback ran, and whether the ticking timer was still active when it
        // did, which shows the callback got in between ticks.
        struct Seen {
            const Xom_Timer* ticking;
            bool ran = false;
            bool whileTicking = false;
            void note()
            {
                ran = true;
                whileTicking = ticking->isActive();
            }
        };
        Seen singleShotSeen{&ticking};
        Xom_Timer singleShot;
        singleShot.singleShot = true;
        singleShot.interval = 0.05;
        singleShot.function = [&] { singleShotSeen.note(); };
        singleShot.start();
        Seen messageSeen{&ticking};
        // Posts a message through the pipe that the lock above made; it must be handled while the
        // timer keeps ticking.
        Fl::awake([](void* seen) { static_cast<Seen*>(seen)->note(); }, &messageSeen);

        int mostTicksInOneWait = 0;
        // ticksInThisWait is reset on each pass of the loop, so mostTicksInOneWait is the largest
        // number of ticks in a single wait; at most 1 is allowed.
        EXPECT_TRUE(pumpUntil([&] {
            mostTicksInOneWait = std::max(mostTicksInOneWait, ticksInThisWait);
            ticksInThisWait = 0;
            // Also stops once the action's guard has stopped the timer, so a starved loop fails
            // the checks below instead of hanging.
            return (singleShotSeen.ran && messageSeen.ran && ticks >= 20) || !ticking.isActive();
        }));
        EXPECT_LE(mostTicksInOneWait, 1);
        EXPECT_TRUE(singleShotSeen.whileTicking);
        EXPECT_TRUE(messageSeen.whileTicking);
        EXPECT_GE(ticks, 20);
    }
}

// The idle callback is added by hand. `paused` skips `function` while the callback stays
// registered, stop removes it from the list, and destruction removes it again after it is
// re-added.
TEST(Idle, RunsWhileRegisteredAndNotPausedAndLeavesTheListOnStopAndDestruction)
{
    int runs = 0;
    {
        Xom_Idle idle;
        idle.function = [&] { ++runs; };
        Fl::add_idle(Xom_Idle::idleCallback, &idle);
        Fl::wait(0);
        EXPECT_GT(runs, 0);

        idle.paused = true;
        const int whilePaused = runs;
        Fl::wait(0);
        EXPECT_EQ(runs, whilePaused);

        idle.stop();
        EXPECT_FALSE(Fl::has_idle(Xom_Idle::idleCallback, &idle));
        Fl::add_idle(Xom_Idle::idleCallback, &idle);
    }
    // Fl::idle is null when no idle callbacks are left, so the destructor removed the re-added
    // one.
    EXPECT_EQ(Fl::idle, nullptr);
    // The callback must also accept a null pointer.
    Xom_Idle::idleCallback(nullptr);
}
