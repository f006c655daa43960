/*
 * Tests the status bar's timed messages and the guards around commands. The fixture gives a main
 * window's status bar a message box. showMessage and postMessage put text in the box and start the
 * bar's timer, which later puts back defaultText, "Ready" here. Showing a message also runs
 * time-outs that are already due, so CommandScope must refuse a command that starts inside
 * another. guardedCall turns a thrown exception into a status message.
 */
#include "support/event_loop.h"
#include "support/temp_files.h"
#include "toolkit/callback_guard.h"
#include "toolkit/command_scope.h"
#include "toolkit/image_box.h"
#include "toolkit/main_window.h"

#include <FL/Fl.H>

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

using namespace Pmx;
using PmxTest::TimeOutProbe;

namespace {

// A main window whose status bar has its message box, as the viewer builds it.
class StatusBar : public testing::Test {
protected:
    // Builds the status bar the way the viewer does: a 22-pixel row holding one message box, wired
    // to statusBar->message. Clearing Fl_Group::current stops later widgets from being added into
    // the row.
    StatusBar()
    {
        Xom_HLayoutLR* row = window.statusBar->addRow(22);
        row->beginLeft();
        message = new Xom_Box(0, 0, 300, 22);
        Fl_Group::current(nullptr);
        message->text = window.statusBar->defaultText;
        window.statusBar->message = message;
        window.statusBar->show();
    }

    PmxTest::TempHome home;
    Xom_MainWindow window{800, 600};
    Xom_Box* message = nullptr;
};

} // namespace

TEST_F(StatusBar, ANewerMessageReplacesTheOlderOneAndKeepsItsOwnTime)
{
    // "Opened!" for 10 s, then a second later "Flipped!" for 2 s: the newer message holds for
    // its own time, which ends long before the older one's would. The probes read the text
    // at their own times, in order with the status bar's time-out, however late the loop runs.
    window.statusBar->showMessage("Opened!", 10);
    EXPECT_EQ(message->text, "Opened!");
    // The loop does not run while sleeping, so the "Opened!" time-out cannot fire before
    // "Flipped!" replaces it.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    window.statusBar->showMessage("Flipped!", 2);
    EXPECT_EQ(message->text, "Flipped!");
    std::string afterOneSecond, afterThreeSeconds;
    bool activeAfterThreeSeconds = true;
    // Probes at 1 s and 3 s after "Flipped!": at 3 s its 2 s have passed while "Opened!" would
    // still have 8 s left, so "Ready" shows the newer message's time was used and the timer is
    // idle.
    const TimeOutProbe first(1, [&] { afterOneSecond = message->text; });
    TimeOutProbe last(3, [&] {
        afterThreeSeconds = message->text;
        activeAfterThreeSeconds = window.statusBar->timer.isActive();
    });
    // Runs the loop until the later probe fires; the earlier one has fired by then.
    ASSERT_TRUE(last.await());
    EXPECT_EQ(afterOneSecond, "Flipped!");
    EXPECT_EQ(afterThreeSeconds, "Ready");
    EXPECT_FALSE(activeAfterThreeSeconds);
}

TEST_F(StatusBar, AZeroSecondMessageGivesWayAtTheNextTurnOfTheLoop)
{
    // A zero-second message is shown at once and cleared by the next pass of the loop.
    window.statusBar->postMessage("Saved!", 0);
    EXPECT_EQ(message->text, "Saved!");
    Fl::wait(0.01);
    EXPECT_EQ(message->text, "Ready");
}

TEST_F(StatusBar, NothingIsShownBeforeTheMessageBoxExists)
{
    // A bare bar has no message box: showMessage must start no timer, and restoreDefaultText must
    // not touch the missing box.
    Xom_StatusBar bare(0, 0, 200, 22);
    bare.showMessage("Opened!", 1);
    EXPECT_FALSE(bare.timer.isActive());
    bare.restoreDefaultText();
}

TEST_F(StatusBar, TheBoxsOwnTextCanBePostedAgain)
{
    window.statusBar->showMessage("Working", 5);
    // Passes the box's own text back in; the message must survive even though the argument refers
    // to the text being replaced.
    window.statusBar->showMessage(message->text, 5);
    EXPECT_EQ(message->text, "Working");
    // restoreDefaultText reads defaultText at the time of the call, so a changed default is used.
    window.statusBar->defaultText = "Idle";
    window.statusBar->restoreDefaultText();
    EXPECT_EQ(message->text, "Idle");
}

TEST_F(StatusBar, ShowingAMessageLetsDueTimeOutsRun)
{
    // A zero-interval single shot is due at once; showMessage is expected to let it run before
    // returning.
    Xom_Timer due;
    bool ran = false;
    due.singleShot = true;
    due.interval = 0;
    due.function = [&] { ran = true; };
    due.start();
    window.statusBar->showMessage("Batch resizing: 1", 8);
    EXPECT_TRUE(ran);
}

TEST_F(StatusBar, ACallbackFailureIsPostedOnTheStatusBar)
{
    // The exception's message is appended to "Operation failed: ", and the timer is started so the
    // failure text clears later.
    guardedCall([] { throw std::runtime_error("out of memory"); });
    EXPECT_EQ(message->text, "Operation failed: out of memory");
    EXPECT_TRUE(window.statusBar->timer.isActive());
}

TEST_F(StatusBar, ACommandStartedWhileTheStatusBarWaitsIsIgnored)
{
    int commandsRun = 0;
    // Each command holds a CommandScope and returns at once when it is refused. Its long message
    // lets the due tick run inside the first command.
    const auto command = [&] {
        const CommandScope scope;
        if (!scope.entered())
            return;
        ++commandsRun;
        window.statusBar->showMessage("Processing...", 100000);
    };
    // A slide-show tick falls due while the first command waits on the status bar.
    Xom_Timer tick;
    tick.singleShot = true;
    tick.interval = 0;
    tick.function = command;
    tick.start();
    command();
    // The tick did fire, but inside the first command, so its scope was refused and commandsRun
    // stays 1.
    EXPECT_FALSE(tick.isActive()) << "the tick fell due inside the first command";
    EXPECT_EQ(commandsRun, 1);
    EXPECT_FALSE(CommandScope::busy());
    // Once the first scope has ended, a later command runs normally.
    command();
    EXPECT_EQ(commandsRun, 2);
}

// CommandScope keeps one process-wide busy state: only a scope made while it is free enters. A
// refused scope leaves that state alone when it ends, and the entered scope frees it.
TEST(CommandScope, OnlyTheOutermostScopeEntersAndItsEndFreesTheNext)
{
    EXPECT_FALSE(CommandScope::busy());
    {
        const CommandScope outer;
        EXPECT_TRUE(outer.entered());
        EXPECT_TRUE(CommandScope::busy());
        {
            const CommandScope inner;
            EXPECT_FALSE(inner.entered());
        }
        EXPECT_TRUE(CommandScope::busy()) << "the refused scope must not end the running command";
    }
    EXPECT_FALSE(CommandScope::busy());
    const CommandScope next;
    EXPECT_TRUE(next.entered());
}
