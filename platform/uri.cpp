#include "platform/uri.h"

#include <FL/filename.H>

#include <sstream>
#include <vector>

namespace Pmx {

namespace {

std::string withoutLineEnd(std::string line)
{
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.pop_back();
    return line;
}

// "file:///p" and "file://host/p" both name the local path "/p".
std::string localPart(const std::string& uri)
{
    const std::string scheme = "file://";
    const std::string rest = uri.substr(scheme.size());
    const auto slash = rest.find('/');
    return slash == std::string::npos ? std::string() : rest.substr(slash);
}

std::string decoded(std::string text)
{
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    fl_decode_uri(buffer.data());
    return buffer.data();
}

} // namespace

std::string filePathFromUriList(const std::string& text)
{
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        line = withoutLineEnd(line);
        if (line.empty() || line[0] == '#')
            continue;
        if (line.rfind("file://", 0) == 0)
            return decoded(localPart(line));
        if (line.find("://") != std::string::npos)
            return {};
        return line;
    }
    return {};
}

} // namespace Pmx
