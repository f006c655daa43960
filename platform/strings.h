#pragma once

#include <ctime>
#include <string>

namespace Pmx::Platform {

// UTF-8 to wide text (one wchar_t per code point), up to the first NUL byte. Text that is
// not well-formed UTF-8 (stray continuation bytes, overlong forms, surrogates, code points
// above U+10FFFF, a sequence cut short) gives an empty result, never a partial one.
std::wstring utf8ToWide(const std::string& text);

// The reverse; code points that UTF-8 cannot carry (surrogates, above U+10FFFF) give an
// empty result.
std::string wideToUtf8(const std::wstring& text);

// The local time as "%Y-%m-%d %X" in the "C" locale (2021-03-04 14:05:09); "" when the
// time cannot be converted.
std::string localTimeText(std::time_t time);

// The text without the blanks, tabs and line ends around it.
std::string trimmed(const std::string& text);

// Text for an FLTK label, at most `longest` bytes of it: FLTK reads '@' as the start of a
// symbol, doubled it is drawn as itself.
std::string labelText(const std::string& text, size_t longest = std::string::npos);

} // namespace Pmx::Platform
