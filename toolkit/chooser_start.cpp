/*
 * Keeps two process-wide values, a source naming the folder in view and the folder the last
 * chooser ended in, and picks a start folder from them each time a chooser opens.
 */
#include "toolkit/chooser_start.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace Pmx {

namespace {

std::function<std::string()>& folderInViewSource()
{
    static std::function<std::string()> source;
    return source;
}

std::string& lastChooserFolder()
{
    static std::string folder;
    return folder;
}

// An absolute path to a folder that is there now; a chooser told anything else shows the
// desktop's recently used files instead.
bool isFolderThere(const fs::path& folder)
{
    std::error_code error;
    return folder.is_absolute() && fs::is_directory(folder, error);
}

std::string homeFolder()
{
    const char* home = std::getenv("HOME");
    return home ? home : "";
}

} // namespace

void setFolderInView(std::function<std::string()> folderInView)
{
    folderInViewSource() = std::move(folderInView);
}

std::string chooserStartFolder(const std::string& presetFile)
{
    const std::string inView = folderInViewSource() ? folderInViewSource()() : std::string();
    // Candidates are tried in order: the preset file's folder, the folder in view, the last
    // chooser folder, then HOME. A preset of "report.txt" has an empty parent, which is not
    // absolute, so the folder in view is tried next.
    for (const fs::path& folder : {fs::path(presetFile).parent_path(), fs::path(inView),
                                   fs::path(lastChooserFolder()), fs::path(homeFolder())}) {
        if (isFolderThere(folder))
            return folder.string();
    }
    return {};
}

void chooserEndedWith(const std::string& chosen, bool folderChosen)
{
    // A chosen path that is relative or no longer exists leaves the remembered folder as it was.
    const fs::path folder = folderChosen ? fs::path(chosen) : fs::path(chosen).parent_path();
    if (isFolderThere(folder))
        lastChooserFolder() = folder.string();
}

} // namespace Pmx
