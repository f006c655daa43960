#include "platform/child_process.h"

#include "support/processes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

using namespace Pmx::Platform;
using namespace std::chrono_literals;

namespace {

constexpr size_t kMiB = size_t{1} << 20;
const ChildLimits kRoomy{20s, 512 * kMiB};

// Reports of the tests: the body's length, then the body.
bool report(int channel, const std::string& body)
{
    const uint64_t length = body.size();
    return writeAll(channel, &length, sizeof length) && writeAll(channel, body.data(), body.size());
}

struct ChildRun {
    ChildOutcome outcome;
    std::string body;
};

// Runs the job with `input` readable from its file and takes its report: a length, then as
// many bytes, then the mark of a job that succeeded.
ChildRun run(ChildJob job, const ChildLimits& limits = kRoomy, const std::string& input = {})
{
    const int file = memfd_create("input", MFD_CLOEXEC);
    EXPECT_EQ(write(file, input.data(), input.size()), static_cast<ssize_t>(input.size()));
    lseek(file, 0, SEEK_SET);
    ChildSession child(job, file, limits);
    close(file);
    uint64_t length = 0;
    ChildOutcome outcome = child.receive(&length, sizeof length);
    if (outcome == ChildOutcome::Finished && length > kMiB)
        return {ChildOutcome::Failed, {}}; // not as agreed
    std::string body(outcome == ChildOutcome::Finished ? length : 0, '\0');
    if (outcome == ChildOutcome::Finished)
        outcome = child.receive(body.data(), body.size());
    if (outcome == ChildOutcome::Finished)
        outcome = child.finish();
    return {outcome, outcome == ChildOutcome::Finished ? body : std::string()};
}

// Sends its pid, then sleeps far longer than any test waits.
bool sendPidThenSleep(int, int channel)
{
    const pid_t self = getpid();
    return writeAll(channel, &self, sizeof self) && (std::this_thread::sleep_for(60s), true);
}

// A child of sendPidThenSleep that has sent its pid.
struct Sleeper {
    explicit Sleeper(const Cancellation* cancellation = nullptr)
        : file(memfd_create("input", MFD_CLOEXEC)), child(sendPidThenSleep, file, kRoomy, cancellation)
    {
        close(file);
        EXPECT_EQ(child.receive(&pid, sizeof pid), ChildOutcome::Finished);
    }

    int file;
    ChildSession child;
    pid_t pid = 0;
};

// Waits up to ten seconds for `done`; whether it came.
template <class Done>
bool within10s(Done done)
{
    for (int i = 0; i < 200 && !done(); ++i)
        std::this_thread::sleep_for(50ms);
    return done();
}

int touched = 0;

// Keeps taking and writing memory in blocks of a MiB, as a runaway decoder does.
bool allocateWithoutEnd(int, int)
{
    std::vector<char*> blocks;
    for (;;) {
        char* block = static_cast<char*>(std::malloc(kMiB));
        if (!block)
            return false;
        std::memset(block, 1, kMiB);
        blocks.push_back(block);
    }
}

} // namespace

TEST(ChildProcess, HandsBackTheReportAndLeavesTheCallerAsItWas)
{
    const ChildRun result = run([](int, int channel) {
        touched = 1;
        return report(channel, std::string("decoded\0and more", 16));
    });
    EXPECT_EQ(result.outcome, ChildOutcome::Finished);
    EXPECT_EQ(result.body, std::string("decoded\0and more", 16));
    EXPECT_EQ(touched, 0);

    // The job reads the file it was given, and a long body comes through whole.
    const std::string page(600000, 'x');
    const ChildRun echoed = run([](int file, int channel) {
        std::string input;
        char buffer[4096];
        for (ssize_t n; (n = read(file, buffer, sizeof buffer)) > 0;)
            input.append(buffer, static_cast<size_t>(n));
        return report(channel, input + input);
    }, kRoomy, page.substr(0, 300000));
    EXPECT_EQ(echoed.body, page);
}

TEST(ChildProcess, ACrashAnErrorOrAReportNotAsAgreedIsAFailure)
{
    const ChildJob failures[] = {
        [](int, int) -> bool { std::abort(); },
        [](int, int) { std::raise(SIGSEGV); return true; },
        [](int, int) -> bool { throw std::runtime_error("damaged"); },
        [](int, int) -> bool { _exit(3); },
        [](int, int channel) { return report(channel, "half") && false; },
        [](int, int channel) { return report(channel, std::string(2 * kMiB, 'x')); }, // refused by its length
        [](int, int channel) { return writeAll(channel, "\x08", 1); },                 // a length cut short
    };
    for (const ChildJob job : failures) {
        const ChildRun result = run(job);
        EXPECT_EQ(result.outcome, ChildOutcome::Failed);
        EXPECT_TRUE(result.body.empty());
    }
}

TEST(ChildProcess, AChildThatOutlivesItsTimeIsKilled)
{
    const auto start = std::chrono::steady_clock::now();
    const ChildRun result = run([](int, int channel) {
        std::this_thread::sleep_for(60s);
        return report(channel, "late");
    }, {300ms, 512 * kMiB});
    EXPECT_EQ(result.outcome, ChildOutcome::TimedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
}

TEST(ChildProcess, AChildThatOutgrowsItsMemoryIsKilled)
{
    EXPECT_EQ(run(allocateWithoutEnd, {60s, 128 * kMiB}).outcome, ChildOutcome::OutOfMemory);

    // Within its allowance it runs to the end.
    const ChildRun modest = run([](int, int channel) {
        std::vector<char> used(32 * kMiB, 1);
        return report(channel, std::string(1, used.back()));
    }, {60s, 128 * kMiB});
    EXPECT_EQ(modest.outcome, ChildOutcome::Finished);
}

TEST(ChildProcess, AReportIsWholeOnceItsLastByteCameWhoeverElseHoldsTheChannel)
{
    const auto started = std::chrono::steady_clock::now();
    const ChildRun result = run([](int, int channel) {
        if (fork() == 0) {
            std::this_thread::sleep_for(3s);
            _exit(0);
        }
        return report(channel, "decoded");
    });
    EXPECT_EQ(result.outcome, ChildOutcome::Finished);
    EXPECT_EQ(result.body, "decoded");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
}

TEST(ChildProcess, ChildrenHoldNothingMadeAfterTheirMakerAndOutliveItsDeath)
{
    startChildProcesses(nullptr);
    void* const page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(page, MAP_FAILED);
    const auto address = reinterpret_cast<uintptr_t>(page);
    // mincore fails on an address that is not mapped.
    const ChildRun seen = run([](int file, int channel) {
        uintptr_t at = 0;
        unsigned char resident = 0;
        const bool mapped = read(file, &at, sizeof at) == sizeof at &&
                            mincore(reinterpret_cast<void*>(at), 4096, &resident) == 0;
        return report(channel, mapped ? "mapped" : "absent");
    }, kRoomy, std::string(reinterpret_cast<const char*>(&address), sizeof address));
    EXPECT_EQ(seen.body, "absent");
    munmap(page, 4096);

    // The process that makes the children is made again when it has died.
    const auto makerOf = [] {
        return run([](int, int channel) { return report(channel, std::to_string(getppid())); }).body;
    };
    const std::string maker = makerOf();
    ASSERT_FALSE(maker.empty());
    ASSERT_EQ(kill(std::stoi(maker), SIGKILL), 0);
    std::string again = makerOf();
    for (int attempt = 0; again.empty() && attempt < 50; ++attempt) {
        std::this_thread::sleep_for(100ms);
        again = makerOf();
    }
    EXPECT_FALSE(again.empty());
    EXPECT_NE(again, maker);
}

TEST(ChildProcess, TalksBothWaysAndTakesNewLimitsOnTheWay)
{
    const int file = memfd_create("input", MFD_CLOEXEC);
    // Asks for a size, then takes it: with the limits it started with, the child is killed.
    const ChildJob job = [](int, int channel) {
        uint64_t megabytes = 0;
        if (!writeAll(channel, "size?", 5) || !readAll(channel, &megabytes, sizeof megabytes))
            return false;
        std::vector<char> used(megabytes * kMiB, 1);
        return writeAll(channel, &used.back(), 1);
    };
    for (const bool raised : {false, true}) {
        ChildSession child(job, file, {120s, 32 * kMiB});
        char question[5] = {};
        ASSERT_EQ(child.receive(question, sizeof question), ChildOutcome::Finished);
        EXPECT_EQ(std::string(question, 5), "size?");
        if (raised)
            child.setLimits({120s, 512 * kMiB});
        const uint64_t megabytes = 96;
        ASSERT_TRUE(child.send(&megabytes, sizeof megabytes));
        char last = 0;
        const ChildOutcome outcome = child.receive(&last, 1);
        EXPECT_EQ(outcome, raised ? ChildOutcome::Finished : ChildOutcome::OutOfMemory);
        EXPECT_EQ(child.finish(), raised ? ChildOutcome::Finished : ChildOutcome::OutOfMemory);
    }
    close(file);
}

TEST(ChildProcess, ACancelledWaitEndsAtOnceAndKillsTheChild)
{
    Cancellation cancellation;
    Sleeper sleeper(&cancellation);
    ChildSession& child = sleeper.child;
    std::thread canceller([&cancellation] {
        std::this_thread::sleep_for(100ms);
        cancellation.cancel();
    });
    const auto start = std::chrono::steady_clock::now();
    char more = 0;
    EXPECT_EQ(child.receive(&more, 1), ChildOutcome::Cancelled);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    canceller.join();
    EXPECT_TRUE(cancellation.cancelled());
    // Given up on for good, and dead.
    EXPECT_EQ(child.finish(), ChildOutcome::Cancelled);
    EXPECT_FALSE(child.send("x", 1));
    EXPECT_TRUE(within10s([pid = sleeper.pid] { return !PmxTest::processRuns(pid); }));
}

TEST(ChildProcess, NoChildStaysAZombieOnceItEndedOrWasKilled)
{
    const ChildRun finished = run([](int, int channel) { return report(channel, std::to_string(getppid())); });
    ASSERT_EQ(finished.outcome, ChildOutcome::Finished);
    const pid_t maker = std::stoi(finished.body);
    // The next child is the last: no later request makes the maker look at its children.
    Cancellation cancellation;
    Sleeper sleeper(&cancellation);
    cancellation.cancel();
    EXPECT_EQ(sleeper.child.finish(), ChildOutcome::Cancelled);
    EXPECT_TRUE(within10s([pid = sleeper.pid] { return !PmxTest::processRuns(pid); }));
    EXPECT_TRUE(within10s([maker] { return PmxTest::zombieChildren(maker).empty(); }))
        << PmxTest::zombieChildren(maker).size() << " zombies";
}

TEST(ChildProcess, AChildKilledFromOutsideAsByTheOutOfMemoryKillerRanOutOfMemory)
{
    Sleeper sleeper;
    EXPECT_EQ(sleeper.child.pid(), sleeper.pid);
    ASSERT_EQ(kill(sleeper.pid, SIGKILL), 0);
    EXPECT_EQ(sleeper.child.finish(), ChildOutcome::OutOfMemory);
}

TEST(ChildProcess, ASignalToEndEndsAChildWhateverThisProcessDoesWithIt)
{
    // This process only notes them, as the viewer does, which ends from its loop; the process
    // that makes the children starts after that, as it does again when it has died.
    struct sigaction noted = {};
    noted.sa_handler = [](int) {};
    sigemptyset(&noted.sa_mask);
    for (const int signal : {SIGTERM, SIGHUP, SIGINT})
        sigaction(signal, &noted, nullptr);
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        Sleeper sleeper;
        ASSERT_EQ(kill(sleeper.pid, signal), 0);
        EXPECT_EQ(sleeper.child.finish(), ChildOutcome::Failed) << "the child lived on until its time was up";
    }
}
