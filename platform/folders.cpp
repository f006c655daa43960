#include "platform/folders.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace Pmx::Platform {

namespace {

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string withoutTrailingSlashes(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

bool isFolder(const std::string& path)
{
    std::error_code ignored;
    return !path.empty() && fs::is_directory(path, ignored);
}

// One line KEY="value": the unescaped value, or false when the line is not such an entry.
bool parseEntry(const std::string& line, const std::string& key, const std::string& home, std::string& value)
{
    std::size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos || line.compare(i, key.size(), key) != 0)
        return false;
    i = line.find_first_not_of(" \t", i + key.size());
    if (i == std::string::npos || line[i] != '=')
        return false;
    i = line.find_first_not_of(" \t", i + 1);
    if (i == std::string::npos || line[i] != '"')
        return false;
    ++i;
    std::string result;
    static const std::string homeMark = "$HOME";
    if (line.compare(i, homeMark.size(), homeMark) == 0) {
        i += homeMark.size();
        if (i < line.size() && line[i] != '/' && line[i] != '"')
            return false;
        if (home.empty())
            return false;
        result = home;
    } else if (i >= line.size() || line[i] != '/') {
        return false;
    }
    for (; i < line.size() && line[i] != '"'; ++i) {
        if (line[i] == '\\' && i + 1 < line.size())
            ++i;
        result.push_back(line[i]);
    }
    if (i >= line.size())
        return false;
    value = withoutTrailingSlashes(result);
    return true;
}

std::string userDirsFilePath()
{
    std::string config = environment("XDG_CONFIG_HOME");
    if (config.empty()) {
        const std::string home = environment("HOME");
        if (home.empty())
            return {};
        config = home + "/.config";
    }
    return config + "/user-dirs.dirs";
}

std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

std::string userDirsEntry(const std::string& fileText, const std::string& key, const std::string& home)
{
    std::istringstream lines(fileText);
    std::string line;
    std::string value;
    bool found = false;
    while (std::getline(lines, line)) {
        std::string entry;
        if (parseEntry(line, key, home, entry)) {
            value = entry;
            found = true;
        }
    }
    if (!found || value == withoutTrailingSlashes(home))
        return {};
    return value;
}

std::string specialFolderPath(int csidl)
{
    std::string key;
    std::string fallbackName;
    if (csidl == CSIDL_MYPICTURES) {
        key = "XDG_PICTURES_DIR";
        fallbackName = "Pictures";
    } else if (csidl == CSIDL_MYVIDEO) {
        key = "XDG_VIDEOS_DIR";
        fallbackName = "Videos";
    } else {
        return {};
    }
    const std::string home = withoutTrailingSlashes(environment("HOME"));
    const std::string dirsFile = userDirsFilePath();
    if (!dirsFile.empty()) {
        const std::string configured = userDirsEntry(readText(dirsFile), key, home);
        if (isFolder(configured))
            return configured;
    }
    if (home.empty())
        return {};
    const std::string fallback = home + "/" + fallbackName;
    return isFolder(fallback) ? fallback : std::string();
}

} // namespace Pmx::Platform
