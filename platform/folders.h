#pragma once

#include <string>

namespace Pmx {

// The special-folder identifiers the program asks for.
constexpr int CSIDL_MYVIDEO = 0x0E;
constexpr int CSIDL_MYPICTURES = 0x27;

namespace Platform {

// The user's Pictures or Videos folder, or why there is none.
struct UserFolder {
    std::string path;    // no trailing separator; "" when there is none
    std::string problem; // then which folder and why: "no Videos folder (~/Videos) and it
                         // could not be made (a file is in its place)"
};

// The user's folder for the identifier: the XDG user folder (XDG_PICTURES_DIR,
// XDG_VIDEOS_DIR in ${XDG_CONFIG_HOME:-$HOME/.config}/user-dirs.dirs) when it names an
// existing folder, else $HOME/Pictures or $HOME/Videos when that exists. When neither
// exists, the folder the file names, else the one in the home folder, is made, as the
// desktop's user-folder service makes the folders it names. Any other identifier has none,
// and no problem either.
UserFolder userFolder(int csidl);

// userFolder(csidl).path.
std::string specialFolderPath(int csidl);

// The value of one entry of a user-dirs.dirs text, as the xdg-user-dirs tools read it:
// lines KEY="$HOME/sub/folder" or KEY="/absolute/folder", backslash escapes inside the
// quotes, '#' comments; the last entry of a key wins. "" when the key has no usable entry
// or names the home folder itself (which the format uses to switch a folder off).
std::string userDirsEntry(const std::string& fileText, const std::string& key, const std::string& home);

} // namespace Platform
} // namespace Pmx
