/*
 * Checks how newestRelease reads an RSS appcast and how compareVersions orders version strings.
 * Among a feed's items, the highest version wins, whether it is written as a sparkle:version
 * element or as an enclosure attribute. The download page comes only from an http or https
 * address. Any text that announces no version gives nothing. Versions compare part by part,
 * numbers as numbers and words below a plain release.
 */
#include "platform/appcast.h"

#include <gtest/gtest.h>

#include <string>

using namespace Pmx::Platform;

namespace {

// Wraps item markup in an RSS 2.0 document with the sparkle prefix declared and a channel title,
// so each case only writes its items.
std::string feed(const std::string& items)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<rss version=\"2.0\" xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\">"
           "<channel><title>Pelmox Photo Viewer</title>" +
           items + "</channel></rss>";
}

} // namespace

TEST(Appcast, TheNewestReleaseWinsWhereverItsVersionIsWritten)
{
    // The items are out of order, and 1.10.0 must beat both 1.9 and 1.5.2, which only holds when
    // parts compare as numbers. The winner's link, given with spaces around it, comes back trimmed
    // and is taken over its enclosure url.
    const std::string text = feed(
        "<item><title>Old</title><sparkle:version>1.5.2</sparkle:version>"
        "<link>https://www.pelmox.com/old</link></item>"
        "<item><title>New</title><link> https://www.pelmox.com/downloads/1.10 </link>"
        "<enclosure url=\"https://www.pelmox.com/setup-1.10.exe\" sparkle:version=\"1.10.0\" length=\"1\"/></item>"
        "<item><title>Between</title><sparkle:version>1.9</sparkle:version></item>");
    const auto newest = newestRelease(text);
    ASSERT_TRUE(newest);
    EXPECT_EQ(newest->version, "1.10.0");
    EXPECT_EQ(newest->downloadPage, "https://www.pelmox.com/downloads/1.10");
}

TEST(Appcast, TheDownloadPageIsAWebAddressOrNothing)
{
    // Each case is one item and the downloadPage it must give. An http enclosure alone is used, a
    // link with another scheme falls back to an https enclosure, and when neither address is http
    // or https the page is empty, not the rejected text.
    const struct {
        const char* item;
        const char* page;
    } cases[] = {
        {"<sparkle:version>2.0</sparkle:version><enclosure url=\"http://pelmox.com/setup.exe\"/>",
         "http://pelmox.com/setup.exe"},
        {"<sparkle:version>2.0</sparkle:version><link>javascript:alert(1)</link>"
         "<enclosure url=\"file:///etc/passwd\"/>",
         ""},
        {"<sparkle:version>2.0</sparkle:version><link>ftp://pelmox.com/</link>"
         "<enclosure url=\"https://pelmox.com/setup.exe\"/>",
         "https://pelmox.com/setup.exe"},
    };
    for (const auto& c : cases) {
        const auto newest = newestRelease(feed(std::string("<item>") + c.item + "</item>"));
        ASSERT_TRUE(newest) << c.item;
        EXPECT_EQ(newest->downloadPage, c.page) << c.item;
    }
}

TEST(Appcast, TextsThatAnnounceNoVersionGiveNothing)
{
    // Each entity is ten copies of the one before, so &h; would expand to 10^8 characters; the
    // text must be refused rather than expanded.
    const std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY a \"aaaaaaaaaa\">"
                               "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
                               "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\"><!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">"
                               "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\"><!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">"
                               "<!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\">]>"
                               "<rss><channel><item><title>&h;</title></item></channel></rss>";
    // Empty text, non-XML, HTML, an Atom feed, an RSS document cut off before its closing tags, an
    // item without a version, and a version element without the sparkle prefix all count as
    // announcing no version.
    const char* const texts[] = {
        "",
        "not xml at all",
        "<html><body>Service unavailable</body></html>",
        "<feed xmlns=\"http://www.w3.org/2005/Atom\"><entry><version>9.0</version></entry></feed>",
        "<rss><channel><item><sparkle:version>2.0</sparkle:version>",
        "<rss><channel><item><title>no version</title></item></channel></rss>",
        "<rss><channel><item><version>2.0</version></item></channel></rss>",
    };
    for (const char* text : texts)
        EXPECT_FALSE(newestRelease(text)) << text;
    EXPECT_FALSE(newestRelease(laughs)) << "entities that expand beyond reason are refused";
}

TEST(Versions, CompareByTheirPartsAsNumbersAndWords)
{
    // order is the expected sign of compareVersions(a, b). Missing trailing parts count as zero
    // ("1.5" equals "1.5.0"), and leading zeros are ignored. A word after a number ranks below the
    // bare release ("1.6b2" below "1.6"), and "rc" ranks above "beta". Twenty-digit parts, too
    // large for a 64-bit integer, still compare. The empty string ranks below any version.
    const struct {
        const char* a;
        const char* b;
        int order;
    } cases[] = {
        {"1.5.2", "1.5.2", 0},     {"1.5.3", "1.5.2", 1},    {"1.6", "1.5.2", 1},      {"1.5.10", "1.5.9", 1},
        {"2", "1.99.99", 1},       {"1.5", "1.5.0", 0},      {"1.5.0.1", "1.5", 1},    {"1.6b2", "1.6", -1},
        {"1.6rc1", "1.6beta3", 1}, {"1.6.1", "1.6b", 1},     {"01.05.02", "1.5.2", 0},
        {"1.5.2-1", "1.5.2", 1},   {"99999999999999999999", "99999999999999999998", 1}, {"", "1.5.2", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compareVersions(c.a, c.b), c.order) << c.a << " against " << c.b;
        // Swapping the arguments must negate the result, so each case also checks that the order
        // is antisymmetric.
        EXPECT_EQ(compareVersions(c.b, c.a), -c.order) << c.b << " against " << c.a;
    }
}
