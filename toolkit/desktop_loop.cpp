#include "toolkit/desktop_loop.h"

#include "toolkit/notifier.h"

#include <dlfcn.h>

namespace Pmx {

namespace {

// The few GLib calls needed, in GLib's own terms (gboolean is an int, GIOCondition an enum),
// taken from the GLib the desktop's chooser loaded: the program itself does not load it.
using FdSourceFunction = int (*)(int fd, int condition, void* data);
using FdAdd = unsigned (*)(int fd, int condition, FdSourceFunction function, void* data);
using SourceRemove = int (*)(unsigned tag);
constexpr int ioIn = 1;

struct GLibCalls {
    FdAdd fdAdd = nullptr;
    SourceRemove sourceRemove = nullptr;
};

GLibCalls loadedGLib()
{
    void* const glib = dlopen("libglib-2.0.so.0", RTLD_LAZY | RTLD_NOLOAD);
    if (!glib)
        return {};
    GLibCalls calls;
    calls.fdAdd = reinterpret_cast<FdAdd>(dlsym(glib, "g_unix_fd_add"));
    calls.sourceRemove = reinterpret_cast<SourceRemove>(dlsym(glib, "g_source_remove"));
    // The library stays loaded: the desktop's chooser holds it too.
    dlclose(glib);
    return calls.fdAdd && calls.sourceRemove ? calls : GLibCalls{};
}

int serveNotifier(int, int, void* notifier)
{
    static_cast<Xom_Notifier*>(notifier)->serve();
    return 1;
}

} // namespace

DesktopLoopWatch::DesktopLoopWatch()
{
    const GLibCalls glib = loadedGLib();
    if (!glib.fdAdd)
        return;
    for (Xom_Notifier* notifier : Xom_Notifier::reachingEveryLoop()) {
        if (notifier->descriptor() >= 0)
            sources_.push_back(glib.fdAdd(notifier->descriptor(), ioIn, serveNotifier, notifier));
    }
}

DesktopLoopWatch::~DesktopLoopWatch()
{
    if (sources_.empty())
        return;
    const GLibCalls glib = loadedGLib();
    for (const unsigned source : sources_)
        glib.sourceRemove(source);
}

} // namespace Pmx
