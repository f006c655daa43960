#pragma once

#include "platform/properties_window.h"

#include <functional>
#include <string>

// The one road by which the viewer has other programs open things for the user (Help's web
// pages, the update's download page, a file's properties), as a desktop's shell carries out
// its verbs. Tests stand in for the desktop here, as they stand in for the user in the
// dialogs.
namespace Pmx::Platform {

// Runs a shell verb on a target and returns at once:
//   "open" of a web address opens it in the user's web browser, through FLTK's fl_open_uri,
//     which starts xdg-open or the first browser it finds on PATH with an argument vector;
//   "properties" of a file opens its properties window, which shows the picture readPicture
//     reads.
// True when it was carried out; false when no program could be started for it, and for any
// other verb.
bool runShellVerb(const std::wstring& target, const std::wstring& verb, PictureReader readPicture);

// Opens a web address in the user's web browser: the verb "open". False when no program could
// be started for it.
bool openWebAddress(const std::string& address);

// What a command says when no program could be started for what it opens ("the website"):
// "Couldn't open the website: no program to open it with".
std::string noProgramText(const std::string& what);

// While set, the stand-in carries out every verb instead of the desktop, given the target and
// the verb in UTF-8, and its answer is the result. An empty function puts the desktop back.
using ShellStandIn = std::function<bool(const std::string& target, const std::string& verb)>;
void setShellStandIn(ShellStandIn standIn);

} // namespace Pmx::Platform
