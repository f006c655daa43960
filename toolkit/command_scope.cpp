#include "toolkit/command_scope.h"

#include <FL/Fl.H>

namespace Pmx {

CommandScope::CommandScope()
    : entered_(!running())
{
    running() = true;
}

CommandScope::~CommandScope()
{
    if (entered_)
        running() = false;
}

bool CommandScope::busy()
{
    return running();
}

bool CommandScope::atTopOfLoop()
{
    return !running() && !Fl::grab() && !Fl::modal();
}

bool& CommandScope::running()
{
    static bool flag = false;
    return flag;
}

} // namespace Pmx
