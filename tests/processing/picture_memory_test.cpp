#include "processing/picture_memory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>

#include <sys/mman.h>
#include <unistd.h>

using namespace Pmx;

namespace {

cv::Mat pictureOfSize(int rows, int columns)
{
    cv::Mat picture;
    picture.allocator = pictureAllocator();
    picture.create(rows, columns, CV_8UC3);
    return picture;
}

// Whether the page at `address` is mapped in this process: mincore fails on one that is not.
bool mapped(const void* address)
{
    const auto pageSize = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    unsigned char resident = 0;
    return mincore(reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(address) / pageSize * pageSize), 1,
                   &resident) == 0;
}

} // namespace

TEST(PictureMemory, ABlockLetGoServesTheNextPictureAndGoesBackToTheSystemSecondsLater)
{
    // A picture of a 12-megapixel photo.
    const uchar* block = pictureOfSize(3000, 4000).data;
    const uchar* again = pictureOfSize(3000, 4000).data;
    EXPECT_EQ(again, block) << "the next picture of the size takes it";
    EXPECT_TRUE(mapped(block)) << "kept for the next";

    // Kept three seconds; a machine running two suites may keep the thread that lets it go
    // from running for a while.
    const auto start = std::chrono::steady_clock::now();
    while (mapped(block) && std::chrono::steady_clock::now() - start < std::chrono::seconds(30))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(mapped(block)) << "still kept after half a minute";
}
