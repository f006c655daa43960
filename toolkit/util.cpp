/*
 * Path, text and number helpers for the viewer, plus thin wrappers that hand time, UTF-8
 * conversion, shell verbs, special folders and window stacking to the platform layer. shellExecute
 * stores its wide arguments in the two shared globals before passing them to the platform. It also
 * passes storedPicture, which reads the picture through awaitImageFile.
 */
#include "toolkit/util.h"

#include "platform/folders.h"
#include "platform/shell.h"
#include "platform/strings.h"
#include "platform/window_state.h"
#include "toolkit/image_file.h"

#include <ctime>
#include <iomanip>
#include <sstream>

namespace Pmx {

std::wstring shellExecuteFile;
std::wstring shellExecuteVerb;

namespace {

// Position of the last separator: the last '/', or the last '\' when there is no '/'.
std::size_t lastSeparator(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash != std::string::npos ? slash : path.rfind('\\');
}

// The properties window reads the picture as every reader of image files does, while the
// window goes on drawing.
cv::Mat storedPicture(const std::string& path)
{
    return awaitImageFile(path).image;
}

} // namespace

std::string getFileName(const std::string& path)
{
    const std::size_t separator = lastSeparator(path);
    return separator == std::string::npos ? std::string() : path.substr(separator + 1);
}

std::string getFileStem(const std::string& path)
{
    const std::string name = getFileName(path);
    // Cut at the first dot, so "dir/a.b.png" gives "a", a name with no dot stays whole, and
    // ".hidden" gives "".
    return name.substr(0, name.find('.'));
}

std::string getParentPath(const std::string& path)
{
    const std::size_t separator = lastSeparator(path);
    return separator == std::string::npos ? std::string() : path.substr(0, separator);
}

std::string getFileExtension(const std::string& path)
{
    const std::size_t dot = path.rfind('.');
    return dot == std::string::npos ? std::string() : path.substr(dot + 1);
}

std::string toLowerCase(const std::string& text)
{
    std::string result = text;
    for (char& c : result)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return result;
}

std::string htmlEscaped(const std::string& text)
{
    std::string escaped;
    for (const char c : text) {
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

std::string numberToText(int value, int precision)
{
    std::ostringstream text;
    text << std::fixed << std::setprecision(precision) << value;
    return text.str();
}

std::int64_t countDecimals(double value)
{
    std::ostringstream stream;
    stream << value;
    const std::string text = stream.str();
    std::size_t integerLength = 0;
    // std::stoi reads the leading integer part and reports how many characters it used: for "0.25"
    // it gives 0 and uses 1, and for "-0.5" it uses 2. A value outside int range throws
    // std::out_of_range.
    const int integer = std::stoi(text, &integerLength);
    // A whole value such as 3 prints as "3"; without this return the count below would come out as
    // -1.
    if (std::stod(text) == integer)
        return 0;
    // Everything after the integer part and its dot: "0.25" gives 4 - 1 - 1 = 2, and "1e-05" gives
    // 5 - 1 - 1 = 3.
    return static_cast<std::int64_t>(text.size()) - static_cast<std::int64_t>(integerLength) - 1;
}

std::string currentDateTimeText() { return Platform::localTimeText(std::time(nullptr)); }

std::wstring toWideString(const std::string& text) { return Platform::utf8ToWide(text); }

bool shellExecute(const std::string& file, const std::string& verb)
{
    if (file.empty())
        return false;
    // The platform call gets the globals themselves, so they hold this call's file and verb from
    // here on.
    shellExecuteFile = toWideString(file);
    shellExecuteVerb = toWideString(verb);
    return Platform::runShellVerb(shellExecuteFile, shellExecuteVerb, storedPicture);
}

std::string getSpecialFolderPath(int csidl) { return Platform::specialFolderPath(csidl); }

void setTopMostProc(Fl_Window& window) { Platform::setAlwaysOnTop(window, true); }

void clearTopMostProc(Fl_Window& window) { Platform::setAlwaysOnTop(window, false); }

} // namespace Pmx
