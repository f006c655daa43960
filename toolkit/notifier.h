#pragma once

#include <functional>
#include <vector>

namespace Pmx {

// Runs an action on the user-interface thread when another thread asks for it: the toolkit's
// loop watches a descriptor of its own, so it wakes at once. Asks that come before the action
// runs are run once.
class Xom_Notifier {
public:
    // Where the action runs: inside the toolkit's loops, or also inside the desktop's own
    // loop that its file chooser turns, for what cannot wait until the chooser closes.
    enum class Reach { ToolkitLoops, EveryLoop };

    explicit Xom_Notifier(std::function<void()> action, Reach reach = Reach::ToolkitLoops);
    ~Xom_Notifier();
    Xom_Notifier(const Xom_Notifier&) = delete;
    Xom_Notifier& operator=(const Xom_Notifier&) = delete;

    // From any thread, and from a signal handler; false when the ask could not be made (no
    // descriptor could be had for it).
    bool notify();

    // Runs the action when asks are pending; for a loop that does not watch the toolkit's
    // descriptors.
    void serve();
    int descriptor() const { return fd_; }
    // The notifiers alive that reach every loop.
    static const std::vector<Xom_Notifier*>& reachingEveryLoop();

private:
    static void ready(int fd, void* data);

    std::function<void()> action_;
    int fd_;
};

} // namespace Pmx
