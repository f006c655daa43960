#include "platform/memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace Pmx;

namespace {

using Clock = std::chrono::steady_clock;

} // namespace

TEST(LargeBlock, IsInMemoryWhenTaken)
{
    // Odd-sized, so that the end of the block is not a whole huge page.
    const size_t bytes = (size_t{24} << 20) + 12345;
    void* const block = takeLargeBlock(bytes);
    ASSERT_NE(block, nullptr);
    const auto pageSize = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> resident((bytes + pageSize - 1) / pageSize);
    ASSERT_EQ(mincore(block, bytes, resident.data()), 0);
    size_t missing = 0;
    for (const unsigned char page : resident)
        missing += (page & 1) ? 0 : 1;
    EXPECT_EQ(missing, 0u);
    freeLargeBlock(block, bytes);
}

TEST(LargeBlock, TakingOneNeverHoldsUpAThreadThatMapsMemoryMeanwhile)
{
    // The window's thread grows its heap and maps memory while a reader takes a picture's
    // block: none of its maps may wait for the whole taking, as they do while one call faults
    // the block in under the process's memory-map lock. That call does not hold the lock all
    // along every time, so there are many rounds. A map counts as waiting when its thread slept
    // in it; one a busy machine merely kept from a processor for a while does not count.
    const size_t bytes = size_t{256} << 20;
    const auto pageSize = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    double longestShare = 0.0;
    int roundsWithMaps = 0;
    for (int round = 0; round < 15; ++round) {
        struct Map {
            Clock::time_point from, to;
            bool slept;
        };
        std::vector<Map> maps;
        maps.reserve(size_t{1} << 20);
        std::atomic<bool> taking{true};
        std::atomic<bool> mapping{false};
        std::thread mapper([&] {
            while (taking && maps.size() < maps.capacity()) {
                rusage before{};
                getrusage(RUSAGE_THREAD, &before);
                const Clock::time_point from = Clock::now();
                void* const page = mmap(nullptr, pageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
                const Clock::time_point to = Clock::now();
                rusage after{};
                getrusage(RUSAGE_THREAD, &after);
                munmap(page, pageSize);
                maps.push_back({from, to, after.ru_nvcsw != before.ru_nvcsw});
                mapping = true;
            }
        });
        while (!mapping)
            std::this_thread::yield();
        const Clock::time_point start = Clock::now();
        void* const block = takeLargeBlock(bytes);
        const Clock::time_point end = Clock::now();
        taking = false;
        mapper.join();
        ASSERT_NE(block, nullptr);
        freeLargeBlock(block, bytes);
        Clock::duration longest{};
        bool anyMap = false;
        for (const Map& map : maps) {
            if (map.from >= end || map.to <= start)
                continue;
            anyMap = true;
            if (map.slept)
                longest = std::max(longest, map.to - std::max(map.from, start));
        }
        roundsWithMaps += anyMap ? 1 : 0;
        longestShare = std::max(longestShare, std::chrono::duration<double>(longest) / (end - start));
    }
    ASSERT_GE(roundsWithMaps, 3) << "the mapping thread hardly ever ran during a taking";
    EXPECT_LT(longestShare, 0.5) << "a map waited for the whole block to be taken";
}
