#pragma once

#include <opencv2/core.hpp>

#include <cstddef>

namespace Pmx {

// A matrix allocator that puts each matrix of at least `least` bytes in a block of memory of its
// own, which `take` gives and `give` takes back; smaller matrices, and those `take` has no block
// for, come from the heap.
class BlockAllocator : public cv::MatAllocator {
public:
    explicit BlockAllocator(size_t least) : least_(least) {}

    cv::UMatData* allocate(int dims, const int* sizes, int type, void* data, size_t* step, cv::AccessFlag flags,
                           cv::UMatUsageFlags usage) const override;
    bool allocate(cv::UMatData*, cv::AccessFlag, cv::UMatUsageFlags) const override { return false; }
    void deallocate(cv::UMatData* u) const override;

protected:
    // A block of at least `bytes`, its size in blockBytes; null for none.
    virtual void* take(size_t bytes, size_t& blockBytes) const = 0;
    virtual void give(void* block, size_t blockBytes) const = 0;

private:
    size_t least_;
};

} // namespace Pmx
