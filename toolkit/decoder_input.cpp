/*
 * Reads with pread and retries on EINTR. fill moves its offset only on a positive count, so end of
 * file or an error leaves it in place.
 */
#include "toolkit/decoder_input.h"

#include <cerrno>
#include <unistd.h>

namespace Pmx {

ssize_t readAt(int fd, void* bytes, size_t length, off_t offset)
{
    ssize_t count;
    do
        count = pread(fd, bytes, length, offset);
    while (count < 0 && errno == EINTR);
    return count;
}

ssize_t DescriptorInput::fill()
{
    const ssize_t count = readAt(fd_, buffer_.get(), kBufferBytes, offset_);
    if (count > 0)
        offset_ += count;
    return count;
}

} // namespace Pmx
