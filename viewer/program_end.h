#pragma once

#include <functional>

namespace Pmx {

// Every way the program ends comes here: Exit, the end of the event loop, a signal to end and
// the toolkit's fatal errors. What a BeforeEnd holds runs first (the viewer stores its
// settings); then the readings are stopped, their children killed at once, and their threads
// waited for a moment; the settings store writes its file; the files being written are let
// finish for a bounded time while no other write starts (settleFileWrites); the streams are
// flushed. Then the process ends with _exit, which destroys no static object of the program or
// its libraries: none goes while a thread still uses it, whichever threads still run.
[[noreturn]] void endProgram(int code);

// The toolkit's fatal error (Fl::fatal), such as a display that cannot be opened or is lost:
// prints the message as the toolkit does, then ends with code 1.
[[noreturn]] void endOnFatalError(const char* format, ...);

// While it lives, every end of the program runs its action first, once: however the program
// ends, the open window's settings are stored. The action must not need the display, which
// may be gone.
class BeforeEnd {
public:
    explicit BeforeEnd(std::function<void()> action);
    ~BeforeEnd();
    BeforeEnd(const BeforeEnd&) = delete;
    BeforeEnd& operator=(const BeforeEnd&) = delete;
};

// From now on a signal to end (SIGTERM and SIGHUP, from a logout or a kill, and SIGINT from
// the terminal) ends the program as Exit does, from its loop, wherever that stands. A second
// one before then ends it at once, so that a program that no longer turns its loop can still
// be ended; so does the first when it cannot reach the loop. The reading children do not
// inherit this: the signal ends them.
void endOnTerminationSignals();

} // namespace Pmx
