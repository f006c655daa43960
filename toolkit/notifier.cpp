#include "toolkit/notifier.h"

#include "toolkit/callback_guard.h"

#include <FL/Fl.H>

#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>
#include <utility>

namespace Pmx {

Xom_Notifier::Xom_Notifier(std::function<void()> action)
    : action_(std::move(action)), fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    if (fd_ >= 0)
        Fl::add_fd(fd_, FL_READ, ready, this);
}

Xom_Notifier::~Xom_Notifier()
{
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

void Xom_Notifier::ready(int fd, void* data)
{
    uint64_t asks = 0;
    if (read(fd, &asks, sizeof asks) != sizeof asks || asks == 0)
        return;
    auto* const notifier = static_cast<Xom_Notifier*>(data);
    guardedCall([notifier] {
        if (notifier->action_)
            notifier->action_();
    });
}

} // namespace Pmx
