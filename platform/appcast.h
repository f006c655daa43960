#pragma once

#include <optional>
#include <string>

// Reading an appcast: the RSS feed through which a program's maker announces its releases,
// each item carrying the release's version (Sparkle's `version` element, or the attribute of
// its enclosure) and a link to its download page.
namespace Pmx::Platform {

struct AppcastRelease {
    std::string version;
    std::string downloadPage;  // an http or https address; "" when the item names none
};

// The release of the highest version in the feed; nothing when the text is not well-formed
// XML, not an RSS feed, or announces no version.
std::optional<AppcastRelease> newestRelease(const std::string& feed);

// Compares two version texts part by part: numbers by value (1.10 is above 1.9), letters by
// their text, a number above letters ("1.6" above "1.6b2"), and missing parts as zeros
// ("1.5" equals "1.5.0"). Negative, zero or positive as `a` is older, the same or newer.
int compareVersions(const std::string& a, const std::string& b);

} // namespace Pmx::Platform
