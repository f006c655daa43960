#include "viewer/file_safety.h"

#include "toolkit/util.h"

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace Pmx {

namespace {

// A new, empty file in the folder of `target`, made so no other file can be taken for it;
// "" when the folder cannot hold one.
std::string freshFileBeside(const fs::path& target)
{
    const std::string extension = fileNameExtension(target.string());
    const std::string suffix = extension.empty() ? std::string() : "." + extension;
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::string pattern = (folder / ".pelmox-XXXXXX").string() + suffix;
    const int descriptor = mkstemps(pattern.data(), static_cast<int>(suffix.size()));
    if (descriptor < 0)
        return {};
    close(descriptor);
    return pattern;
}

// The permissions a new file gets here: all but those the process's mask takes away.
fs::perms newFilePermissions()
{
    const mode_t mask = umask(0);
    umask(mask);
    return static_cast<fs::perms>(0666 & ~mask);
}

// Where the content goes: the target of a link, the path itself otherwise.
fs::path resolved(const std::string& path)
{
    std::error_code error;
    const fs::path target = fs::is_symlink(path, error) ? fs::weakly_canonical(path, error) : fs::path(path);
    return error ? fs::path(path) : target;
}

} // namespace

std::string fileNameExtension(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return getFileExtension(slash == std::string::npos ? path : path.substr(slash + 1));
}

bool sameFile(const std::string& a, const std::string& b)
{
    std::error_code error;
    return fs::equivalent(a, b, error);
}

bool replaceFile(const std::string& path, const std::function<bool(const std::string& freshFile)>& write)
{
    if (path.empty())
        return false;
    const fs::path target = resolved(path);
    // Renaming would go past a file its owner made read-only; writing to it would not.
    if (access(target.c_str(), F_OK) == 0 && access(target.c_str(), W_OK) != 0)
        return false;
    const std::string fresh = freshFileBeside(target);
    if (fresh.empty())
        return false;
    std::error_code error;
    bool written = false;
    try {
        written = write(fresh);
    } catch (...) {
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
        error.clear();
        fs::rename(fresh, target, error);
        written = !error;
    }
    if (!written)
        fs::remove(fresh, error);
    return written;
}

} // namespace Pmx
