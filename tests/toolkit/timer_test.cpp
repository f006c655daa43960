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
    pumpFor(0.8);
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_GE(fired[0], secondStart + 0.3 - 0.01);
    EXPECT_LT(fired[0], secondStart + 0.3 + 0.15);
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
    EXPECT_GE(ticks, 10);
    EXPECT_LE(ticks, 16);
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
    std::vector<double> fired;
    const auto origin = Clock::now();
    timer.interval = 0.05;
    timer.function = [&] {
        fired.push_back(secondsSince(origin));
        timer.interval = 0.25;
    };
    timer.start();
    pumpFor(0.4);
    ASSERT_EQ(fired.size(), 2u);
    EXPECT_NEAR(fired[1] - fired[0], 0.25, 0.08);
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
    pumpFor(0.2);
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
    pumpFor(0.2);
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
    pumpFor(0.1);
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
