#include "platform/file_writes.h"

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <list>
#include <mutex>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace Pmx::Platform {

namespace {

// A new, empty file in the folder of `target`, with its extension, made so no other file can
// be taken for it; "" when the folder cannot hold one.
std::string freshFileBeside(const fs::path& target)
{
    const std::string suffix = target.filename().extension().string();
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::string pattern = (folder / ".pelmox-XXXXXX").string() + suffix;
    const int descriptor = mkstemps(pattern.data(), static_cast<int>(suffix.size()));
    if (descriptor < 0)
        return {};
    close(descriptor);
    return pattern;
}

// The permissions a new file gets here: all but those the process's mask takes away. The mask
// is read, not set and put back, as other threads may be making files meanwhile.
fs::perms newFilePermissions()
{
    std::ifstream status("/proc/self/status");
    std::string field;
    mode_t mask = 022;
    while (status >> field)
        if (field == "Umask:") {
            status >> std::oct >> mask;
            break;
        }
    return static_cast<fs::perms>(0666 & ~mask);
}

// Where the content goes: the target of a link, the path itself otherwise.
fs::path resolved(const std::string& path)
{
    std::error_code error;
    const fs::path target = fs::is_symlink(path, error) ? fs::weakly_canonical(path, error) : fs::path(path);
    return error ? fs::path(path) : target;
}

// The writes under way. Never destroyed: a writing thread may outlive every static object.
class Writes {
public:
    struct Write {
        std::string fresh;
        AtEnd atEnd;
        bool cut = false; // its fresh file was removed by the end
    };
    using Entry = std::list<Write>::iterator;

    static Writes& instance()
    {
        static Writes* const writes = new Writes;
        return *writes;
    }

    // A fresh file beside `target`, under way from now on; false when the program is ending
    // or no file could be made.
    bool begin(const fs::path& target, AtEnd atEnd, Entry& entry)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (ending_)
            return false;
        std::string fresh = freshFileBeside(target);
        if (fresh.empty())
            return false;
        entry = writes_.insert(writes_.end(), Write{std::move(fresh), atEnd});
        return true;
    }

    // Puts the fresh file in place, unless the end has removed it; whether it is in place.
    bool commit(Entry entry, const fs::path& target)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (entry->cut)
            return false;
        std::error_code error;
        fs::rename(entry->fresh, target, error);
        return !error;
    }

    void end(Entry entry)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        writes_.erase(entry);
        ended_.notify_all();
    }

    bool settle(std::chrono::milliseconds bound)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        ending_ = true;
        const bool finished = ended_.wait_for(lock, bound, [this] {
            for (const Write& write : writes_)
                if (write.atEnd == AtEnd::Finish)
                    return false;
            return true;
        });
        for (Write& write : writes_) {
            write.cut = true;
            std::error_code error;
            fs::remove(write.fresh, error);
        }
        return finished;
    }

private:
    std::mutex mutex_;
    std::condition_variable ended_;
    std::list<Write> writes_;
    bool ending_ = false;
};

} // namespace

bool replaceFile(const std::string& path, const std::function<bool(const std::string& freshFile)>& write,
                 AtEnd atEnd)
{
    if (path.empty())
        return false;
    const fs::path target = resolved(path);
    // Renaming would go past a file its owner made read-only; writing to it would not.
    if (access(target.c_str(), F_OK) == 0 && access(target.c_str(), W_OK) != 0)
        return false;
    Writes& writes = Writes::instance();
    Writes::Entry entry;
    if (!writes.begin(target, atEnd, entry))
        return false;
    const std::string fresh = entry->fresh;
    std::error_code error;
    bool written = false;
    try {
        written = write(fresh);
    } catch (...) {
        writes.end(entry);
        fs::remove(fresh, error);
        throw;
    }
    if (written) {
        // A replaced file keeps its permissions; a new one gets those of any new file.
        const fs::file_status old = fs::status(target, error);
        if (!error && fs::exists(old))
            fs::permissions(fresh, old.permissions(), error);
        else
            fs::permissions(fresh, newFilePermissions(), error);
        written = writes.commit(entry, target);
    }
    writes.end(entry);
    if (!written)
        fs::remove(fresh, error);
    return written;
}

bool settleFileWrites(std::chrono::milliseconds bound)
{
    return Writes::instance().settle(bound);
}

} // namespace Pmx::Platform
