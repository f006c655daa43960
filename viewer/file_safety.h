#pragma once

#include <functional>
#include <string>

// Writing the user's files so that a failure never leaves one half written.
namespace Pmx {

// The extension of the file name itself (after its last '.'), never one of a dotted folder.
std::string fileNameExtension(const std::string& path);

// Whether both paths name one existing file.
bool sameFile(const std::string& a, const std::string& b);

// Has `write` make the new content in a fresh file beside `path` (with the same extension,
// so writers that go by it pick the same format), then puts that file in place of `path`
// in one step. When `write` fails or throws, `path` stays as it was and the fresh file is
// removed. A symbolic link keeps pointing where it did: its target is replaced. True when
// `path` holds the new content.
bool replaceFile(const std::string& path, const std::function<bool(const std::string& freshFile)>& write);

} // namespace Pmx
