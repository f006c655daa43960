#pragma once

#include <FL/Fl_Widget.H>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

// Waiting on the window's thread for what is done elsewhere (a thread, a reading child), with
// the toolkit's loop turning meanwhile, so the window draws and answers; a command started from
// there is ignored as during any running command. Closing the window ends the wait at once:
// the program is ending, and what the wait was for is abandoned, even when it has just come.
namespace Pmx {

// Turns the loop until `done` holds or the window of `within` (the widget itself, or the window
// it is in) is closed; true when `done` held with the window still open.
bool awaitWhileOpen(const Fl_Widget& within, const std::function<bool()>& done);

// Runs `work` on a counted thread of its own (startWorkerThread) and waits for it as
// awaitWhileOpen does. True when it ran to its end; what it threw is thrown here. False when
// the window closed first: the thread is left to end by itself, or with the process, and
// nothing it does afterwards comes back.
bool runWhileOpen(const Fl_Widget& within, std::function<void()> work);

// The same for work that gives a result: none when the window closed first.
template <class Work>
std::optional<std::invoke_result_t<Work&>> resultWhileOpen(const Fl_Widget& within, Work work)
{
    auto result = std::make_shared<std::optional<std::invoke_result_t<Work&>>>();
    if (!runWhileOpen(within, [result, work = std::move(work)]() mutable { result->emplace(work()); }))
        return std::nullopt;
    return std::move(*result);
}

} // namespace Pmx
