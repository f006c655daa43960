#include "platform/memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <sys/mman.h>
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
    // along every time, so there are many rounds; a busy machine may keep the mapping thread
    // from a processor for a while, but hardly for most of a taking.
    const size_t bytes = size_t{256} << 20;
    const auto pageSize = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    std::vector<double> shares;
    for (int round = 0; round < 15; ++round) {
        std::vector<std::pair<Clock::time_point, Clock::time_point>> maps;
        maps.reserve(size_t{1} << 20);
        std::atomic<bool> taking{true};
        std::atomic<bool> mapping{false};
        std::thread mapper([&] {
            while (taking && maps.size() < maps.capacity()) {
                const Clock::time_point start = Clock::now();
                void* const page = mmap(nullptr, pageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
                maps.emplace_back(start, Clock::now());
                munmap(page, pageSize);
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
        for (const auto& [from, to] : maps)
            if (from < end && to > start)
                longest = std::max(longest, to - std::max(from, start));
        if (longest > Clock::duration{})
            shares.push_back(std::chrono::duration<double>(longest) / (end - start));
    }
    ASSERT_GE(shares.size(), 3u) << "the mapping thread hardly ever ran during a taking";
    EXPECT_LT(*std::max_element(shares.begin(), shares.end()), 0.9) << "a map waited for the whole block to be taken";
}
