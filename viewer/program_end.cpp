#include "viewer/program_end.h"

#include "platform/file_writes.h"
#include "platform/on_demand.h"
#include "toolkit/callback_guard.h"
#include "toolkit/image_file.h"
#include "toolkit/notifier.h"
#include "viewer/settings_store.h"

#include <atomic>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <iostream>
#include <unistd.h>
#include <utility>

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

namespace Pmx {

namespace {

// A stopped reading's thread ends as soon as it has killed its child; no read keeps the
// program from ending for longer than this.
constexpr std::chrono::milliseconds kLongestWaitForReadings(500);

// A file being written is let finish rather than left half written; a single picture takes
// far less than this, and one that takes longer is removed.
constexpr std::chrono::milliseconds kLongestWaitForWrites(5000);

constexpr int kEndingSignals[] = {SIGTERM, SIGHUP, SIGINT};

std::function<void()>& beforeEndSlot()
{
    static std::function<void()> action;
    return action;
}

// Set from the signal handler: only a lock-free atomic and a write to the notifier's
// descriptor are safe there.
std::atomic<bool> askedToEnd{false};
Xom_Notifier* endingNotifier = nullptr;

// A second signal, or a first that cannot reach the loop, ends the program at once, by the
// signal's default action; the interrupted code finds errno as it left it.
void onEndingSignal(int signal)
{
    const int interruptedErrno = errno;
    if (askedToEnd.exchange(true) || !endingNotifier->notify()) {
        struct sigaction fallback = {};
        fallback.sa_handler = SIG_DFL;
        sigaction(signal, &fallback, nullptr);
        raise(signal);
    }
    errno = interruptedErrno;
}

} // namespace

void endProgram(int code)
{
    if (const std::function<void()> action = std::exchange(beforeEndSlot(), {}))
        guardedCall(action);
    stopEveryReading(kLongestWaitForReadings);
    // The codecs' background load cannot be stopped halfway; it takes a moment at most.
    Platform::finishLoadingInBackground();
    settingsStore.close();
    Platform::settleFileWrites(kLongestWaitForWrites);
    std::cout.flush();
    std::fflush(nullptr);
#ifdef __SANITIZE_ADDRESS__
    // The sanitizer's own leak check runs at exit, which _exit leaves out.
    __lsan_do_leak_check();
#endif
    _exit(code);
}

void endOnFatalError(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
    std::fputc('\n', stderr);
    endProgram(1);
}

BeforeEnd::BeforeEnd(std::function<void()> action)
{
    beforeEndSlot() = std::move(action);
}

BeforeEnd::~BeforeEnd()
{
    beforeEndSlot() = nullptr;
}

void endOnTerminationSignals()
{
    static Xom_Notifier notifier([] { endProgram(0); }, Xom_Notifier::Reach::EveryLoop);
    endingNotifier = &notifier;
    struct sigaction action = {};
    action.sa_handler = onEndingSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : kEndingSignals)
        sigaction(signal, &action, nullptr);
}

} // namespace Pmx
