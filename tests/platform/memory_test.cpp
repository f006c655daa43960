#include "platform/memory.h"

#include <gtest/gtest.h>

#include <vector>

#include <sys/mman.h>
#include <unistd.h>

using namespace Pmx;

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
