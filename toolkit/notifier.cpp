/*
 * Wakes the toolkit's loop from any thread through an eventfd. notify adds one to its counter, the
 * loop sees the descriptor readable and calls ready, and serve reads the counter, which resets it,
 * then runs the action once under guardedCall. EveryLoop notifiers also sit in a shared list until
 * they are destroyed.
 */
#include "toolkit/notifier.h"

#include "toolkit/callback_guard.h"

#include <FL/Fl.H>

#include <algorithm>
#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>
#include <utility>

namespace Pmx {

namespace {

std::vector<Xom_Notifier*>& everyLoopNotifiers()
{
    static std::vector<Xom_Notifier*> notifiers;
    return notifiers;
}

} // namespace

Xom_Notifier::Xom_Notifier(std::function<void()> action, Reach reach)
    : action_(std::move(action)), fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    if (fd_ < 0)
        return;
    Fl::add_fd(fd_, FL_READ, ready, this);
    if (reach == Reach::EveryLoop)
        everyLoopNotifiers().push_back(this);
}

Xom_Notifier::~Xom_Notifier()
{
    auto& everyLoop = everyLoopNotifiers();
    everyLoop.erase(std::remove(everyLoop.begin(), everyLoop.end(), this), everyLoop.end());
    if (fd_ < 0)
        return;
    Fl::remove_fd(fd_);
    close(fd_);
}

bool Xom_Notifier::notify()
{
    const uint64_t one = 1;
    return fd_ >= 0 && write(fd_, &one, sizeof one) == static_cast<ssize_t>(sizeof one);
}

const std::vector<Xom_Notifier*>& Xom_Notifier::reachingEveryLoop()
{
    return everyLoopNotifiers();
}

void Xom_Notifier::serve()
{
    uint64_t asks = 0;
    // One read takes the summed count and zeroes it, so many asks give one run; with nothing
    // pending, the nonblocking read fails.
    if (fd_ < 0 || read(fd_, &asks, sizeof asks) != sizeof asks || asks == 0)
        return;
    guardedCall([this] {
        if (action_)
            action_();
    });
}

void Xom_Notifier::ready(int, void* data)
{
    static_cast<Xom_Notifier*>(data)->serve();
}

} // namespace Pmx
