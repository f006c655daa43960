#include "platform/update_checker.h"

namespace Pmx {

namespace {

Platform::UpdateCheckerSettings& settings()
{
    static Platform::UpdateCheckerSettings checker;
    return checker;
}

} // namespace

void win_sparkle_set_appcast_url(const char* url)
{
    settings().appcastUrl = url ? url : "";
}

void win_sparkle_set_app_details(const wchar_t* companyName, const wchar_t* appName, const wchar_t* appVersion)
{
    settings().companyName = companyName ? companyName : L"";
    settings().appName = appName ? appName : L"";
    settings().appVersion = appVersion ? appVersion : L"";
}

void win_sparkle_init()
{
    settings().initialised = true;
}

void win_sparkle_check_update_with_ui() {}

void win_sparkle_cleanup()
{
    settings().initialised = false;
}

namespace Platform {

const UpdateCheckerSettings& updateCheckerSettings()
{
    return settings();
}

} // namespace Platform
} // namespace Pmx
