/*
 * Tests guardedCall, which runs a callable, turns any exception into a message for the reporter
 * set by setCallbackFailureReporter, and returns a default value instead. The fixture installs a
 * reporter that keeps the last message and removes it in TearDown, so no test's reporter outlives
 * that test.
 */
#include "toolkit/callback_guard.h"

#include <gtest/gtest.h>
#include <stdexcept>

using namespace Pmx;

class CallbackGuard : public testing::Test {
protected:
    void SetUp() override { setCallbackFailureReporter([this](const std::string& t) { reported = t; }); }
    void TearDown() override { setCallbackFailureReporter({}); }
    std::string reported;
};

TEST_F(CallbackGuard, PassesResultsThroughAndReportsNothing)
{
    EXPECT_EQ(guardedCall([] { return 7; }), 7);
    EXPECT_TRUE(reported.empty());
}

TEST_F(CallbackGuard, CatchesEveryExceptionAndReportsIt)
{
    // On failure the int result is 0.
    EXPECT_EQ(guardedCall([]() -> int { throw std::runtime_error("disk full"); }), 0);
    EXPECT_EQ(reported, "Operation failed: disk full");
    guardedCall([] { throw 42; });
    EXPECT_EQ(reported, "Operation failed: unknown error");
}

TEST_F(CallbackGuard, AFailingReporterDoesNotEscape)
{
    setCallbackFailureReporter([](const std::string&) { throw std::runtime_error("no status bar"); });
    EXPECT_NO_THROW(guardedCall([] { throw std::runtime_error("x"); }));
}
