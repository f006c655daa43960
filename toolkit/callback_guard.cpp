/*
 * Keeps one reporter for the whole program and turns each failure into a line of text for it,
 * falling back to standard error.
 */
#include "toolkit/callback_guard.h"

#include <cstdio>

namespace Pmx {

namespace {

CallbackFailureReporter& currentReporter()
{
    // A function-local static is built on first use, so a report made during static start-up still
    // finds it.
    static CallbackFailureReporter reporter;
    return reporter;
}

} // namespace

void setCallbackFailureReporter(CallbackFailureReporter reporter)
{
    currentReporter() = std::move(reporter);
}

void reportCallbackFailure(const std::string& what) noexcept
{
    const std::string text = "Operation failed: " + what;
    try {
        if (const auto& reporter = currentReporter()) {
            reporter(text);
            return;
        }
    } catch (...) {
        // The reporter itself failed; standard error still works.
    }
    std::fprintf(stderr, "%s\n", text.c_str());
}

} // namespace Pmx
