/*
 * Runs one http or https transfer with libcurl and turns how it ended into a DownloadResult.
 * downloadWithCurl sets up a handle whose write callback, collect, appends the body to a Transfer,
 * and whose progress callback, keepGoing, asks the request's own keepGoing. Both callbacks reach
 * that Transfer through their data pointers, and the Transfer points back at the request. Once
 * curl_easy_perform returns, a body cut off for size wins over the library's code, then a
 * time-out, then any other error.
 */
#include "platform/on_demand_module/download.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace Pmx::Platform {

namespace {

// The state both callbacks share for one transfer; it lives on downloadWithCurl's stack, so it is
// valid only while curl_easy_perform runs.
struct Transfer {
    const DownloadRequest* request;
    std::string body;
    bool tooLarge = false;
};

// Example: with largestBody 1000 and 900 bytes held, a 200-byte chunk makes 1100, so tooLarge is
// set and returning 0 makes libcurl stop with a write error. With largestBody 0, any non-empty
// chunk ends the transfer.
size_t collect(char* data, size_t size, size_t count, void* target)
{
    auto& transfer = *static_cast<Transfer*>(target);
    const size_t bytes = size * count;
    if (transfer.body.size() + bytes > transfer.request->largestBody) {
        transfer.tooLarge = true;
        return 0; // ends the transfer
    }
    transfer.body.append(data, bytes);
    return bytes;
}

// Called by the library at least once a second, also while nothing arrives.
int keepGoing(void* target, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const std::function<bool()>& keepGoing = static_cast<Transfer*>(target)->request->keepGoing;
    // An empty function never stops the transfer. A non-zero return makes libcurl abort, which
    // downloadWithCurl reports as Failed with the library's text.
    return keepGoing && !keepGoing() ? 1 : 0;
}

} // namespace

DownloadResult downloadWithCurl(const DownloadRequest& request)
{
    // The library's global set-up is not thread-safe: done once, before the module's first
    // transfer, and nothing else in the program uses the library.
    static std::once_flag curlReady;
    std::call_once(curlReady, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    DownloadResult result;
    const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl)
        return result;
    Transfer transfer;
    transfer.request = &request;
    CURL* const handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_USERAGENT, request.userAgent.c_str());
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, request.connectSeconds);
    // At under one byte a second for silentSeconds, libcurl gives CURLE_OPERATION_TIMEDOUT, so a
    // silent server ends as TimedOut. A zero in the request leaves libcurl's own default for that
    // setting.
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, request.silentSeconds);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, request.longestSeconds);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    // libcurl calls the progress function only while NOPROGRESS is off.
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, keepGoing);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
    const CURLcode code = curl_easy_perform(handle);

    // Checked first, because collect's stop reaches here as a write error and would otherwise be
    // reported as Failed.
    if (transfer.tooLarge) {
        result.outcome = DownloadResult::Outcome::TooLarge;
    } else if (code == CURLE_OPERATION_TIMEDOUT) {
        result.outcome = DownloadResult::Outcome::TimedOut;
    } else if (code != CURLE_OK) {
        result.outcome = DownloadResult::Outcome::Failed;
        result.error = curl_easy_strerror(code);
    } else {
        result.outcome = DownloadResult::Outcome::Finished;
        // Finished means only that the server answered: a status such as 404 still lands here with
        // its body.
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &result.status);
        result.body = std::move(transfer.body);
    }
    return result;
}

} // namespace Pmx::Platform
