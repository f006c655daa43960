#pragma once

#include <cstddef>
#include <string>

namespace Pmx::Platform {

// What tells one state of a file from another: which file the path names, its size and
// the time it was last written. Two equal stamps mean the same, unchanged file.
struct FileStamp {
    unsigned long long device = 0;
    unsigned long long inode = 0;
    long long size = -1;
    long long modifiedNanoseconds = 0;

    bool operator==(const FileStamp& other) const;
    bool operator!=(const FileStamp& other) const { return !(*this == other); }
};

// The stamp of the file the path names now; a default stamp when there is none.
FileStamp fileStamp(const std::string& path);

// A file opened for reading only when it is a regular file. Opening never waits: a FIFO, a
// device or a folder is refused at once. Reads never go past the size the file had when it
// was opened, so a file that grows meanwhile cannot make them endless.
class RegularFile {
public:
    enum class Status { Open, CannotOpen, NotRegular };

    explicit RegularFile(const std::string& path);
    // The file open at `fd`, which stays open when this object goes: a child process reads the
    // file it was handed.
    explicit RegularFile(int fd);
    ~RegularFile();
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    Status status() const { return status_; }
    size_t size() const { return size_; }
    // Up to length bytes from offset; fewer at the end of the file or on a read error.
    std::string read(size_t offset, size_t length) const;
    // The open file, to hand to a child process.
    int descriptor() const { return fd_; }

private:
    void inspect();

    int fd_ = -1;
    bool owned_ = true;
    Status status_ = Status::CannotOpen;
    size_t size_ = 0;
};

// A path naming the open file `fd` of this process while it is open, even when its name is
// meanwhile given to another file.
std::string descriptorPath(int fd);

} // namespace Pmx::Platform
