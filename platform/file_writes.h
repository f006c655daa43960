#pragma once

#include <chrono>
#include <functional>
#include <string>

// Writing files so that neither a failure nor the end of the program leaves one half written.
namespace Pmx::Platform {

// What the end of the program does with a write under way.
enum class AtEnd {
    Finish, // waits for it: a file written in one go, such as a picture
    Remove, // removes it at once: a file written over a long time, such as a video
};

// Has `write` make the new content in a fresh file beside `path` (with the same extension,
// so writers that go by it pick the same format), then puts that file in place of `path`
// in one step. When `write` fails or throws, `path` stays as it was and the fresh file is
// removed. A symbolic link keeps pointing where it did: its target is replaced. While `write`
// works, the write is under way for settleFileWrites; once the program is ending, nothing is
// written. True when `path` holds the new content. May be called from any thread.
bool replaceFile(const std::string& path, const std::function<bool(const std::string& freshFile)>& write,
                 AtEnd atEnd = AtEnd::Finish);

// For the end of the program: from now on no write starts. Waits at most `bound` for the
// writes under way that end by Finish, then removes the fresh file of every write still under
// way, which never takes its place then. Whether every write to finish was done.
bool settleFileWrites(std::chrono::milliseconds bound);

} // namespace Pmx::Platform
