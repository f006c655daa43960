#include "processing/picture_memory.h"

#include "platform/block_allocator.h"
#include "platform/memory.h"

#include <deque>
#include <iterator>
#include <mutex>
#include <utility>

namespace Pmx {

namespace {

class KeptBlocks : public BlockAllocator {
public:
    // Below 4 MB a matrix is no whole picture.
    KeptBlocks() : BlockAllocator(size_t{4} << 20) {}

protected:
    void* take(size_t bytes, size_t&) const override
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            for (auto kept = kept_.rbegin(); kept != kept_.rend(); ++kept)
                if (kept->second == bytes) {
                    void* const block = kept->first;
                    kept_.erase(std::next(kept).base());
                    return block;
                }
        }
        return takeLargeBlock(bytes);
    }

    void give(void* block, size_t blockBytes) const override
    {
        std::pair<void*, size_t> dropped{nullptr, 0};
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            kept_.emplace_back(block, blockBytes);
            if (kept_.size() > keptBlocks) {
                dropped = kept_.front();
                kept_.pop_front();
            }
        }
        if (dropped.first)
            freeLargeBlock(dropped.first, dropped.second);
    }

private:
    // The picture being replaced and the one before.
    static constexpr size_t keptBlocks = 2;
    mutable std::mutex mutex_;
    mutable std::deque<std::pair<void*, size_t>> kept_;
};

} // namespace

cv::MatAllocator* pictureAllocator()
{
    // Matrices may outlive any object of ours, so the allocator is never destroyed.
    static KeptBlocks* const allocator = new KeptBlocks;
    return allocator;
}

} // namespace Pmx
