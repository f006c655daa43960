/*
 * Reads an appcast with a namespace-aware Expat parser and picks its newest release. FeedReader
 * keeps the parse state: element depth, whether the root is rss, the text since the last tag, and
 * the item being built, with its version and link. On each item's end, finishItem fills in what
 * the item lacks from its enclosure and keeps only items with a version. newestRelease then ranks
 * the releases with compareVersions, which splits each version into runs of digits and letters
 * through versionParts.
 */
#include "platform/appcast.h"
#include "platform/strings.h"

#include <expat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace Pmx::Platform {

namespace {

// Expat joins a namespace and a local name with this separator.
constexpr char nameSeparator = '|';
constexpr char sparkle[] = "http://www.andymatuschak.org/xml-namespaces/sparkle|";

bool isSparkle(const char* name, const char* local)
{
    // The name must be the namespace, with its separator, followed by exactly `local`; a name
    // without a namespace never matches.
    const size_t length = std::strlen(sparkle);
    return std::strncmp(name, sparkle, length) == 0 && std::strcmp(name + length, local) == 0;
}

bool isWebAddress(const std::string& text)
{
    // rfind from position 0 only matches at the start, so this tests for a prefix.
    return text.rfind("https://", 0) == 0 || text.rfind("http://", 0) == 0;
}

// What the parser has seen so far.
struct FeedReader {
    bool rss = false;
    // Depth 1 is the root element, and only the root's name sets rss.
    int depth = 0;
    bool inItem = false;
    // Cleared at every start and end tag, so it holds only the text since the last tag.
    std::string text;  // of the element being read
    AppcastRelease item;
    std::string enclosureVersion;
    std::string enclosureUrl;
    std::vector<AppcastRelease> releases;

    void start(const char* name, const char** attributes)
    {
        ++depth;
        text.clear();
        if (depth == 1)
            rss = std::strcmp(name, "rss") == 0;
        if (std::strcmp(name, "item") == 0) {
            inItem = true;
            item = {};
            enclosureVersion.clear();
            enclosureUrl.clear();
        } else if (inItem && std::strcmp(name, "enclosure") == 0) {
            // Expat passes the attributes as name and value pairs, ended by a null name.
            for (const char** attribute = attributes; attribute[0]; attribute += 2) {
                if (isSparkle(attribute[0], "version"))
                    enclosureVersion = trimmed(attribute[1]);
                else if (std::strcmp(attribute[0], "url") == 0)
                    enclosureUrl = trimmed(attribute[1]);
            }
        }
    }

    void end(const char* name)
    {
        --depth;
        // Depth is tracked even outside items, but nothing else is read there.
        if (!inItem)
            return;
        if (isSparkle(name, "version"))
            item.version = trimmed(text);
        else if (std::strcmp(name, "link") == 0)
            item.downloadPage = trimmed(text);
        else if (std::strcmp(name, "item") == 0)
            finishItem();
        text.clear();
    }

    // The element's own version wins over the enclosure's; the item's link over the
    // enclosure's file.
    void finishItem()
    {
        inItem = false;
        if (item.version.empty())
            item.version = enclosureVersion;
        if (!isWebAddress(item.downloadPage))
            item.downloadPage = isWebAddress(enclosureUrl) ? enclosureUrl : std::string();
        // An item with a version from neither its element nor its enclosure is dropped.
        if (!item.version.empty())
            releases.push_back(item);
    }

    static void onStart(void* reader, const char* name, const char** attributes)
    {
        static_cast<FeedReader*>(reader)->start(name, attributes);
    }
    static void onEnd(void* reader, const char* name) { static_cast<FeedReader*>(reader)->end(name); }
    static void onText(void* reader, const char* text, int length)
    {
        // Expat may split one element's text over several calls, so the text is appended.
        static_cast<FeedReader*>(reader)->text.append(text, static_cast<size_t>(length));
    }
};

// A version's parts: runs of digits and runs of letters; anything else separates them.
std::vector<std::string> versionParts(const std::string& version)
{
    std::vector<std::string> parts;
    std::string part;
    // 1 for a digit, 2 for a letter, 0 for a separator; "1.6b2" gives "1", "6", "b", "2".
    const auto kind = [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return std::isdigit(byte) ? 1 : std::isalpha(byte) ? 2 : 0;
    };
    for (const char c : version) {
        if (kind(c) == 0 || (!part.empty() && kind(c) != kind(part.back()))) {
            if (!part.empty())
                parts.push_back(part);
            part.clear();
        }
        if (kind(c) != 0)
            part += c;
    }
    if (!part.empty())
        parts.push_back(part);
    return parts;
}

bool isNumber(const std::string& part)
{
    // Never empty: versionParts only pushes non-empty parts.
    return std::isdigit(static_cast<unsigned char>(part.front())) != 0;
}

// Numbers of any length by value: without leading zeros, the longer is the larger.
int compareNumbers(const std::string& a, const std::string& b)
{
    // Leading zeros are stripped, so "007" becomes "7"; an all-zero part becomes "", and "0"
    // equals "000".
    const std::string x = a.substr(std::min(a.find_first_not_of('0'), a.size()));
    const std::string y = b.substr(std::min(b.find_first_not_of('0'), b.size()));
    if (x.size() != y.size())
        return x.size() < y.size() ? -1 : 1;
    // At equal length, comparing the digits as text gives their numeric order.
    return x.compare(y) < 0 ? -1 : x.compare(y) > 0 ? 1 : 0;
}

// The sign of a version that goes on with `rest` where the other has ended.
int compareRest(const std::vector<std::string>& parts, size_t from)
{
    // Trailing zeros don't count: "1.5.0" against "1.5" gives 0, "1.5.1" gives 1.
    for (size_t i = from; i < parts.size(); ++i) {
        if (!isNumber(parts[i]))
            return -1;  // a pre-release: 1.6b2 comes before 1.6
        if (compareNumbers(parts[i], "0") != 0)
            return 1;
    }
    return 0;
}

} // namespace

std::optional<AppcastRelease> newestRelease(const std::string& feed)
{
    const std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(XML_ParserCreateNS(nullptr, nameSeparator),
                                                                             XML_ParserFree);
    // XML_Parse takes an int length, so a longer feed is refused.
    if (!parser || feed.size() > static_cast<size_t>(std::numeric_limits<int>::max()))
        return std::nullopt;
    FeedReader reader;
    XML_SetUserData(parser.get(), &reader);
    XML_SetElementHandler(parser.get(), FeedReader::onStart, FeedReader::onEnd);
    XML_SetCharacterDataHandler(parser.get(), FeedReader::onText);
    // The whole feed goes in one final call, and the root element must be rss.
    if (XML_Parse(parser.get(), feed.data(), static_cast<int>(feed.size()), XML_TRUE) != XML_STATUS_OK || !reader.rss)
        return std::nullopt;
    const AppcastRelease* newest = nullptr;
    // Strictly greater, so the first of equal versions wins; newest points into reader.releases
    // and is copied out before the reader goes.
    for (const AppcastRelease& release : reader.releases)
        if (!newest || compareVersions(release.version, newest->version) > 0)
            newest = &release;
    if (!newest)
        return std::nullopt;
    return *newest;
}

int compareVersions(const std::string& a, const std::string& b)
{
    const std::vector<std::string> x = versionParts(a);
    const std::vector<std::string> y = versionParts(b);
    const size_t common = std::min(x.size(), y.size());
    for (size_t i = 0; i < common; ++i) {
        const bool numberX = isNumber(x[i]);
        const bool numberY = isNumber(y[i]);
        int order = 0;
        if (numberX && numberY)
            order = compareNumbers(x[i], y[i]);
        else if (numberX != numberY)
            order = numberX ? 1 : -1;
        else
            order = x[i].compare(y[i]) < 0 ? -1 : x[i].compare(y[i]) > 0 ? 1 : 0;
        if (order != 0)
            return order;
    }
    if (x.size() > common)
        return compareRest(x, common);
    // Negated so the sign is from a's side: "1.6" against "1.6b2" leaves "b", which is -1, so the
    // result is 1.
    return -compareRest(y, common);
}

} // namespace Pmx::Platform
