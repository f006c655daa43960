#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace PmxTest {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// A temporary HOME for one test: the settings store, the FLTK options and the XDG folders
// of the code under test live here. The previous HOME comes back on destruction. FLTK's own
// file chooser is used, unless DesktopChooser leaves the desktop's chooser on, as users have
// it (no FLTK options file). FilesForFolders puts files where Pictures and Videos would be,
// so that neither folder can be made.
class TempHome {
public:
    enum Folders { None = 0, Pictures = 1, Videos = 2, DesktopChooser = 4, FilesForFolders = 8 };
    explicit TempHome(int folders = None);
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::filesystem::path& path() const { return dir_.path(); }

private:
    TempDir dir_;
    std::string previousHome_;
    std::string previousXdgConfig_;
    bool hadXdgConfig_ = false;
};

// Writes the FLTK options file into home so FLTK's own file chooser is used (no GTK).
void writeFltkOptions(const std::filesystem::path& home);

// Bytes of a file, for checking that a source file was not touched.
std::string readFileBytes(const std::string& path);

// The names of what a folder holds, sorted.
std::vector<std::string> fileNames(const std::filesystem::path& folder);

} // namespace PmxTest
