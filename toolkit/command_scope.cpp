/*
 * One static flag marks a running command. Only the scope that set it clears it, so a refused
 * nested scope leaves it set.
 */
#include "toolkit/command_scope.h"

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

bool& CommandScope::running()
{
    static bool flag = false;
    return flag;
}

} // namespace Pmx
