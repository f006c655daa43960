#pragma once

#include <exception>
#include <functional>
#include <string>
#include <type_traits>

namespace Pmx {

// Where a failure caught in a toolkit callback is reported. The main window routes it to
// its status bar; until one exists it goes to standard error.
using CallbackFailureReporter = std::function<void(const std::string& text)>;

void setCallbackFailureReporter(CallbackFailureReporter reporter);
void reportCallbackFailure(const std::string& what) noexcept;

// Runs a callback body so that no exception ever reaches the toolkit's event loop, which
// would end the program. Every toolkit trampoline (menu, button, slider, timer, event hook,
// draw) goes through here; a failure is reported and a value-initialised result returned.
template <class F>
auto guardedCall(F&& body) noexcept -> std::invoke_result_t<F>
{
    using Result = std::invoke_result_t<F>;
    try {
        return std::forward<F>(body)();
    } catch (const std::exception& e) {
        reportCallbackFailure(e.what());
    } catch (...) {
        reportCallbackFailure("unknown error");
    }
    if constexpr (!std::is_void_v<Result>)
        return Result{};
}

} // namespace Pmx
