/*
 * Makes temporary folders with mkdtemp and removes them with their contents. It points HOME at one
 * of them for a test, saving and restoring HOME and XDG_CONFIG_HOME, and lays out the FLTK options
 * file and the Pictures and Videos entries that the folder flags ask for. Two small helpers read a
 * file's bytes and list a folder's sorted names.
 */
#include "support/temp_files.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace fs = std::filesystem;

namespace PmxTest {

TempDir::TempDir()
{
    std::string pattern = (fs::temp_directory_path() / "pmx-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so afterwards pattern holds the name of the folder it
    // created.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary folder");
    path_ = pattern;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of a destructor.
    fs::remove_all(path_, ignored);
}

void writeFltkOptions(const fs::path& home)
{
    const fs::path folder = home / ".fltk" / "fltk.org";
    fs::create_directories(folder);
    std::ofstream(folder / "fltk.prefs") << "; FLTK preferences file format 1.0\n"
                                            "; vendor: fltk.org\n"
                                            "; application: fltk\n\n"
                                            "[.]\n\n\n"
                                            // FLTK 1.3 names groups by their path from the root
                                            // node "."; a bare "[options]" crashes its reader.
                                            "[./options]\n\n"
                                            "FNFCUsesGTK:0\n";
}

TempHome::TempHome(int folders)
{
    if (const char* home = std::getenv("HOME"))
        previousHome_ = home;
    if (const char* config = std::getenv("XDG_CONFIG_HOME")) {
        hadXdgConfig_ = true;
        previousXdgConfig_ = config;
    }
    setenv("HOME", path().c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    if (!(folders & DesktopChooser))
        writeFltkOptions(path());
    if (folders & Pictures)
        fs::create_directories(path() / "Pictures");
    if (folders & Videos)
        fs::create_directories(path() / "Videos");
    // Plain files take those two names, so a later attempt to create either folder finds something
    // already there.
    if (folders & FilesForFolders)
        for (const char* name : {"Pictures", "Videos"})
            std::ofstream(path() / name) << "not a folder";
}

TempHome::~TempHome()
{
    setenv("HOME", previousHome_.c_str(), 1);
    // XDG_CONFIG_HOME comes back only when it was set; otherwise it stays unset, as the
    // constructor left it.
    if (hadXdgConfig_)
        setenv("XDG_CONFIG_HOME", previousXdgConfig_.c_str(), 1);
}

std::vector<std::string> fileNames(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // directory_iterator gives no particular order, hence the sort.
    std::sort(names.begin(), names.end());
    return names;
}

std::string readFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    // A file that cannot be opened gives an empty string.
    bytes << in.rdbuf();
    return bytes.str();
}

} // namespace PmxTest
