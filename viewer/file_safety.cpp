/*
 * Tells files apart by the extension of their last path component and by filesystem identity.
 */
#include "viewer/file_safety.h"

#include "toolkit/util.h"

#include <filesystem>
#include <system_error>

namespace Pmx {

std::string fileNameExtension(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return getFileExtension(slash == std::string::npos ? path : path.substr(slash + 1));
}

bool sameFile(const std::string& a, const std::string& b)
{
    std::error_code error;
    // The error_code overload gives false for a missing path or a failure instead of throwing.
    return std::filesystem::equivalent(a, b, error);
}

} // namespace Pmx
