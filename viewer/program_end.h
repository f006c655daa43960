#pragma once

namespace Pmx {

// Every way the program ends comes here: Exit, the end of the event loop, and the toolkit's
// fatal errors. The readings are stopped, their children killed at once, and their threads
// waited for a moment; the settings store writes its file and the streams are flushed. Then the
// process ends with _exit, which destroys no static object of the program or its libraries:
// none goes while a thread still uses it, whichever threads still run.
[[noreturn]] void endProgram(int code);

// The toolkit's fatal error (Fl::fatal), such as a display that cannot be opened or is lost:
// prints the message as the toolkit does, then ends with code 1.
[[noreturn]] void endOnFatalError(const char* format, ...);

} // namespace Pmx
