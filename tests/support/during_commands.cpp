/*
 * A repeating toolkit time-out, armed by the constructor and removed by the destructor, runs the
 * attempt and raises the count on each tick that finds a command busy.
 */
#include "support/during_commands.h"

#include "toolkit/command_scope.h"

#include <FL/Fl.H>

namespace PmxTest {

namespace {

constexpr double period = 0.01;

} // namespace

DuringCommands::DuringCommands(std::function<void()> attempt)
    : attempt_(std::move(attempt))
{
    Fl::add_timeout(period, tick, this);
}

DuringCommands::~DuringCommands()
{
    Fl::remove_timeout(tick, this);
}

void DuringCommands::tick(void* data)
{
    auto* self = static_cast<DuringCommands*>(data);
    if (Pmx::CommandScope::busy()) {
        ++self->count_;
        self->attempt_();
    }
    Fl::repeat_timeout(period, tick, data);
}

} // namespace PmxTest
