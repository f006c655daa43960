#pragma once

#include <string>

// The program's update checker, called the way desktop programs call their update library:
// set the feed address and the program's details, start it once, check on demand, and
// clean up when the program closes.
namespace Pmx {

// The address of the appcast feed: an RSS feed whose items carry a version and a link.
void win_sparkle_set_appcast_url(const char* url);
void win_sparkle_set_app_details(const wchar_t* companyName, const wchar_t* appName, const wchar_t* appVersion);
// Ready to check; it never checks by itself.
void win_sparkle_init();
// Downloads the feed on a worker thread and tells the user in a window of its own what it
// found: up to date, a newer version with a button to its download page, or why the feed
// could not be read. Returns at once; the window shows the answer when it arrives.
void win_sparkle_check_update_with_ui();
// Ends any check still running and closes its window; safe to call more than once.
void win_sparkle_cleanup();

namespace Platform {

// What the checker was set up with, for the checker's own use and for tests.
struct UpdateCheckerSettings {
    std::string appcastUrl;
    std::wstring companyName;
    std::wstring appName;
    std::wstring appVersion;
    bool initialised = false;
};

const UpdateCheckerSettings& updateCheckerSettings();

} // namespace Platform
} // namespace Pmx
