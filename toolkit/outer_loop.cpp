#include "toolkit/outer_loop.h"

#include "toolkit/callback_guard.h"
#include "toolkit/notifier.h"

#include <FL/Fl.H>

#include <algorithm>
#include <utility>
#include <vector>

namespace Pmx {

namespace {

// As long as Fl::run waits.
constexpr double forever = 1e20;

// The work of the program, in the order it was made; an entry whose owner went during a run of
// the work is left empty until that run ends.
std::vector<AtOuterLoop*>& everyWork()
{
    static std::vector<AtOuterLoop*> work;
    return work;
}

// Whether a turn is under way (its wait or its work): a turn started then is a nested loop.
bool turning = false;

// Asked for in a time-out or a check, the work must not wait for the next event: a write to a
// descriptor of the loop's own makes its wait return.
Xom_Notifier& wake()
{
    static Xom_Notifier notifier([] {});
    return notifier;
}

} // namespace

int OuterLoop::run(const std::function<bool()>& ended)
{
    while (Fl::first_window() && !ended())
        turn(forever);
    return 0;
}

void OuterLoop::turn(double seconds)
{
    if (turning) {
        Fl::wait(seconds);
        return;
    }
    turning = true;
    guardedCall([seconds] { Fl::wait(seconds); });
    // By place, as the list stands: work made meanwhile is appended, and work that goes leaves
    // its place empty until the end.
    std::vector<AtOuterLoop*>& work = everyWork();
    const size_t count = work.size();
    for (size_t i = 0; i < count; ++i) {
        AtOuterLoop* const entry = work[i];
        if (!entry || !std::exchange(entry->asked_, false))
            continue;
        // A copy: the work may end its owner.
        const std::function<void()> action = entry->work_;
        guardedCall(action);
    }
    work.erase(std::remove(work.begin(), work.end(), nullptr), work.end());
    turning = false;
}

AtOuterLoop::AtOuterLoop(std::function<void()> work) : work_(std::move(work))
{
    everyWork().push_back(this);
}

AtOuterLoop::~AtOuterLoop()
{
    std::vector<AtOuterLoop*>& work = everyWork();
    const auto entry = std::find(work.begin(), work.end(), this);
    if (entry == work.end())
        return;
    if (turning)
        *entry = nullptr;
    else
        work.erase(entry);
}

void AtOuterLoop::ask()
{
    if (std::exchange(asked_, true))
        return;
    wake().notify();
}

} // namespace Pmx
