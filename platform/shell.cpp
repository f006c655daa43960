#include "platform/shell.h"

#include "platform/strings.h"

#include <FL/filename.H>

namespace Pmx::Platform {

namespace {

ShellStandIn& standInSlot()
{
    static ShellStandIn slot;
    return slot;
}

} // namespace

bool runShellVerb(const std::wstring& target, const std::wstring& verb, PictureReader readPicture)
{
    const std::string path = wideToUtf8(target);
    if (path.empty())
        return false;
    if (const ShellStandIn& standIn = standInSlot())
        return standIn(path, wideToUtf8(verb));
    if (verb == L"open")
        return fl_open_uri(path.c_str(), nullptr, 0) != 0;
    if (verb == L"properties" && readPicture) {
        showPropertiesWindow(path, readPicture);
        return true;
    }
    return false;
}

bool openWebAddress(const std::string& address)
{
    return runShellVerb(utf8ToWide(address), L"open", nullptr);
}

std::string noProgramText(const std::string& what)
{
    return "Couldn't open " + what + ": no program to open it with";
}

void setShellStandIn(ShellStandIn standIn)
{
    standInSlot() = std::move(standIn);
}

} // namespace Pmx::Platform
