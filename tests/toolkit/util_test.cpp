/*
 * Table-driven checks of the toolkit's path, text, wide-string, shell and special-folder helpers,
 * each pinning down edge cases rather than the common path. Path parts come from one slash search
 * and one dot search, lowering changes ASCII letters alone, decimals are counted as the default
 * stream prints them, and UTF-8 is either converted whole or refused whole. shellExecute remembers
 * its last file and verb in two globals that the test reads back.
 */
#include "toolkit/util.h"

#include <cctype>
#include <ctime>
#include <gtest/gtest.h>
#include <limits>
#include <stdexcept>

using namespace Pmx;

namespace {

// One input path and the four parts the helpers must return for it; an empty field means the
// helper must return an empty text.
struct PathCase {
    std::string path;
    std::string name;
    std::string stem;
    std::string parent;
    std::string extension;
};

} // namespace

TEST(PathHelpers, SplitOnTheLastSlashFirstThenBackslashThenDot)
{
    // The name is taken only after a slash, so "photo.jpg" alone has no name but still an
    // extension. A forward slash is found before a backslash, so "C:/pics\\photo.jpg" names
    // "pics\\photo.jpg". The stem ends at the first dot ("a.b.jpg" gives "a") and the extension
    // starts after the last dot of the whole path, so "C:/my.pics/file" gives "pics/file".
    const PathCase cases[] = {
        {"photo.jpg", "", "", "", "jpg"},
        {"C:\\pics\\photo.jpg", "photo.jpg", "photo", "C:\\pics", "jpg"},
        {"C:/pics\\photo.jpg", "pics\\photo.jpg", "pics\\photo", "C:", "jpg"},
        {"C:/pics/", "", "", "C:/pics", ""},
        {"C:\\pics\\", "", "", "C:\\pics", ""},
        {"C:/pics/a.b.jpg", "a.b.jpg", "a", "C:/pics", "jpg"},
        {"C:/pics/.hidden", ".hidden", "", "C:/pics", "hidden"},
        {"C:/pics/README", "README", "README", "C:/pics", ""},
        {"C:/pics/a.jpg", "a.jpg", "a", "C:/pics", "jpg"},
        {"/a.jpg", "a.jpg", "a", "", "jpg"},
        {"C:/pics/a.JPG", "a.JPG", "a", "C:/pics", "JPG"},
        {"C:/pics/name.", "name.", "name", "C:/pics", ""},
        {"C:/my.pics/file", "file", "file", "C:/my.pics", "pics/file"},
        {"C:/pics/file", "file", "file", "C:/pics", ""},
        {"/home/Ünïcode/Bild.Jpeg", "Bild.Jpeg", "Bild", "/home/Ünïcode", "Jpeg"},
        {"", "", "", "", ""},
    };
    for (const auto& c : cases) {
        // Labels every failure in the loop with the path being split.
        SCOPED_TRACE(c.path);
        EXPECT_EQ(getFileName(c.path), c.name);
        EXPECT_EQ(getFileStem(c.path), c.stem);
        EXPECT_EQ(getParentPath(c.path), c.parent);
        EXPECT_EQ(getFileExtension(c.path), c.extension);
    }
}

TEST(TextHelpers, LowerCaseTouchesOnlyAsciiLetters)
{
    // The third row's bytes are all 0x80 or above and must come back unchanged; the row with an
    // embedded NUL shows the full length is kept past it.
    const std::pair<std::string, std::string> cases[] = {
        {"IMG.PNG", "img.png"},
        {"AbC-xYz_09", "abc-xyz_09"},
        {"\xC3\x84\xC3\x96\xDE\xC0\x80\xFF", "\xC3\x84\xC3\x96\xDE\xC0\x80\xFF"},
        {std::string("A\0B", 3), std::string("a\0b", 3)},
        {"", ""},
    };
    for (const auto& [text, lowered] : cases)
        EXPECT_EQ(toLowerCase(text), lowered);
}

TEST(TextHelpers, NumberToTextIsThePlainDecimalWhateverThePrecision)
{
    // The precision argument has no effect on an int; the lowest int is written as -2147483647 - 1
    // because 2147483648 does not fit an int literal.
    const std::tuple<int, int, std::string> cases[] = {
        {-42, 3, "-42"}, {0, 0, "0"}, {0, 3, "0"}, {1234567, 0, "1234567"},
        {2147483647, 3, "2147483647"}, {-2147483647 - 1, 0, "-2147483648"},
    };
    for (const auto& [value, precision, text] : cases)
        EXPECT_EQ(numberToText(value, precision), text) << value << " precision " << precision;
}

TEST(TextHelpers, CountDecimalsCountsWhatTheDefaultStreamWrites)
{
    // The default stream keeps six significant digits, so 0.123456789 is written 0.123457 and
    // counts 6. 1e-05 and 1e20 come out in exponent form, and each counts 3.
    const std::pair<double, std::int64_t> cases[] = {
        {0.1, 1}, {0.01, 2}, {0.001, 3}, {0.0001, 4}, {1.0, 0}, {2.0, 0}, {0.0, 0},
        {0.25, 2}, {0.05, 2}, {1.5, 1}, {1e-05, 3}, {0.00001, 3}, {-0.5, 1}, {12345.5, 1},
        {0.123456789, 6}, {1e20, 3},
    };
    for (const auto& [value, decimals] : cases)
        EXPECT_EQ(countDecimals(value), decimals) << value;
}

TEST(TextHelpers, CountDecimalsRefusesValuesWithoutDigits)
{
    // NaN and infinity print no digits, so both must throw invalid_argument rather than return a
    // count.
    EXPECT_THROW(countDecimals(std::numeric_limits<double>::quiet_NaN()), std::invalid_argument);
    EXPECT_THROW(countDecimals(std::numeric_limits<double>::infinity()), std::invalid_argument);
}

TEST(TextHelpers, CurrentDateTimeIsLocalTimeWithColons)
{
    const std::string before = currentDateTimeText();
    // Each 'd' marks a place that must hold a digit; every other character must match exactly.
    const std::string form = "dddd-dd-dd dd:dd:dd";
    ASSERT_EQ(before.size(), form.size()) << before;
    for (std::size_t i = 0; i < form.size(); ++i)
        EXPECT_TRUE(form[i] == 'd' ? std::isdigit(static_cast<unsigned char>(before[i])) != 0 : before[i] == form[i])
            << before;
    // Only the year is compared with the local clock, so seconds passing between the two readings
    // do not matter.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char year[8];
    std::strftime(year, sizeof year, "%Y", &local);
    EXPECT_EQ(before.substr(0, 4), year);
}

TEST(WideText, ConvertsUtf8UpToTheFirstNul)
{
    // Each UTF-8 sequence becomes one wide character, including the four-byte one. Conversion
    // stops at the first NUL, so an invalid byte after it is never looked at.
    const std::pair<std::string, std::wstring> cases[] = {
        {"photo.jpg", L"photo.jpg"},
        {"/home/J\xC3\xBCrgen/\xE6\x97\xA5\xE6\x9C\xAC.png", L"/home/J\u00FCrgen/\u65E5\u672C.png"},
        {"\xF0\x9F\x98\x80", std::wstring(1, static_cast<wchar_t>(0x1F600))},
        {std::string("left\0right", 10), L"left"},
        {std::string("ok\0\xFF", 4), L"ok"},
        {"", L""},
    };
    for (const auto& [text, wide] : cases)
        EXPECT_EQ(toWideString(text), wide) << text;
}

TEST(WideText, InvalidUtf8GivesAnEmptyText)
{
    // Even a valid prefix such as "abc" is dropped: any bad sequence empties the whole result.
    const std::string cases[] = {
        "abc\xFF",             // not a lead byte
        "\x80start",           // stray continuation byte
        "cut \xE6\x97",        // sequence cut short
        "\xC3(",               // lead without continuation
        "\xC0\xAF",            // overlong '/'
        "\xE0\x80\xAF",        // overlong, three bytes
        "\xED\xA0\x80",        // surrogate
        "\xF4\x90\x80\x80",    // above U+10FFFF
        "\xF8\x88\x80\x80\x80", // five-byte form
    };
    for (const auto& text : cases)
        EXPECT_EQ(toWideString(text), L"") << testing::PrintToString(text);
}

TEST(ShellExecute, AnEmptyFileLeavesTheRememberedTextsAlone)
{
    // The file and verb are remembered even when the file does not exist and the verb is unknown;
    // only an empty file leaves them as they were.
    shellExecute("/no/such/folder/picture.png", "unknown-verb");
    EXPECT_EQ(shellExecuteFile, L"/no/such/folder/picture.png");
    EXPECT_EQ(shellExecuteVerb, L"unknown-verb");
    shellExecute("", "properties");
    EXPECT_EQ(shellExecuteFile, L"/no/such/folder/picture.png");
    EXPECT_EQ(shellExecuteVerb, L"unknown-verb");
}

TEST(SpecialFolders, AnUnknownIdentifierGivesNoFolder)
{
    // Identifiers outside the known set, large or negative, give an empty path.
    EXPECT_EQ(getSpecialFolderPath(0x7FFF), "");
    EXPECT_EQ(getSpecialFolderPath(-1), "");
}
