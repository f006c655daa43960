/*
 * Finds the user's pictures or videos folder the XDG way: the entry in user-dirs.dirs under
 * XDG_CONFIG_HOME or ~/.config, else a folder named after its kind in the home folder. userFolder
 * reads that file through userDirsEntry, which uses parseEntry on each line, and takes the first
 * of the configured and fallback folders that exists. If neither exists, it makes one with its
 * parents, or returns a reason readable by the user. specialFolderPath keeps only the path.
 */
#include "platform/folders.h"

#include <cctype>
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
    // The size check keeps the root "/" whole instead of emptying it.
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
    // "$HOME" counts only when followed by '/', the closing quote or the line's end, so "$HOMEX"
    // is refused, as is any value without a home to put in its place.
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

// The path as its owner knows it: "~/Videos" for a folder in the home folder.
std::string shownPath(const std::string& path, const std::string& home)
{
    // Matching home plus '/' keeps "/home/u2/x" from being shortened when home is "/home/u".
    if (!home.empty() && home != "/" && path.compare(0, home.size() + 1, home + "/") == 0)
        return "~" + path.substr(home.size());
    return path;
}

// Makes the folder and the folders above it that are missing; "" when it is there, else why
// it is not.
std::string madeFolderProblem(const std::string& folder)
{
    std::error_code error;
    // create_directories gives false for a folder already there, so isFolder decides whether it
    // stands.
    if (fs::create_directories(folder, error) || isFolder(folder))
        return {};
    std::error_code ignored;
    // symlink_status counts even a dangling link as something in the way.
    if (fs::symlink_status(folder, ignored).type() != fs::file_type::not_found)
        return "a file is in its place";
    std::string reason = error.message();
    // The first letter is lowercased so the message reads inside the sentence userFolder builds.
    if (!reason.empty())
        reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
    return reason;
}

} // namespace

std::string userDirsEntry(const std::string& fileText, const std::string& key, const std::string& home)
{
    std::istringstream lines(fileText);
    std::string line;
    std::string value;
    bool found = false;
    // Every matching line is read, so the last one wins.
    while (std::getline(lines, line)) {
        std::string entry;
        if (parseEntry(line, key, home, entry)) {
            value = entry;
            found = true;
        }
    }
    // An entry that is just the home folder, such as "$HOME/", counts as no entry.
    if (!found || value == withoutTrailingSlashes(home))
        return {};
    return value;
}

UserFolder userFolder(int csidl)
{
    std::string key;
    std::string name;
    if (csidl == CSIDL_MYPICTURES) {
        key = "XDG_PICTURES_DIR";
        name = "Pictures";
    } else if (csidl == CSIDL_MYVIDEO) {
        key = "XDG_VIDEOS_DIR";
        name = "Videos";
    } else {
        return {};
    }
    // Stripping trailing slashes lets home be compared with entries, which are stripped the same
    // way.
    const std::string home = withoutTrailingSlashes(environment("HOME"));
    const std::string dirsFile = userDirsFilePath();
    const std::string configured = dirsFile.empty() ? std::string() : userDirsEntry(readText(dirsFile), key, home);
    const std::string fallback = home.empty() ? std::string() : home + "/" + name;
    // The configured folder is tried first, so it wins over the fallback when both exist.
    for (const std::string& folder : {configured, fallback})
        if (isFolder(folder))
            return {folder, {}};

    // When both are missing, the configured folder is made; the fallback is made only when nothing
    // is configured.
    const std::string wanted = configured.empty() ? fallback : configured;
    if (wanted.empty())
        return {{}, "no " + name + " folder, and no home folder to make it in"};
    const std::string problem = madeFolderProblem(wanted);
    if (problem.empty())
        return {wanted, {}};
    return {{}, "no " + name + " folder (" + shownPath(wanted, home) + ") and it could not be made (" + problem + ")"};
}

// Gives "" for an unknown csidl or a folder that could not be had.
std::string specialFolderPath(int csidl)
{
    return userFolder(csidl).path;
}

} // namespace Pmx::Platform
