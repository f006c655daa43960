#include "platform/update_checker.h"

#include "platform/appcast.h"
#include "platform/on_demand.h"
#include "platform/shell.h"
#include "platform/strings.h"
#include "platform/window_look.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace Pmx {

namespace {

// A server that sends nothing for this long is taken as silent; the whole download may
// take at most the last. The feed is a few kilobytes: anything far larger is no feed.
constexpr long connectSeconds = 10;
constexpr long silentSeconds = 10;
constexpr long longestSeconds = 60;
constexpr size_t largestFeed = 1 << 20;
constexpr double pollSeconds = 0.1;
// How long closing the program waits for a cancelled download to end before leaving it.
constexpr auto cleanupWait = std::chrono::seconds(3);

// What one check found.
struct Answer {
    enum class Kind { upToDate, newer, failed };
    Kind kind = Kind::failed;
    std::string version;  // the newest version the feed announces
    std::string page;     // its download page
    std::string reason;   // why the feed could not be read
};

// One check, shared by the user-interface thread and the worker that downloads the feed.
struct CheckState {
    std::atomic<bool> cancelled{false};
    std::atomic<bool> finished{false};
    Answer answer;  // written by the worker before `finished`, read after it
};

Answer failure(const std::string& reason)
{
    Answer answer;
    answer.reason = reason;
    return answer;
}

// Downloads the feed and compares its newest version with ours. Runs on the worker thread.
Answer checkFeed(const std::string& url, const std::string& userAgent, const std::string& ourVersion,
                 const std::atomic<bool>& cancelled)
{
    Platform::DownloadRequest request;
    request.url = url;
    request.userAgent = userAgent;
    request.connectSeconds = connectSeconds;
    request.silentSeconds = silentSeconds;
    request.longestSeconds = longestSeconds;
    request.largestBody = largestFeed;
    request.keepGoing = [&cancelled] { return !cancelled; };
    const Platform::DownloadResult download = Platform::download(request);

    using Outcome = Platform::DownloadResult::Outcome;
    if (cancelled)
        return failure("The check was cancelled.");
    switch (download.outcome) {
    case Outcome::NotPrepared: return failure("The download could not be prepared.");
    case Outcome::TooLarge: return failure("The update feed is far larger than a feed can be.");
    case Outcome::TimedOut: return failure("The update server did not answer in time.");
    case Outcome::Failed: return failure("The update server could not be reached (" + download.error + ").");
    case Outcome::Finished: break;
    }
    if (download.status >= 400)
        return failure("The update server answered with status " + std::to_string(download.status) + ".");
    const std::optional<Platform::AppcastRelease> newest = Platform::newestRelease(download.body);
    if (!newest)
        return failure("The update feed holds no release information.");
    Answer answer;
    answer.kind = Platform::compareVersions(newest->version, ourVersion) > 0 ? Answer::Kind::newer
                                                                             : Answer::Kind::upToDate;
    answer.version = newest->version;
    answer.page = newest->downloadPage;
    return answer;
}

void runCheck(const std::shared_ptr<CheckState>& state, const std::string& url, const std::string& userAgent,
              const std::string& ourVersion)
{
    try {
        state->answer = checkFeed(url, userAgent, ourVersion, state->cancelled);
    } catch (...) {
        state->answer = failure("The check failed.");
    }
    state->finished = true;
}

// The checker's window: what it is doing or what it found, a button to the new version's
// download page when there is one, and "Close".
class UpdateWindow : public Fl_Double_Window {
public:
    UpdateWindow()
        : Fl_Double_Window(440, 150, "Software Update")
    {
        message_ = new Fl_Box(15, 15, 410, 85);
        message_->align(FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);
        message_->labelsize(13);
        download_ = new Fl_Button(220, 110, 110, 25, "Download...");
        download_->callback(openPage, this);
        close_ = new Fl_Button(335, 110, 90, 25, "Close");
        close_->callback(closeWindow, this);
        callback(closeWindow, this);
        end();
        Platform::applyThemeLook(*this);
    }

    void showChecking()
    {
        setText("Checking for updates...");
        download_->hide();
        show();
    }

    void showAnswer(const Answer& answer, const std::string& appName, const std::string& ourVersion)
    {
        page_ = answer.page;
        switch (answer.kind) {
        case Answer::Kind::upToDate:
            setText("You're up to date!\n\n" + appName + " " + ourVersion + " is the newest version available.");
            break;
        case Answer::Kind::newer:
            // The feed's texts are cut to lengths no real version or reason reaches.
            setText("A new version of " + appName + " is available!\n\n" + appName + " " +
                    Platform::labelText(answer.version, 40) + " is available; you have " + ourVersion + "." +
                    (page_.empty() ? " Please visit the maker's web site to download it." : ""));
            break;
        case Answer::Kind::failed:
            setText("The update information could not be read.\n\n" + Platform::labelText(answer.reason, 1000));
            break;
        }
        if (answer.kind == Answer::Kind::newer && !page_.empty())
            download_->show();
        else
            download_->hide();
        show();
    }

    // Called when the window is closed: the check that runs is given up.
    std::function<void()> onClose;

private:
    void setText(const std::string& text)
    {
        text_ = text;
        message_->label(text_.c_str());
        redraw();
    }

    // The window closes once the page is open, and says so when no program could be started
    // for it. No exception may leave a callback into the toolkit's loop.
    static void openPage(Fl_Widget*, void* window)
    {
        auto* self = static_cast<UpdateWindow*>(window);
        try {
            if (Platform::openWebAddress(self->page_)) {
                self->hide();
                return;
            }
            self->setText(Platform::noProgramText("the download page") + "\n\nThe page's address: " +
                          Platform::labelText(self->page_, 1000));
        } catch (...) {
            self->hide();
        }
    }

    static void closeWindow(Fl_Widget*, void* window)
    {
        auto* self = static_cast<UpdateWindow*>(window);
        try {
            if (self->onClose)
                self->onClose();
        } catch (...) {
        }
        self->hide();
    }

    Fl_Box* message_;
    Fl_Button* download_;
    Fl_Button* close_;
    std::string text_;
    std::string page_;
};

// The one checker of the process. Its window and its timer live on the user-interface
// thread; only the download runs on the worker.
class UpdateChecker {
public:
    ~UpdateChecker() { cleanup(); }

    Platform::UpdateCheckerSettings settings;

    void check()
    {
        if (!window_) {
            window_ = std::make_unique<UpdateWindow>();
            window_->onClose = [this] { abandon(); };
        }
        if (running_) {
            window_->show();
            return;
        }
        window_->showChecking();
        if (settings.appcastUrl.empty()) {
            showAnswer(failure("No update feed is set."));
            return;
        }
        running_ = std::make_shared<CheckState>();
        worker_ = std::thread(runCheck, running_, settings.appcastUrl, appName() + "/" + ourVersion(),
                              ourVersion());
        Fl::add_timeout(pollSeconds, poll, this);
    }

    // Stops a running check, waiting a little for its worker; closes the window.
    void cleanup()
    {
        if (running_) {
            running_->cancelled = true;
            const auto deadline = std::chrono::steady_clock::now() + cleanupWait;
            while (!running_->finished && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        release(running_ && running_->finished);
        if (window_)
            window_->hide();
    }

private:
    std::string appName() const { return Platform::wideToUtf8(settings.appName); }
    std::string ourVersion() const { return Platform::wideToUtf8(settings.appVersion); }

    void showAnswer(const Answer& answer)
    {
        window_->showAnswer(answer, Platform::labelText(appName()), Platform::labelText(ourVersion()));
    }

    // The worker joined when it has ended, else left to end by itself: it owns its share of
    // the check and touches nothing else.
    void release(bool finished)
    {
        Fl::remove_timeout(poll, this);
        if (worker_.joinable()) {
            if (finished)
                worker_.join();
            else
                worker_.detach();
        }
        running_.reset();
    }

    // The window's close button: the answer is no longer wanted.
    void abandon()
    {
        if (running_)
            running_->cancelled = true;
        release(running_ && running_->finished);
    }

    static void poll(void* checker)
    {
        auto* self = static_cast<UpdateChecker*>(checker);
        if (!self->running_)
            return;
        if (!self->running_->finished) {
            Fl::repeat_timeout(pollSeconds, poll, checker);
            return;
        }
        try {
            const Answer answer = self->running_->answer;
            self->release(true);
            self->showAnswer(answer);
        } catch (...) {
            // Out of the toolkit's loop no exception may go; the answer is lost, not the program.
        }
    }

    std::shared_ptr<CheckState> running_;
    std::thread worker_;
    std::unique_ptr<UpdateWindow> window_;
};

UpdateChecker& checker()
{
    static UpdateChecker instance;
    return instance;
}

} // namespace

void win_sparkle_set_appcast_url(const char* url)
{
    checker().settings.appcastUrl = url ? url : "";
}

void win_sparkle_set_app_details(const wchar_t* companyName, const wchar_t* appName, const wchar_t* appVersion)
{
    Platform::UpdateCheckerSettings& settings = checker().settings;
    settings.companyName = companyName ? companyName : L"";
    settings.appName = appName ? appName : L"";
    settings.appVersion = appVersion ? appVersion : L"";
}

void win_sparkle_init()
{
    checker().settings.initialised = true;
}

void win_sparkle_check_update_with_ui()
{
    checker().check();
}

void win_sparkle_cleanup()
{
    checker().cleanup();
    checker().settings.initialised = false;
}

namespace Platform {

const UpdateCheckerSettings& updateCheckerSettings()
{
    return checker().settings;
}

} // namespace Platform
} // namespace Pmx
