#include "viewer/program_end.h"

#include "platform/on_demand.h"
#include "toolkit/image_file.h"
#include "viewer/settings_store.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <iostream>
#include <unistd.h>

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

namespace Pmx {

namespace {

// A stopped reading's thread ends as soon as it has killed its child; no read keeps the
// program from ending for longer than this.
constexpr std::chrono::milliseconds kLongestWaitForReadings(500);

} // namespace

void endProgram(int code)
{
    stopEveryReading(kLongestWaitForReadings);
    // The codecs' background load cannot be stopped halfway; it takes a moment at most.
    Platform::finishLoadingInBackground();
    settingsStore.close();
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

} // namespace Pmx
