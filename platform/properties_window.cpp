/*
 * Gathers a file's name, folder, size and modification time, then, through the caller's reader,
 * its picture's pixel size, channels and depth, as labelled rows, and shows them in a small FLTK
 * window. fileProperties stops at the first check that fails, so the rows always begin with Name
 * and Folder. showPropertiesWindow sizes the window from the row count and builds a label box and
 * a value box for each row, plus a Close button. The button and the window's close box both go to
 * closeWindow, which hides and deletes the window.
 */
#include "platform/properties_window.h"

#include "platform/strings.h"
#include "platform/window_look.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Return_Button.H>

#include <iomanip>
#include <sstream>
#include <sys/stat.h>

namespace Pmx::Platform {

namespace {

std::string sizeText(long long bytes)
{
    std::ostringstream text;
    static const char* const units[] = {"KB", "MB", "GB", "TB"};
    double scaled = static_cast<double>(bytes);
    int unit = -1;
    // Example: 1536 bytes gives 1.5 and unit 0, so "1.5 KB (1536 bytes)". 1023 never enters the
    // loop and stays "1023 bytes". Scaling stops at TB.
    while (scaled >= 1024.0 && unit < 3) {
        scaled /= 1024.0;
        ++unit;
    }
    if (unit >= 0)
        text << std::fixed << std::setprecision(1) << scaled << ' ' << units[unit] << " (";
    text << bytes << (bytes == 1 ? " byte" : " bytes");
    if (unit >= 0)
        text << ')';
    return text.str();
}

std::string depthText(int depth)
{
    switch (depth) {
    case CV_8U: return "8-bit unsigned";
    case CV_8S: return "8-bit signed";
    case CV_16U: return "16-bit unsigned";
    case CV_16S: return "16-bit signed";
    case CV_32S: return "32-bit signed";
    case CV_32F: return "32-bit floating point";
    case CV_64F: return "64-bit floating point";
    case CV_16F: return "16-bit floating point";
    default: return "unknown";
    }
}

// Hides and deletes the window whose close box or button was used; nothing here can throw.
void closeWindow(Fl_Widget* widget, void*) noexcept
{
    // The close box calls back with the window itself and the button with itself, so the button's
    // enclosing window is used. Fl::delete_widget deletes later, once the event loop allows it, so
    // the callback can still return.
    Fl_Window* window = widget->as_window() ? widget->as_window() : widget->window();
    window->hide();
    Fl::delete_widget(window);
}

} // namespace

PropertyRows fileProperties(const std::string& path, PictureReader readPicture)
{
    const std::size_t slash = path.find_last_of('/');
    // Examples: "/x/y.png" gives folder "/x", "/a.png" gives "/", and a bare "a.png" gives ".".
    PropertyRows rows{{"Name", slash == std::string::npos ? path : path.substr(slash + 1)},
                      {"Folder", slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash)}};
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        rows.emplace_back("Status", "The file does not exist.");
        return rows;
    }
    if (!S_ISREG(info.st_mode)) {
        rows.emplace_back("Status", "This is not a file.");
        return rows;
    }
    rows.emplace_back("Size", sizeText(static_cast<long long>(info.st_size)));
    rows.emplace_back("Modified", localTimeText(info.st_mtime));
    // The picture is read only for a regular file that exists.
    const cv::Mat picture = readPicture(path);
    if (picture.empty()) {
        rows.emplace_back("Picture", "Not a picture that can be read.");
        return rows;
    }
    rows.emplace_back("Pixel size", std::to_string(picture.cols) + " x " + std::to_string(picture.rows));
    rows.emplace_back("Channels", std::to_string(picture.channels()));
    rows.emplace_back("Depth", depthText(picture.depth()));
    return rows;
}

Fl_Window* showPropertiesWindow(const std::string& path, PictureReader readPicture)
{
    const PropertyRows rows = fileProperties(path, readPicture);
    constexpr int margin = 10, rowHeight = 24, labelWidth = 90, valueWidth = 340, buttonWidth = 80;
    const int width = 2 * margin + labelWidth + valueWidth;
    // A margin above and below the rows, a margin gap, then the button row and its bottom margin.
    // For seven rows: 20 + 168 + 10 + 24 + 10 = 232.
    const int height = 2 * margin + static_cast<int>(rows.size()) * rowHeight + margin + rowHeight + margin;
    auto* window = new Fl_Double_Window(width, height);
    // The first row is always Name, so the title reads "a.png Properties"; copy_label keeps its
    // own copy of the temporary text.
    window->copy_label((rows.front().second + " Properties").c_str());
    int y = margin;
    for (const auto& [label, value] : rows) {
        auto* name = new Fl_Box(margin, y, labelWidth, rowHeight);
        name->copy_label(labelText(label + ":").c_str());
        name->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
        name->labelfont(FL_HELVETICA_BOLD);
        auto* text = new Fl_Box(margin + labelWidth, y, valueWidth, rowHeight);
        text->copy_label(labelText(value).c_str());
        text->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
        // A long value is clipped in its box, so the tooltip shows it whole.
        text->copy_tooltip(value.c_str());
        y += rowHeight;
    }
    auto* close = new Fl_Return_Button(width - margin - buttonWidth, height - margin - rowHeight, buttonWidth, rowHeight,
                                       "Close");
    close->callback(closeWindow);
    window->end();
    applyThemeLook(*window);
    // Without this callback, the close box would only hide the window and never delete it.
    window->callback(closeWindow);
    window->show();
    return window;
}

} // namespace Pmx::Platform
