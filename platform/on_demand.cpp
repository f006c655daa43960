#include "platform/on_demand.h"

#include "platform/on_demand_module/on_demand_table.h"

#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <iostream>
#include <mutex>
#include <system_error>
#include <thread>

namespace Pmx::Platform {

namespace {

std::string programFolder()
{
    std::string path(PATH_MAX, '\0');
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
    if (length <= 0)
        return {};
    path.resize(static_cast<size_t>(length));
    return path.substr(0, path.find_last_of('/'));
}

// Beside the program, where it is installed; else where the build made it, for programs that
// run from elsewhere in the build (the tests).
std::vector<std::string> modulePlaces()
{
    return {programFolder() + "/" PMX_ON_DEMAND_MODULE_NAME, PMX_ON_DEMAND_MODULE};
}

// The table of the first place that holds a module of this build. A module once loaded stays:
// its code and what it made may be in use until the very end.
const OnDemandTable* openModule(const std::vector<std::string>& places)
{
    std::string why;
    for (const std::string& place : places) {
        void* const handle = dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            why = dlerror();
            continue;
        }
        const auto entry = reinterpret_cast<OnDemandEntry>(dlsym(handle, kOnDemandEntryName));
        const OnDemandTable* const table = entry ? entry() : nullptr;
        if (table && table->version == kOnDemandTableVersion && table->size == sizeof(OnDemandTable))
            return table;
        why = place + " is not a module of this build";
        dlclose(handle);
    }
    std::cerr << "The codecs, video and download module could not be loaded: " << why << "\n";
    return nullptr;
}

// Loads the module once for the whole process. A fork waits for a load under way: a copy made
// meanwhile (the process that makes the reading children is made again when it has died) would
// hold the loader's lock for a thread it does not have.
class ModuleLoader {
public:
    ModuleLoader() { pthread_atfork(lockForFork, unlockAfterFork, unlockAfterFork); }

    // Null when the module cannot be loaded.
    const OnDemandTable* table()
    {
        if (const OnDemandTable* const loaded = table_.load(std::memory_order_acquire))
            return loaded;
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!tried_) {
            tried_ = true;
            table_.store(openModule(places_), std::memory_order_release);
        }
        return table_.load(std::memory_order_relaxed);
    }

    bool loaded() const { return table_.load(std::memory_order_acquire) != nullptr; }

    void lookOnlyAt(const std::string& path)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        places_ = {path};
    }

private:
    static void lockForFork();
    static void unlockAfterFork();

    std::mutex mutex_;
    bool tried_ = false;
    std::vector<std::string> places_ = modulePlaces();
    std::atomic<const OnDemandTable*> table_{nullptr};
};

ModuleLoader& loader()
{
    // Calls may come until the very end, so the loader is never destroyed.
    static ModuleLoader* const instance = new ModuleLoader;
    return *instance;
}

void ModuleLoader::lockForFork()
{
    loader().mutex_.lock();
}

void ModuleLoader::unlockAfterFork()
{
    loader().mutex_.unlock();
}

// The thread of the background load. It must end before the program's static objects go:
// the libraries it loads register theirs meanwhile, and the end would destroy them while their
// set-up still runs.
class BackgroundLoad {
public:
    ~BackgroundLoad() { finish(); }

    void start()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (started_)
            return;
        started_ = true;
        try {
            thread_ = std::thread([] { loader().table(); });
        } catch (const std::system_error&) {
            // No thread to spare: the first call that needs the module loads it.
        }
    }

    void finish()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (thread_.joinable())
            thread_.join();
    }

private:
    std::mutex mutex_;
    bool started_ = false;
    std::thread thread_;
};

BackgroundLoad& backgroundLoad()
{
    static BackgroundLoad load;
    return load;
}

} // namespace

bool loadOnDemandModule()
{
    return loader().table() != nullptr;
}

void loadOnDemandModuleInBackground()
{
    backgroundLoad().start();
}

void finishLoadingInBackground()
{
    backgroundLoad().finish();
}

bool onDemandModuleLoaded()
{
    return loader().loaded();
}

void useOnDemandModuleAt(const std::string& path)
{
    loader().lookOnlyAt(path);
}

cv::Mat imread(const std::string& path, int flags)
{
    const OnDemandTable* const module = loader().table();
    return module ? module->imread(path, flags) : cv::Mat();
}

bool imwrite(const std::string& path, const cv::Mat& image, const std::vector<int>& params)
{
    const OnDemandTable* const module = loader().table();
    return module && module->imwrite(path, image, params);
}

bool haveImageWriter(const std::string& fileName)
{
    const OnDemandTable* const module = loader().table();
    return module && module->haveImageWriter(fileName);
}

VideoWriter::VideoWriter() = default;

VideoWriter::~VideoWriter() = default;

bool VideoWriter::open(const std::string& fileName, int apiPreference, int fourcc, double fps,
                       const cv::Size& frameSize, bool isColor)
{
    if (!writer_) {
        const OnDemandTable* const module = loader().table();
        if (!module)
            return false;
        writer_ = module->makeVideoWriter();
    }
    return writer_->open(fileName, apiPreference, fourcc, fps, frameSize, isColor);
}

bool VideoWriter::isOpened() const
{
    return writer_ && writer_->isOpened();
}

void VideoWriter::write(const cv::Mat& frame)
{
    if (writer_)
        writer_->write(frame);
}

void VideoWriter::release()
{
    if (writer_)
        writer_->release();
}

int VideoWriter::fourcc(char c1, char c2, char c3, char c4)
{
    const auto byte = [](char c, int shift) { return uint32_t{static_cast<unsigned char>(c)} << shift; };
    return static_cast<int>(byte(c1, 0) | byte(c2, 8) | byte(c3, 16) | byte(c4, 24));
}

DownloadResult download(const DownloadRequest& request)
{
    const OnDemandTable* const module = loader().table();
    return module ? module->download(request) : DownloadResult();
}

} // namespace Pmx::Platform
