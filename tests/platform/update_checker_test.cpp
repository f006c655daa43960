// The update checker against feeds served by the test itself on 127.0.0.1.
#include "platform/update_checker.h"

#include "platform/on_demand.h"
#include "support/program_stand_in.h"
#include "support/viewer_session.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Window.H>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace Pmx;
using namespace PmxTest;

namespace {

// This is the message the update window shows while a check runs. The waits below end once the
// message is something else.
constexpr char checking[] = "Checking for updates...";

// A web server on 127.0.0.1 that answers every request with the same response, or, given
// none, holds each connection open without a word until it is stopped.
class FeedServer {
public:
    // The socket is bound to loopback port 0, so the system picks a free port, which getsockname
    // then reads back. The serving thread starts only after port_ is set, so url() is valid as
    // soon as construction ends.
    explicit FeedServer(std::string response)
        : response_(std::move(response))
        , listener_(socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // Failure at bind, listen or getsockname makes construction throw, so the thread is never
        // started.
        if (bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(listener_, 8) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("cannot listen on 127.0.0.1");
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }

    // Setting stop_ lets serve's loops notice within one 50 ms poll, so join returns quickly. The
    // held connections are closed only after the thread has ended, because serve appends to held_
    // without a lock.
    ~FeedServer()
    {
        stop_ = true;
        thread_.join();
        for (const int connection : held_)
            close(connection);
        close(listener_);
    }

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/appcast.xml"; }
    // This counts each accepted connection once its request head has arrived, or once reading
    // stopped early.
    int requests() const { return requests_; }

private:
    // Each wait lasts at most 50 ms, so the loops calling this re-check stop_ several times a
    // second.
    bool readable(int socket) const
    {
        pollfd waiting{socket, POLLIN, 0};
        return poll(&waiting, 1, 50) == 1;
    }

    void serve()
    {
        while (!stop_) {
            if (!readable(listener_))
                continue;
            const int connection = accept(listener_, nullptr, nullptr);
            if (connection < 0)
                continue;
            std::string request;
            char buffer[1024];
            // Reading stops at the blank line that ends the request head. It also stops when the
            // peer closes or recv fails (got <= 0), or when the server is stopped.
            while (!stop_ && request.find("\r\n\r\n") == std::string::npos) {
                if (!readable(connection))
                    continue;
                const ssize_t got = recv(connection, buffer, sizeof buffer, 0);
                if (got <= 0)
                    break;
                request.append(buffer, static_cast<size_t>(got));
            }
            // A request is counted even when reading ended early, so a client that hung up
            // mid-request still counts.
            ++requests_;
            // An empty response makes a silent server. The connection stays open and unanswered
            // until the destructor, so the client can only end it by timing out.
            if (response_.empty()) {
                held_.push_back(connection);
                continue;
            }
            // MSG_NOSIGNAL keeps a client that has already hung up from raising SIGPIPE, which
            // would end the test process.
            send(connection, response_.data(), response_.size(), MSG_NOSIGNAL);
            close(connection);
        }
    }

    std::string response_;
    int listener_;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> requests_{0};
    std::vector<int> held_;
    std::thread thread_;
};

std::string httpResponse(const std::string& status, const std::string& body)
{
    // Content-Length is the body's byte count. Connection: close matches the server closing every
    // connection after its one answer.
    return "HTTP/1.1 " + status + "\r\nContent-Type: application/rss+xml\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

std::string appcast(const std::string& version)
{
    // The feed has two items, an older release first and then the given version, whose number also
    // ends its download link. This makes the checker choose by version rather than by position.
    return "<?xml version=\"1.0\"?><rss version=\"2.0\" "
           "xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\"><channel>"
           "<item><sparkle:version>1.5.0</sparkle:version><link>https://www.pelmox.com/old</link></item>"
           "<item><sparkle:version>" +
           version + "</sparkle:version><link>https://www.pelmox.com/downloads/" + version +
           "</link></item></channel></rss>";
}

// Counts its calls while it keeps coming back.
void tick(void* count)
{
    // The timeout re-arms itself every 50 ms, so the count grows only while the FLTK loop keeps
    // running timeouts.
    ++*static_cast<int*>(count);
    Fl::repeat_timeout(0.05, tick, count);
}

Fl_Window* updateWindow()
{
    for (Fl_Window* window = Fl::first_window(); window; window = Fl::next_window(window))
        if (window->label() && std::string(window->label()) == "Software Update")
            return window;
    return nullptr;
}

std::string message()
{
    Fl_Window* window = updateWindow();
    if (!window)
        return "";
    // The message is taken to be the label of the window's first child, and only if that child is
    // a box. Otherwise it reads as empty.
    const auto* box = dynamic_cast<Fl_Box*>(window->child(0));
    return box && box->label() ? box->label() : "";
}

Fl_Button* button(const std::string& label)
{
    Fl_Window* window = updateWindow();
    for (int i = 0; window && i < window->children(); ++i)
        if (window->child(i)->label() && label == window->child(i)->label())
            return static_cast<Fl_Button*>(window->child(i));
    return nullptr;
}

void setUpChecker(const std::string& url)
{
    // The feed address and the program's details are set before win_sparkle_init, the order every
    // test here uses.
    win_sparkle_set_appcast_url(url.c_str());
    win_sparkle_set_app_details(L"PELMOX", L"Pelmox Photo Viewer", L"1.5.2");
    win_sparkle_init();
}

// Starts a check and waits for its answer; the answer's text.
std::string answerOfCheck(const std::string& url)
{
    setUpChecker(url);
    win_sparkle_check_update_with_ui();
    // The event loop is pumped for up to 90 s until the checking text is replaced. The answer is
    // whatever the window shows at that point.
    EXPECT_TRUE(pumpUntil([] { return message() != checking; }, 90.0));
    return message();
}

class UpdateChecker : public testing::Test {
protected:
    // Cleanup after every test keeps one test's window or running check from reaching the next.
    void TearDown() override { win_sparkle_cleanup(); }
};

} // namespace

TEST_F(UpdateChecker, ANewerVersionOffersItsDownloadPage)
{
    const FeedServer server(httpResponse("200 OK", appcast("1.6.0")));
    // The module is unloaded before the check and loaded after it, so starting the check is what
    // brought the network library in.
    EXPECT_FALSE(Platform::onDemandModuleLoaded()) << "the program starts without the network library";
    const std::string answer = answerOfCheck(server.url());
    EXPECT_TRUE(Platform::onDemandModuleLoaded());
    EXPECT_NE(answer.find("A new version of Pelmox Photo Viewer is available!"), std::string::npos) << answer;
    EXPECT_NE(answer.find("Pelmox Photo Viewer 1.6.0 is available; you have 1.5.2."), std::string::npos) << answer;
    ASSERT_NE(button("Download..."), nullptr);
    EXPECT_TRUE(button("Download...")->visible());

    // The page opens in the browser the desktop names; here a stand-in records it.
    const ProgramStandIn browser("xdg-open");
    button("Download...")->do_callback();
    EXPECT_TRUE(pumpUntil([&] { return browser.calls() == "https://www.pelmox.com/downloads/1.6.0\n"; }));
    EXPECT_FALSE(updateWindow()) << "the window closes";
}

TEST_F(UpdateChecker, ADownloadPageNoProgramCanOpenIsNamedInTheWindow)
{
    const FeedServer server(httpResponse("200 OK", appcast("1.6.0")));
    answerOfCheck(server.url());
    ASSERT_NE(button("Download..."), nullptr);
    // ShellAnswers(false) makes the attempt to open the page fail, and it records the command that
    // was asked for.
    const ShellAnswers shell(false);
    button("Download...")->do_callback();
    EXPECT_EQ(shell.asked(), "open https://www.pelmox.com/downloads/1.6.0\n");
    ASSERT_TRUE(updateWindow()) << "the window stays to say why";
    EXPECT_EQ(message(), "Couldn't open the download page: no program to open it with\n\n"
                         "The page's address: https://www.pelmox.com/downloads/1.6.0");
}

TEST_F(UpdateChecker, AnswersEachFeedWithWhatItFound)
{
    // An equal or older version both count as up to date, and a truncated feed and a 404 each give
    // their own reason. Every case must make exactly one request and keep the Download button
    // hidden.
    const struct {
        const char* name;
        std::string response;
        const char* answer;
    } cases[] = {
        {"same version", httpResponse("200 OK", appcast("1.5.2")),
         "You're up to date!\n\nPelmox Photo Viewer 1.5.2 is the newest version available."},
        {"older version", httpResponse("200 OK", appcast("1.5.1")),
         "You're up to date!\n\nPelmox Photo Viewer 1.5.2 is the newest version available."},
        {"malformed feed", httpResponse("200 OK", "<rss><channel><item><sparkle:version>2.0"),
         "The update information could not be read.\n\nThe update feed holds no release information."},
        {"missing feed", httpResponse("404 Not Found", "<html>gone</html>"),
         "The update information could not be read.\n\nThe update server answered with status 404."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FeedServer server(c.response);
        EXPECT_EQ(answerOfCheck(server.url()), c.answer);
        EXPECT_EQ(server.requests(), 1);
        ASSERT_NE(button("Download..."), nullptr);
        EXPECT_FALSE(button("Download...")->visible());
        // Closing the window lets the next case's check open a window of its own.
        button("Close")->do_callback();
    }
}

TEST_F(UpdateChecker, AFeedThatCannotBeReachedIsReported)
{
    int port = 0;
    {
        // The server lives only inside this block, so its port was free a moment ago and now has
        // no listener, and connecting to it is refused.
        const FeedServer closed(httpResponse("200 OK", ""));
        // substr(17) skips the 17 characters before the port, and stoi stops at the following
        // slash. For example, "41523/appcast.xml" gives 41523.
        port = std::stoi(closed.url().substr(17));
    }
    const std::string answer = answerOfCheck("http://127.0.0.1:" + std::to_string(port) + "/appcast.xml");
    // rfind with position 0 only matches at the start, so this is a prefix test. The detail in the
    // parentheses is not checked.
    EXPECT_EQ(answer.rfind("The update information could not be read.\n\nThe update server could not be reached (", 0),
              0u)
        << answer;
    // A file: address must end in the same read failure instead of being opened.
    EXPECT_EQ(answerOfCheck("file:///etc/hostname").rfind("The update information could not be read.", 0), 0u)
        << "only web addresses are fetched";
}

TEST_F(UpdateChecker, AFeedThatNeverAnswersGivesUpWhileTheLoopGoesOn)
{
    const FeedServer silent("");
    setUpChecker(silent.url());
    const auto started = std::chrono::steady_clock::now();
    win_sparkle_check_update_with_ui();
    int ticks = 0;
    Fl::add_timeout(0.05, tick, &ticks);
    // Once the request has arrived, the window must still show the checking text while the server
    // stays silent.
    EXPECT_TRUE(pumpUntil([&] { return silent.requests() == 1; }));
    EXPECT_EQ(message(), checking);
    EXPECT_TRUE(pumpUntil([] { return message() != checking; }, 90.0));
    Fl::remove_timeout(tick, &ticks);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(message(), "The update information could not be read.\n\nThe update server did not answer in time.");
    // At least 9 s shows the check waited for its own time limit rather than failing at once.
    EXPECT_GE(seconds, 9.0);
    // Twenty ticks at 50 ms need about a second of timers, so the event loop kept running
    // throughout the wait.
    EXPECT_GE(ticks, 20) << "the user-interface thread went on while the check waited";
}

TEST_F(UpdateChecker, CleanupEndsARunningCheckAndCanBeCalledAgain)
{
    const FeedServer silent("");
    setUpChecker(silent.url());
    win_sparkle_check_update_with_ui();
    ASSERT_TRUE(pumpUntil([&] { return silent.requests() == 1; }));
    // A second check while one is running must not send another request.
    win_sparkle_check_update_with_ui();
    EXPECT_EQ(silent.requests(), 1) << "a second check while one runs only shows its window";
    const auto started = std::chrono::steady_clock::now();
    win_sparkle_cleanup();
    // Cleanup must take under 5 s even though the silent server never answers, so it does not wait
    // for the check's time limit.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_FALSE(updateWindow());
    EXPECT_FALSE(Platform::updateCheckerSettings().initialised);
    // A second cleanup with nothing set up must be harmless.
    win_sparkle_cleanup();

    // Closing the window gives a running check up; a new one starts afresh.
    setUpChecker(silent.url());
    win_sparkle_check_update_with_ui();
    // The count reaching 2 on the same server shows the check after re-initialising opened a new
    // connection.
    ASSERT_TRUE(pumpUntil([&] { return silent.requests() == 2; }));
    button("Close")->do_callback();
    EXPECT_FALSE(updateWindow());
    const FeedServer current(httpResponse("200 OK", appcast("1.5.2")));
    // After the first check was abandoned by closing its window, a check against a live server
    // answers normally.
    EXPECT_EQ(answerOfCheck(current.url()).rfind("You're up to date!", 0), 0u);
}

TEST_F(UpdateChecker, WithoutTheNetworkModuleTheDownloadCannotBePrepared)
{
    const TempDir nowhere;
    // Pointing the loader at a missing file makes the module unavailable. The checker then sends
    // no request at all and reports that the download could not be prepared.
    Platform::useOnDemandModuleAt(nowhere.file("pmx_on_demand.so"));
    const FeedServer server(httpResponse("200 OK", appcast("1.6.0")));
    EXPECT_EQ(answerOfCheck(server.url()),
              "The update information could not be read.\n\nThe download could not be prepared.");
    EXPECT_EQ(server.requests(), 0);
}

TEST_F(UpdateChecker, WithoutAFeedAddressItSaysSo)
{
    EXPECT_EQ(answerOfCheck(""), "The update information could not be read.\n\nNo update feed is set.");
}
