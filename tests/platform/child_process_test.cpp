#include "platform/child_process.h"
#include "platform/shared_memory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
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

// Keeps taking and writing memory in blocks of a MiB, as a runaway decoder does.
std::string allocateWithoutEnd()
{
    std::vector<char*> blocks;
    for (;;) {
        char* block = static_cast<char*>(std::malloc(kMiB));
        if (!block)
            return {};
        std::memset(block, 1, kMiB);
        blocks.push_back(block);
    }
}

} // namespace

TEST(ChildProcess, HandsBackWhatTheWorkReturnedAndLeavesTheCallerAsItWas)
{
    int touched = 0;
    const ChildResult result = runInChild([&] {
        touched = 1;
        return std::string("decoded\0and more", 16);
    }, kRoomy);
    EXPECT_EQ(result.outcome, ChildOutcome::Finished);
    EXPECT_EQ(result.report, std::string("decoded\0and more", 16));
    EXPECT_EQ(touched, 0);

    // A long report comes through whole.
    const std::string page(60000, 'x');
    EXPECT_EQ(runInChild([&] { return page; }, kRoomy).report, page);
}

TEST(ChildProcess, ACrashOrAnErrorIsAFailure)
{
    const std::function<std::string()> failures[] = {
        [] () -> std::string { std::abort(); },
        [] () -> std::string { std::raise(SIGSEGV); return "not reached"; },
        [] () -> std::string { throw std::runtime_error("damaged"); },
        [] () -> std::string { _exit(3); },
        [] { return std::string(100000, 'x'); }, // longer than any report
    };
    for (const auto& work : failures) {
        const ChildResult result = runInChild(work, kRoomy);
        EXPECT_EQ(result.outcome, ChildOutcome::Failed);
        EXPECT_TRUE(result.report.empty());
    }
}

TEST(ChildProcess, AChildThatOutlivesItsTimeIsKilled)
{
    const auto start = std::chrono::steady_clock::now();
    const ChildResult result = runInChild([] {
        std::this_thread::sleep_for(60s);
        return std::string("late");
    }, {300ms, 512 * kMiB});
    EXPECT_EQ(result.outcome, ChildOutcome::TimedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
}

TEST(ChildProcess, AChildThatOutgrowsItsMemoryIsKilled)
{
    const ChildResult runaway = runInChild(allocateWithoutEnd, {60s, 128 * kMiB});
    EXPECT_EQ(runaway.outcome, ChildOutcome::OutOfMemory);

    // What it inherits does not count, and within its allowance it runs to the end.
    std::vector<char> inherited(256 * kMiB, 1);
    const ChildResult modest = runInChild([] {
        std::vector<char> used(32 * kMiB, 1);
        return std::string(1, used.back());
    }, {60s, 128 * kMiB});
    EXPECT_EQ(modest.outcome, ChildOutcome::Finished);
    EXPECT_EQ(inherited.back(), 1);
}

TEST(ChildProcess, AReportIsWholeOnceTheChildEndsWhoeverElseHoldsItsPipe)
{
    // Another process forked while the child ran (by another reading thread) inherits the
    // pipe's write end; here the child's own offspring stands in for it.
    const auto started = std::chrono::steady_clock::now();
    const ChildResult result = runInChild([] {
        if (fork() == 0) {
            std::this_thread::sleep_for(3s);
            _exit(0);
        }
        return std::string("decoded");
    }, kRoomy);
    EXPECT_EQ(result.outcome, ChildOutcome::Finished);
    EXPECT_EQ(result.report, "decoded");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
}

TEST(ChildProcess, SharedMemoryKeptFromChildrenIsNotThereForThem)
{
    const SharedMemory kept;
    const SharedMemory handed;
    ASSERT_TRUE(kept.resize(pageSize()) && handed.resize(pageSize()));
    void* const keptPart = kept.map(0, pageSize(), true);
    void* const handedPart = handed.map(0, pageSize(), true);
    ASSERT_TRUE(keptPart && handedPart);
    keepFromChildren(keptPart, pageSize());

    // mincore fails on an address that is not mapped.
    const auto mappedInChild = [](void* address) {
        return runInChild([address] {
            unsigned char resident = 0;
            return std::string(mincore(address, pageSize(), &resident) == 0 ? "mapped" : "absent");
        }, kRoomy).report;
    };
    EXPECT_EQ(mappedInChild(keptPart), "absent");
    EXPECT_EQ(mappedInChild(handedPart), "mapped");
    static_cast<char*>(keptPart)[0] = 1; // still the parent's own
    unmap(keptPart, pageSize());
    unmap(handedPart, pageSize());
}
