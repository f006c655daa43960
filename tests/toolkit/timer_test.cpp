#include "toolkit/timer.h"

#include <FL/Fl.H>

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <vector>

using namespace Pmx;
using Clock = std::chrono::steady_clock;

namespace {

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs the event loop for the given time, so time-outs and idle callbacks are delivered.
void pumpFor(double seconds)
{
    const auto start = Clock::now();
    for (double left = seconds; left > 0; left = seconds - secondsSince(start))
        Fl::wait(left);
}

// Runs the event loop until the condition holds or a generous time has passed.
template <class Condition>
void pumpUntil(Condition condition)
{
    const auto start = Clock::now();
    while (!condition() && secondsSince(start) < 10)
        Fl::wait(0.05);
}

} // namespace

TEST(Timer, StartsWithTheDocumentedDefaults)
{
    const Xom_Timer timer;
    EXPECT_DOUBLE_EQ(timer.interval, 1.0 / 30.0);
    EXPECT_FALSE(timer.stopped);
    EXPECT_FALSE(timer.singleShot);
    EXPECT_FALSE(timer.function);
    EXPECT_FALSE(timer.isActive());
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
    pumpFor(0.15);
    const double secondStart = secondsSince(origin);
    timer.start();
    pumpFor(1.2);
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_GE(fired[0], secondStart + 0.3 - 0.01);
    // Generous above: a loaded machine may deliver late, never early.
    EXPECT_LT(fired[0], secondStart + 0.3 + 0.5);
    EXPECT_FALSE(timer.isActive());
}

TEST(Timer, RepeatingTimerTicksEveryIntervalUntilStopped)
{
    Xom_Timer timer;
    int ticks = 0;
    timer.function = [&] { ++ticks; };
    timer.interval = 0.02;
    timer.start();
    pumpFor(0.31);
    EXPECT_GE(ticks, 5);
    EXPECT_LE(ticks, 17);
    EXPECT_TRUE(timer.isActive());
    timer.stop();
    EXPECT_FALSE(timer.isActive());
    const int atStop = ticks;
    pumpFor(0.1);
    EXPECT_EQ(ticks, atStop);
}

TEST(Timer, ANewIntervalAppliesFromTheNextTick)
{
    Xom_Timer timer;
    int ticks = 0;
    timer.interval = 0.05;
    timer.function = [&] {
        ++ticks;
        timer.interval = 0.25;
    };
    timer.start();
    pumpFor(0.45);
    // At the first interval there would be about nine ticks by now.
    EXPECT_GE(ticks, 1);
    EXPECT_LE(ticks, 2);
    timer.stop();
}

TEST(Timer, AStoppedFlagSkipsTheTickAndDoesNotRearm)
{
    Xom_Timer timer;
    int ticks = 0;
    timer.function = [&] { ++ticks; };
    timer.interval = 0.01;
    timer.stopped = true;
    timer.start();
    pumpFor(0.1);
    EXPECT_EQ(ticks, 0);
    EXPECT_FALSE(timer.isActive());
}

TEST(Timer, AnActionThatStopsItsOwnTimerIsNotRearmed)
{
    Xom_Timer timer;
    int ticks = 0;
    timer.interval = 0.01;
    timer.function = [&] {
        if (++ticks == 3)
            timer.stop();
    };
    timer.start();
    pumpUntil([&] { return ticks >= 3; });
    pumpFor(0.1);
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
        if (++ticks < 3)
            timer.start();
    };
    timer.start();
    pumpUntil([&] { return ticks >= 3; });
    pumpFor(0.1);
    EXPECT_EQ(ticks, 3);
    EXPECT_FALSE(timer.isActive());
}

TEST(Timer, AFailingActionIsReportedAndTheTimerGoesOn)
{
    Xom_Timer timer;
    int ticks = 0;
    timer.interval = 0.01;
    timer.function = [&] {
        ++ticks;
        throw std::runtime_error("tick failed");
    };
    timer.start();
    pumpUntil([&] { return ticks >= 3; });
    EXPECT_GE(ticks, 3);
}

TEST(Timer, DestroyingAStartedTimerCancelsItsTick)
{
    int ticks = 0;
    {
        Xom_Timer timer;
        timer.function = [&] { ++ticks; };
        timer.interval = 0.01;
        timer.start();
    }
    pumpFor(0.05);
    EXPECT_EQ(ticks, 0);
}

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
    EXPECT_EQ(Fl::idle, nullptr);
    Xom_Idle::idleCallback(nullptr);
}
