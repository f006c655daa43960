#include "platform/uri.h"

#include <FL/filename.H>

#include <sstream>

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

// Decoded in place; the text ends at a decoded NUL.
std::string decoded(std::string text)
{
    fl_decode_uri(text.data());
    // c_str cuts the text at the decoded NUL, dropping the rest of the buffer.
    return text.c_str();
}

} // namespace

std::string filePathFromUriList(const std::string& text)
{
    std::istringstream lines(text);
    std::string line;
    std::string named;
    while (std::getline(lines, line)) {
        line = withoutLineEnd(line);
        if (line.empty() || line[0] == '#')
            continue;
        if (!named.empty())
            return {};
        named = line;
    }
    if (named.rfind("file://", 0) == 0)
        return decoded(localPart(named));
    return named.find("://") == std::string::npos ? named : std::string();
}

} // namespace Pmx
