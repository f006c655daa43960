/*
 * Opens files read-only and without blocking, checks with fstat that they are regular, and reads
 * them by position with pread, never past the size seen at opening. It also stamps a path with
 * stat so that a caller can tell when the file it names has changed. Each constructor opens or
 * adopts a descriptor and then calls inspect, which alone sets the status and size that read
 * relies on.
 */
#include "platform/regular_file.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Pmx::Platform {

bool FileStamp::operator==(const FileStamp& other) const
{
    // All four fields must match, so two paths that could not be stat'ed both give the default
    // stamp and compare equal.
    return device == other.device && inode == other.inode && size == other.size &&
           modifiedNanoseconds == other.modifiedNanoseconds;
}

FileStamp fileStamp(const std::string& path)
{
    struct stat status {};
    if (path.empty() || stat(path.c_str(), &status) != 0)
        return {};
    // The modification time is folded into one nanosecond count: 5 s and 250 ns give 5000000250.
    return {static_cast<unsigned long long>(status.st_dev), static_cast<unsigned long long>(status.st_ino),
            static_cast<long long>(status.st_size),
            static_cast<long long>(status.st_mtim.tv_sec) * 1000000000LL + status.st_mtim.tv_nsec};
}

RegularFile::RegularFile(const std::string& path)
    : fd_(path.empty() ? -1 : open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC))
{
    inspect();
}

RegularFile::RegularFile(int fd) : fd_(fd), owned_(false)
{
    inspect();
}

void RegularFile::inspect()
{
    struct stat status {};
    if (fd_ < 0 || fstat(fd_, &status) != 0)
        return;
    if (!S_ISREG(status.st_mode)) {
        status_ = Status::NotRegular;
        return;
    }
    status_ = Status::Open;
    size_ = static_cast<size_t>(status.st_size);
}

RegularFile::~RegularFile()
{
    if (fd_ >= 0 && owned_)
        close(fd_);
}

std::string RegularFile::read(size_t offset, size_t length) const
{
    if (status_ != Status::Open || offset >= size_)
        return {};
    // Capped at what is left: a size of 100, offset 90 and length 50 give a 10-byte buffer.
    std::string bytes(std::min(length, size_ - offset), '\0');
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = pread(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    bytes.resize(done);
    return bytes;
}

std::string descriptorPath(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}

} // namespace Pmx::Platform
