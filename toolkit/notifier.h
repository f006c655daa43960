#pragma once

#include <functional>

namespace Pmx {

// Runs an action on the user-interface thread when another thread asks for it: the toolkit's
// loop watches a descriptor of its own, so it wakes at once. Asks that come before the action
// runs are run once.
class Xom_Notifier {
public:
    explicit Xom_Notifier(std::function<void()> action);
    ~Xom_Notifier();
    Xom_Notifier(const Xom_Notifier&) = delete;
    Xom_Notifier& operator=(const Xom_Notifier&) = delete;

    // From any thread, and from a signal handler; false when the ask could not be made (no
    // descriptor could be had for it).
    bool notify();

private:
    static void ready(int fd, void* data);

    std::function<void()> action_;
    int fd_;
};

} // namespace Pmx
