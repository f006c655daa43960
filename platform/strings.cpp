/*
 * Converts between UTF-8 and wide text, rejecting ill-formed input as a whole, and formats times
 * and label text for the interface. Both converters share the scalar-value test, so surrogates and
 * values above U+10FFFF fail in either direction.
 */
#include "platform/strings.h"

#include <cstring>
#include <iomanip>
#include <locale>
#include <sstream>

namespace Pmx::Platform {

namespace {

// Continuation bytes have the form 10xxxxxx.
bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

bool isScalarValue(char32_t code) { return code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF); }

} // namespace

std::wstring utf8ToWide(const std::string& text)
{
    // strlen stops at the first NUL, so bytes after an embedded NUL are ignored.
    const std::size_t end = std::strlen(text.c_str());
    std::wstring result;
    result.reserve(end);
    for (std::size_t i = 0; i < end;) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        char32_t code = 0;
        char32_t smallest = 0;
        if (lead < 0x80) {
            length = 1;
            code = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            code = lead & 0x1F;
            smallest = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            code = lead & 0x0F;
            smallest = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            code = lead & 0x07;
            smallest = 0x10000;
        } else {
            return {};
        }
        // A lead byte that promises more bytes than remain marks a sequence cut short.
        if (end - i < length)
            return {};
        for (std::size_t k = 1; k < length; ++k) {
            const unsigned char byte = static_cast<unsigned char>(text[i + k]);
            if (!isContinuation(byte))
                return {};
            // Each continuation adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
            code = (code << 6) | (byte & 0x3F);
        }
        // smallest rejects overlong forms: C0 80 decodes to 0, but two bytes must carry at least
        // 0x80.
        if (code < smallest || !isScalarValue(code))
            return {};
        result.push_back(static_cast<wchar_t>(code));
        i += length;
    }
    return result;
}

std::string wideToUtf8(const std::wstring& text)
{
    std::string result;
    result.reserve(text.size());
    for (const wchar_t wide : text) {
        const auto code = static_cast<char32_t>(wide);
        if (!isScalarValue(code))
            return {};
        if (code < 0x80) {
            result.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            // Two bytes hold 11 bits: U+00E9 gives 0xC3 0xA9.
            result.push_back(static_cast<char>(0xC0 | (code >> 6)));
            result.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            result.push_back(static_cast<char>(0xE0 | (code >> 12)));
            result.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            result.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            result.push_back(static_cast<char>(0xF0 | (code >> 18)));
            result.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
            result.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            result.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }
    return result;
}

std::string localTimeText(std::time_t time)
{
    std::tm local{};
    if (!localtime_r(&time, &local))
        return {};
    std::ostringstream text;
    text.imbue(std::locale::classic());
    // In the classic locale %X is HH:MM:SS.
    text << std::put_time(&local, "%Y-%m-%d %X");
    return text.str();
}

std::string trimmed(const std::string& text)
{
    const char* const blanks = " \t\r\n";
    const size_t first = text.find_first_not_of(blanks);
    // Empty or all-blank text has no first non-blank character, so it gives "" instead of reaching
    // substr.
    return first == std::string::npos ? std::string() : text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::string labelText(const std::string& text, size_t longest)
{
    std::string result;
    // The cut comes before the doubling, so the result can be up to twice longest bytes.
    for (const char c : text.substr(0, longest)) {
        result.push_back(c);
        if (c == '@')
            result.push_back('@');
    }
    return result;
}

} // namespace Pmx::Platform
