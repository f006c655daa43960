/*
 * Allocates large OpenCV matrices in blocks from take and returns them through give.
 */
#include "platform/block_allocator.h"

namespace Pmx {

cv::UMatData* BlockAllocator::allocate(int dims, const int* sizes, int type, void* data, size_t* step,
                                       cv::AccessFlag flags, cv::UMatUsageFlags usage) const
{
    size_t total = CV_ELEM_SIZE(type);
    for (int i = 0; i < dims; ++i)
        total *= static_cast<size_t>(sizes[i]);
    size_t blockBytes = total;
    // A block is taken only when the caller gives no buffer of its own and the matrix is at least
    // least_ bytes; otherwise the standard allocator serves it.
    void* const block = !data && total >= least_ ? take(total, blockBytes) : nullptr;
    if (!block)
        return cv::Mat::getStdAllocator()->allocate(dims, sizes, type, data, step, flags, usage);
    if (step) {
        size_t stride = CV_ELEM_SIZE(type);
        // Dense steps: the last dimension steps by the element size, and each earlier one by the
        // product of the sizes after it.
        for (int i = dims - 1; i >= 0; --i) {
            step[i] = stride;
            stride *= static_cast<size_t>(sizes[i]);
        }
    }
    auto* const u = new cv::UMatData(this);
    u->data = u->origdata = static_cast<uchar*>(block);
    // The block's own size, which can exceed total, is kept so that give gets it back.
    u->size = blockBytes;
    return u;
}

void BlockAllocator::deallocate(cv::UMatData* u) const
{
    if (!u)
        return;
    give(u->origdata, u->size);
    delete u;
}

} // namespace Pmx
