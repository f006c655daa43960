/*
 * Tests how the user's picture and video folders are found. userDirsEntry reads one key from the
 * text of a user-dirs.dirs file; userFolder and getSpecialFolderPath use it to choose an existing
 * configured folder, or else an existing home default, or else to make the configured or default
 * folder. A folder that cannot be made gives an empty path and a readable problem, and
 * getSpecialFolderPath returns "" for it. The config file is looked for under XDG_CONFIG_HOME when
 * that is set, and otherwise under ~/.config.
 */
#include "platform/folders.h"
#include "support/temp_files.h"
#include "toolkit/util.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

using namespace Pmx;
namespace fs = std::filesystem;

TEST(UserDirsFile, EntriesAreReadAsTheXdgToolsReadThem)
{
    // Each case is (file text, key, expected value); "" means the entry is refused or absent.
    const std::string home = "/home/ann";
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {"XDG_PICTURES_DIR=\"$HOME/Pictures\"\n", "XDG_PICTURES_DIR", "/home/ann/Pictures"},
        {"  XDG_PICTURES_DIR = \"$HOME/My Pictures/\"  \n", "XDG_PICTURES_DIR", "/home/ann/My Pictures"},
        {"XDG_VIDEOS_DIR=\"/srv/media/videos\"\n", "XDG_VIDEOS_DIR", "/srv/media/videos"},
        {"XDG_VIDEOS_DIR=\"$HOME/a \\\"quoted\\\" \\\\ name\"", "XDG_VIDEOS_DIR", "/home/ann/a \"quoted\" \\ name"},
        {"# XDG_PICTURES_DIR=\"$HOME/Commented\"\n", "XDG_PICTURES_DIR", ""},
        {"XDG_PICTURES_DIR=\"$HOME/First\"\nXDG_PICTURES_DIR=\"$HOME/Second\"\n", "XDG_PICTURES_DIR",
         "/home/ann/Second"},
        {"XDG_PICTURES_DIR=\"$HOME/Pictures\"\n", "XDG_VIDEOS_DIR", ""},
        {"XDG_PICTURES_DIR_OLD=\"$HOME/Old\"\n", "XDG_PICTURES_DIR", ""},
        {"XDG_PICTURES_DIR=\"$HOME/\"\n", "XDG_PICTURES_DIR", ""},
        {"XDG_PICTURES_DIR=\"$HOME\"\n", "XDG_PICTURES_DIR", ""},
        {"XDG_PICTURES_DIR=\"relative/Pictures\"\n", "XDG_PICTURES_DIR", ""},
        {"XDG_PICTURES_DIR=$HOME/Unquoted\n", "XDG_PICTURES_DIR", ""},
        {"XDG_PICTURES_DIR=\"$HOME/Unterminated\n", "XDG_PICTURES_DIR", ""},
        {"XDG_PICTURES_DIR=\"$HOMEWORK/x\"\n", "XDG_PICTURES_DIR", ""},
        {"XDG_PICTURES_DIR=\"$HOME/$(touch pwned)`id`\"\n", "XDG_PICTURES_DIR", "/home/ann/$(touch pwned)`id`"},
        {"XDG_PICTURES_DIR=\"$HOME/Bilder\"\r\n", "XDG_PICTURES_DIR", "/home/ann/Bilder"},
        {"", "XDG_PICTURES_DIR", ""},
    };
    // Streaming the text into the failure message shows which input failed.
    for (const auto& [text, key, value] : cases)
        EXPECT_EQ(Platform::userDirsEntry(text, key, home), value) << text;
    // With an empty home, a "$HOME/" entry cannot be expanded and is refused.
    EXPECT_EQ(Platform::userDirsEntry("XDG_PICTURES_DIR=\"$HOME/Pictures\"\n", "XDG_PICTURES_DIR", ""), "");
}

namespace {

// Overwrites any earlier file, so each call fully replaces the configuration.
void writeUserDirs(const fs::path& configFolder, const std::string& text)
{
    fs::create_directories(configFolder);
    std::ofstream(configFolder / "user-dirs.dirs") << text;
}

} // namespace

TEST(SpecialFolders, WithoutUserDirsTheHomeFoldersAreTakenOrMade)
{
    // int{None} gives the braced list a single element type, because the | of the two flags is an
    // int. The loop checks both a home with neither folder, where the folders must be made, and a
    // home that already has both.
    for (const int folders : {int{PmxTest::TempHome::None}, PmxTest::TempHome::Pictures | PmxTest::TempHome::Videos}) {
        const PmxTest::TempHome home(folders);
        EXPECT_EQ(getSpecialFolderPath(CSIDL_MYPICTURES), (home.path() / "Pictures").string());
        EXPECT_EQ(getSpecialFolderPath(CSIDL_MYVIDEO), (home.path() / "Videos").string());
        EXPECT_TRUE(fs::is_directory(home.path() / "Pictures"));
        EXPECT_TRUE(fs::is_directory(home.path() / "Videos"));
    }
}

TEST(SpecialFolders, ConfiguredFoldersWinAndMissingOnesFallBack)
{
    // The home has Videos but no Pictures, and no Filme, the configured video folder.
    const PmxTest::TempHome home(PmxTest::TempHome::Videos);
    fs::create_directories(home.path() / "Eigene Bilder");
    writeUserDirs(home.path() / ".config", "# written by xdg-user-dirs-update\n"
                                           "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                                           "XDG_PICTURES_DIR=\"$HOME/Eigene Bilder\"\n"
                                           "XDG_VIDEOS_DIR=\"$HOME/Filme\"\n");
    // The configured folder exists, so it wins over the default ~/Pictures.
    EXPECT_EQ(getSpecialFolderPath(CSIDL_MYPICTURES), (home.path() / "Eigene Bilder").string());
    // The configured ~/Filme is missing while ~/Videos exists, so the existing default is used.
    EXPECT_EQ(getSpecialFolderPath(CSIDL_MYVIDEO), (home.path() / "Videos").string());
    // With neither, the configured one is made, as the desktop's user-folder service does.
    fs::remove(home.path() / "Videos");
    EXPECT_EQ(getSpecialFolderPath(CSIDL_MYVIDEO), (home.path() / "Filme").string());
    EXPECT_TRUE(fs::is_directory(home.path() / "Filme"));
    EXPECT_FALSE(fs::exists(home.path() / "Videos"));
}

TEST(SpecialFolders, AFolderThatCannotBeMadeIsNamedWithTheReason)
{
    // With FilesForFolders, the default folder names are taken by files, as the expected problems
    // say.
    const PmxTest::TempHome home(PmxTest::TempHome::FilesForFolders);
    const PmxTest::TempDir elsewhere;
    std::ofstream(elsewhere.file("file")) << "not a folder";
    const struct {
        // An empty text still writes a user-dirs.dirs file, one with no entries.
        const char* userDirs; // "" for none
        int csidl;
        Platform::UserFolder folder;
    } cases[] = {
        {"", CSIDL_MYVIDEO, {"", "no Videos folder (~/Videos) and it could not be made (a file is in its place)"}},
        {"", CSIDL_MYPICTURES,
         {"", "no Pictures folder (~/Pictures) and it could not be made (a file is in its place)"}},
        {"XDG_VIDEOS_DIR=\"$HOME/Videos/Clips\"\n", CSIDL_MYVIDEO,
         {"", "no Videos folder (~/Videos/Clips) and it could not be made (not a directory)"}},
        {"XDG_PICTURES_DIR=\"ELSEWHERE/file/shots\"\n", CSIDL_MYPICTURES,
         {"", "no Pictures folder (ELSEWHERE/file/shots) and it could not be made (not a directory)"}},
        {"", 0x7FFF, {"", ""}},
    };
    // The table cannot hold the temporary folder's path, so every "ELSEWHERE" is replaced with it,
    // both in the file text and in the expected problem.
    const auto placed = [&](std::string text) {
        const std::string mark = "ELSEWHERE";
        for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark))
            text.replace(at, mark.size(), elsewhere.path().string());
        return text;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.userDirs);
        // Each case rewrites the config file, so no entry carries over from the case before.
        writeUserDirs(home.path() / ".config", placed(c.userDirs));
        const Platform::UserFolder folder = Platform::userFolder(c.csidl);
        EXPECT_EQ(folder.path, c.folder.path);
        EXPECT_EQ(folder.problem, placed(c.folder.problem));
        // Whenever userFolder reports a problem, getSpecialFolderPath gives an empty string.
        EXPECT_EQ(getSpecialFolderPath(c.csidl), "");
    }

    // Without HOME no default folder can be placed, and the problem says so.
    unsetenv("HOME");
    EXPECT_EQ(Platform::userFolder(CSIDL_MYVIDEO).problem, "no Videos folder, and no home folder to make it in");
}

TEST(SpecialFolders, XdgConfigHomeAndAbsoluteEntriesAreFollowed)
{
    const PmxTest::TempHome home(PmxTest::TempHome::Pictures);
    const PmxTest::TempDir elsewhere;
    fs::create_directories(elsewhere.path() / "shots");
    writeUserDirs(elsewhere.path() / "config",
                  "XDG_PICTURES_DIR=\"" + (elsewhere.path() / "shots").string() + "\"\n");
    writeUserDirs(home.path() / ".config", "XDG_PICTURES_DIR=\"$HOME/Ignored\"\n");
    fs::create_directories(home.path() / "Ignored");
    // The last argument 1 overwrites any value already set. The file under XDG_CONFIG_HOME is read
    // instead of ~/.config/user-dirs.dirs, so the absolute entry wins.
    setenv("XDG_CONFIG_HOME", (elsewhere.path() / "config").c_str(), 1);
    EXPECT_EQ(getSpecialFolderPath(CSIDL_MYPICTURES), (elsewhere.path() / "shots").string());
    unsetenv("XDG_CONFIG_HOME");
    // Once the variable is gone, ~/.config is read again and its existing ~/Ignored is chosen.
    EXPECT_EQ(getSpecialFolderPath(CSIDL_MYPICTURES), (home.path() / "Ignored").string());
}

TEST(SpecialFolders, ShellTextInEntriesIsNeverRun)
{
    const PmxTest::TempHome home;
    const std::string odd = "$(touch pwned)";
    // The folder with the odd name exists, so the entry resolves to it without anything being
    // made.
    fs::create_directories(home.path() / odd);
    writeUserDirs(home.path() / ".config", "XDG_PICTURES_DIR=\"$HOME/" + odd + "\"\n");
    EXPECT_EQ(getSpecialFolderPath(CSIDL_MYPICTURES), (home.path() / odd).string());
    // A "pwned" file in the home or the working folder would mean the shell text had run.
    EXPECT_FALSE(fs::exists(home.path() / "pwned"));
    EXPECT_FALSE(fs::exists("pwned"));
}
