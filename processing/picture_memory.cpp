#include "processing/picture_memory.h"

#include "platform/block_allocator.h"
#include "platform/memory.h"

#include <chrono>
#include <deque>
#include <iterator>
#include <mutex>
#include <pthread.h>
#include <system_error>
#include <thread>
#include <vector>

namespace Pmx {

namespace {

using Clock = std::chrono::steady_clock;

// How long a block given back waits for the next picture: a slider's pictures come within it.
constexpr std::chrono::seconds keptTime(3);

class KeptBlocks : public BlockAllocator {
public:
    // Below 4 MB a matrix is no whole picture.
    KeptBlocks() : BlockAllocator(size_t{4} << 20)
    {
        // A process forked from this one has none of the blocks (they are not inherited) and no
        // thread that lets them go; the lock is free in it.
        pthread_atfork([] { instance().mutex_.lock(); }, [] { instance().mutex_.unlock(); },
                       [] {
                           KeptBlocks& blocks = instance();
                           blocks.kept_.clear();
                           blocks.watching_ = false;
                           blocks.mutex_.unlock();
                       });
    }

    static KeptBlocks& instance()
    {
        // Matrices may outlive any object of ours, so the allocator is never destroyed.
        static KeptBlocks* const allocator = new KeptBlocks;
        return *allocator;
    }

    void keepNone()
    {
        std::deque<Kept> kept;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            keeps_ = false;
            kept.swap(kept_);
        }
        for (const Kept& block : kept)
            freeLargeBlock(block.block, block.bytes);
    }

protected:
    void* take(size_t bytes, size_t&) const override
    {
        bool resident = true;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            resident = keeps_;
            for (auto kept = kept_.rbegin(); kept != kept_.rend(); ++kept)
                if (kept->bytes == bytes) {
                    void* const block = kept->block;
                    kept_.erase(std::next(kept).base());
                    return block;
                }
        }
        return takeLargeBlock(bytes, resident);
    }

    void give(void* block, size_t blockBytes) const override
    {
        Kept dropped{};
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (!keeps_) {
                dropped = {block, blockBytes, {}};
            } else {
                kept_.push_back({block, blockBytes, Clock::now() + keptTime});
                if (kept_.size() > keptBlocks) {
                    dropped = kept_.front();
                    kept_.pop_front();
                }
                watch();
            }
        }
        if (dropped.block)
            freeLargeBlock(dropped.block, dropped.bytes);
    }

private:
    struct Kept {
        void* block;
        size_t bytes;
        Clock::time_point until;
    };

    // A thread lets each block go when its time is up, and ends when none is left. Called under
    // the lock.
    void watch() const
    {
        if (watching_)
            return;
        try {
            std::thread([this] { letGoInTime(); }).detach();
            watching_ = true;
        } catch (const std::system_error&) {
            // Without a thread the blocks stay until the next pictures take their place.
        }
    }

    void letGoInTime() const
    {
        for (;;) {
            std::vector<Kept> expired;
            Clock::time_point next;
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                while (!kept_.empty() && kept_.front().until <= Clock::now()) {
                    expired.push_back(kept_.front());
                    kept_.pop_front();
                }
                if (kept_.empty())
                    watching_ = false;
                else
                    next = kept_.front().until;
            }
            for (const Kept& kept : expired)
                freeLargeBlock(kept.block, kept.bytes);
            if (next == Clock::time_point())
                return;
            std::this_thread::sleep_until(next);
        }
    }

    // The picture being replaced and the one before.
    static constexpr size_t keptBlocks = 2;
    mutable std::mutex mutex_;
    // Oldest first: each is kept for the same time.
    mutable std::deque<Kept> kept_;
    mutable bool watching_ = false;
    bool keeps_ = true;
};

} // namespace

cv::MatAllocator* pictureAllocator()
{
    return &KeptBlocks::instance();
}

void keepNoPictures()
{
    KeptBlocks::instance().keepNone();
}

} // namespace Pmx
