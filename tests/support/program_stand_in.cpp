#include "support/program_stand_in.h"

#include "platform/shell.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace PmxTest {

ProgramStandIn::ProgramStandIn(const std::string& name)
    : path_(std::getenv("PATH") ? std::getenv("PATH") : "")
{
    const std::string script = bin_.file(name);
    // "$*" joins the arguments with the first character of IFS, so a call with a and "b c" logs
    // the one line a|b c.
    std::ofstream(script) << "#!/bin/sh\n(IFS='|'; printf '%s\\n' \"$*\") >> '" << bin_.file("calls.txt") << "'\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    setenv("PATH", (bin_.path().string() + ":" + path_).c_str(), 1);
}

ProgramStandIn::~ProgramStandIn()
{
    setenv("PATH", path_.c_str(), 1);
}

std::string ProgramStandIn::calls() const
{
    return readFileBytes(bin_.file("calls.txt"));
}

ShellAnswers::ShellAnswers(bool starts)
{
    Pmx::Platform::setShellStandIn([this, starts](const std::string& target, const std::string& verb) {
        asked_ += verb + " " + target + "\n";
        return starts;
    });
}

ShellAnswers::~ShellAnswers()
{
    Pmx::Platform::setShellStandIn({});
}

} // namespace PmxTest
