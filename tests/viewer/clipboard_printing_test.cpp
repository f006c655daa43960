#include "support/fixtures.h"
#include "support/private_display.h"
#include "support/viewer_session.h"
#include "support/widget_tree.h"

#include "platform/window_look.h"
#include "toolkit/image_box.h"
#include "viewer/commands.h"

#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_File_Chooser.H>
#include <FL/Fl_Printer.H>
#include <FL/fl_ask.H>
#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iomanip>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using namespace Pmx;
using namespace PmxTest;

namespace {

std::string statusText(const Xom_Image_Viewer& viewer)
{
    return viewer.statusBar->message->text;
}

Fl_Widget* labelled(Fl_Group& group, const char* label)
{
    for (Fl_Widget* widget : findAll<Fl_Widget>(group))
        if (widget->label() && std::strcmp(widget->label(), label) == 0)
            return widget;
    return nullptr;
}

// Stands in for the person in front of FLTK 1.3's own print dialog and the file chooser it
// opens for "Print To File" (both are FLTK windows on X11): picks "Print To File" and
// presses "Print" (or "Cancel"), then gives the chooser `file` ("" cancels it). The status
// text shown while the print dialog was open is kept.
class PrintDialogAnswers {
public:
    PrintDialogAnswers(const Xom_Image_Viewer& viewer, bool print, std::string file)
        : viewer_(viewer), print_(print), file_(std::move(file))
    {
        Fl::add_timeout(0.05, poll, this);
    }
    ~PrintDialogAnswers() { Fl::remove_timeout(poll, this); }

    std::string statusWhileAsked;
    int dialogsAnswered = 0;
    // Whether each dialog showed its labels in the theme's text colour and framed buttons.
    bool dialogsThemed = true;

private:
    static void poll(void* data)
    {
        Fl::repeat_timeout(0.05, poll, data);
        auto* self = static_cast<PrintDialogAnswers*>(data);
        // One window a tick: an answer hides it, which ends the walk through the windows.
        for (Fl_Window* window = Fl::first_window(); window; window = Fl::next_window(window)) {
            const char* title = window->label() ? window->label() : "";
            const bool printDialog = std::strcmp(title, Fl_Printer::dialog_title) == 0;
            if (!printDialog && std::strcmp(title, Fl_PostScript_File_Device::file_chooser_title) != 0)
                continue;
            // The program themes the toolkit's dialogs from a time-out of its own, which a
            // busy machine may serve after this one: a dialog gets some seconds for it.
            if (self->waitForTheme(*window))
                return;
            if (printDialog)
                self->answerPrintDialog(*window);
            else
                self->answerChooser(*window);
            return;
        }
    }

    bool waitForTheme(const Fl_Window& window)
    {
        if (window.labelcolor() == Platform::themeTextColour) {
            unthemedSince_.reset();
            return false;
        }
        const auto now = std::chrono::steady_clock::now();
        if (!unthemedSince_)
            unthemedSince_ = now;
        return now - *unthemedSince_ < std::chrono::seconds(5);
    }

    void answerPrintDialog(Fl_Window& window)
    {
        statusWhileAsked = statusText(viewer_);
        ++dialogsAnswered;
        noteTheme(window, Fl_Printer::dialog_printer, Fl_Printer::dialog_print_button);
        auto* printer = static_cast<Fl_Choice*>(labelled(window, Fl_Printer::dialog_printer));
        printer->value(0);
        printer->do_callback();
        labelled(window, print_ ? Fl_Printer::dialog_print_button : Fl_Printer::dialog_cancel_button)->do_callback();
    }

    void noteTheme(Fl_Window& window, const char* label, const char* button)
    {
        dialogsThemed = dialogsThemed && labelled(window, label)->labelcolor() == Platform::themeTextColour &&
                        labelled(window, button)->box() == FL_GLEAM_UP_BOX;
    }

    void answerChooser(Fl_Window& window)
    {
        ++dialogsAnswered;
        noteTheme(window, Fl_File_Chooser::show_label, fl_cancel);
        if (file_.empty()) {
            labelled(window, fl_cancel)->do_callback();
            return;
        }
        static_cast<Fl_File_Chooser*>(window.user_data())->value(file_.c_str());
        labelled(window, fl_ok)->do_callback();
    }

    const Xom_Image_Viewer& viewer_;
    bool print_;
    std::string file_;
    std::optional<std::chrono::steady_clock::time_point> unthemedSince_;
};

// A viewer showing one colour, fitted into the window of the given size (or the first one).
Xom_Image_Viewer& openSolidColour(ViewerSession& session, const TempDir& dir, const cv::Scalar& bgr,
                                  const cv::Size& window = {})
{
    writeImageFile(dir.file("solid.png"), cv::Mat(150, 200, CV_8UC3, bgr));
    Xom_Image_Viewer& viewer = session.open(dir.file("solid.png"));
    if (!window.empty()) {
        viewer.setSize(window.width, window.height);
        settle();
    }
    return viewer;
}

// The clipboard belongs to the X server, and tests running beside these on the shared screen
// copy too: these take a screen of their own before the toolkit opens one.
void useOwnScreen()
{
    static const PrivateDisplay screen;
    setenv("DISPLAY", screen.name().c_str(), 1);
}

bool allPixelsAre(const cv::Mat& image, const cv::Vec3b& bgr)
{
    return !image.empty() && sameImage(image, cv::Mat(image.size(), CV_8UC3, cv::Scalar(bgr[0], bgr[1], bgr[2])));
}

// Text as FLTK 1.3's PostScript driver writes it, the ASCII85 between "<~" and "~>": two
// bytes a character, high byte first. Characters beyond Latin-1 become '?'.
std::string decodePostScriptText(const std::string& ascii85)
{
    std::vector<unsigned char> bytes;
    std::uint32_t group = 0;
    int digits = 0;
    const auto emit = [&](int count) {
        for (int shift = 24; count-- > 0; shift -= 8)
            bytes.push_back(static_cast<unsigned char>(group >> shift));
    };
    for (const char c : ascii85) {
        if (c < '!' || c > 'u')
            continue;
        group = group * 85 + static_cast<std::uint32_t>(c - '!');
        if (++digits == 5) {
            emit(4);
            group = 0;
            digits = 0;
        }
    }
    if (digits > 0) {
        // A short last group is padded with the highest digit and keeps one byte less.
        for (int i = digits; i < 5; ++i)
            group = group * 85 + 84;
        emit(digits - 1);
    }
    std::string text;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        text += bytes[i] == 0 ? static_cast<char>(bytes[i + 1]) : '?';
    return text;
}

// Whether `text` has the form of the C library's time text, "Wed Jun 30 21:49:08 1993\n".
bool isCTimeText(const std::string& text)
{
    std::tm parsed{};
    std::istringstream in(text);
    in >> std::get_time(&parsed, "%a %b %d %H:%M:%S %Y");
    return in && text.size() == 25 && text.back() == '\n';
}

// What a page printed to a PostScript file shows, read from the lines FLTK 1.3 writes for
// the page size, its margins, text, the moves of the origin and images.
struct PrintedPage {
    int pages = 0;
    cv::Size printable;
    // The text drawn before the origin moves, and where.
    std::string cornerText;
    cv::Point cornerTextAt{-1, -1};
    cv::Point origin{-1, -1};
    // The scale of the units the origin and the picture are given in.
    double scale = 1.0;
    // The picture's corner and size in those units, relative to the origin, and its pixels.
    cv::Rect picture;
    cv::Size pictureSamples;
    std::string smoothed;

    // The picture's box in points from the printable area's top left corner.
    cv::Rect2d pictureOnPaper() const
    {
        return {scale * (origin.x + picture.x), scale * (origin.y + picture.y), scale * picture.width,
                scale * picture.height};
    }
};

// Where `word` stands in `words`, or their count when it is not there.
size_t placeOf(const std::vector<std::string>& words, const char* word)
{
    return static_cast<size_t>(std::find(words.begin(), words.end(), word) - words.begin());
}

PrintedPage readPrintedPage(const std::string& postScript)
{
    PrintedPage page;
    cv::Size paper;
    cv::Point margin;
    cv::Point offset;
    bool originMoved = false;
    std::istringstream lines(postScript);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        const std::vector<std::string> w{std::istream_iterator<std::string>(words), {}};
        if (!w.empty() && w[0] == "%%Page:")
            ++page.pages;
        // Before the first page, the prolog defines the operators.
        if (w.empty() || page.pages == 0)
            continue;
        const auto number = [&w](size_t i) { return std::stoi(w[i]); };
        const size_t rotate = placeOf(w, "rotate");
        const size_t translate = placeOf(w, "translate");
        if (w[0] == "%%PageBoundingBox:" && w.size() == 5) {
            paper = cv::Size(number(3), number(4));
        } else if (!originMoved && w.back() == "show_pos_width" && w.size() == 5 && w[1].size() >= 4) {
            page.cornerText = decodePostScriptText(w[1].substr(2, w[1].size() - 4));
            page.cornerTextAt = cv::Point(number(2), number(3));
        } else if (rotate < w.size() && rotate >= 7 && w[rotate - 2] == "TR" && w[rotate - 5] == "SC") {
            page.origin = cv::Point(number(rotate - 4), number(rotate - 3));
            page.scale = std::stod(w[rotate - 7]);
            originMoved = true;
        } else if (translate < w.size() && translate >= 2) {
            // Before the origin moves, the margins; after, the widget's offset from it.
            (originMoved ? offset : margin) = cv::Point(number(translate - 2), number(translate - 1));
        } else if (w.back() == "CII" && w.size() == 8) {
            const int height = -number(3);
            page.picture = cv::Rect(offset.x + number(0), offset.y + number(1) - height, number(2), height);
            page.pictureSamples = cv::Size(number(4), number(5));
            page.smoothed = w[6];
        }
    }
    page.printable = cv::Size(paper.width - 2 * margin.x, paper.height - 2 * margin.y);
    return page;
}

// Prints the viewer's picture into the PostScript file through FLTK's dialogs; what the
// file then shows.
PrintedPage printToFile(Xom_Image_Viewer& viewer, const std::string& file)
{
    {
        PrintDialogAnswers answers(viewer, true, file);
        cbPrint(nullptr, &viewer);
    }
    return readPrintedPage(readFileBytes(file));
}

} // namespace

TEST(CopyAndPaste, TheShownDrawingGoesThroughTheClipboardIntoThePicturesFolder)
{
    useOwnScreen();
    TempDir dir;
    const cv::Vec3b colour(30, 120, 220);
    ViewerSession session(TempHome::Pictures);
    Xom_Image_Viewer& viewer = openSolidColour(session, dir, cv::Scalar(colour[0], colour[1], colour[2]));
    const std::string pasteFile = (session.home().path() / "Pictures" / "Pelmox_Paste_Event_Photo.png").string();
    const Xom_Box& picture = *viewer.picture();
    const cv::Size fitted(picture.w(), picture.h());
    ASSERT_GT(fitted.width, 200) << "fitted into the box, larger than the image";

    cbCopy(nullptr, &viewer);
    EXPECT_EQ(statusText(viewer), "Copied!");
    cbPaste(nullptr, &viewer);
    EXPECT_TRUE(pumpUntil([&] { return viewer.picture()->path == pasteFile; }));
    EXPECT_EQ(statusText(viewer), "Pasting done!");
    const cv::Mat pasted = cv::imread(pasteFile, cv::IMREAD_UNCHANGED);
    EXPECT_EQ(pasted.size(), fitted) << "the drawing at its size on screen";
    EXPECT_TRUE(allPixelsAre(pasted, colour));

    // Zoomed far in, only what the box shows is copied.
    viewer.imageBox->zoom(13.0);
    viewer.imageBox->refresh();
    settle();
    cbCopy(nullptr, &viewer);
    std::filesystem::remove(pasteFile);
    cbPaste(nullptr, &viewer);
    EXPECT_TRUE(pumpUntil([&] { return std::filesystem::exists(pasteFile); }));
    const cv::Mat zoomed = cv::imread(pasteFile, cv::IMREAD_UNCHANGED);
    EXPECT_EQ(zoomed.size(), cv::Size(viewer.imageBox->w(), viewer.imageBox->h()));
    EXPECT_TRUE(allPixelsAre(zoomed, colour));
}

TEST(CopyAndPaste, WithNoPictureNothingIsCopiedAndAPasteWritesNothing)
{
    useOwnScreen();
    ViewerSession session(TempHome::Pictures);
    Xom_Image_Viewer& viewer = session.open();
    Fl::copy("text before", 11, 1);
    cbCopy(nullptr, &viewer);
    EXPECT_EQ(statusText(viewer), "Couldn't find any image!");
    EXPECT_FALSE(Fl::clipboard_contains(Fl::clipboard_image)) << "not the \"Open Photo...\" prompt";
    cbPaste(nullptr, &viewer);
    settle();
    EXPECT_TRUE(std::filesystem::is_empty(session.home().path() / "Pictures"));
    EXPECT_FALSE(viewer.hasImage());
}

TEST(CopyAndPaste, TextOnTheClipboardPastesNoImage)
{
    useOwnScreen();
    TempDir dir;
    ViewerSession session(TempHome::Pictures);
    Xom_Image_Viewer& viewer = openSolidColour(session, dir, cv::Scalar(1, 2, 3));
    Fl::copy("just text", 9, 1);
    cbPaste(nullptr, &viewer);
    settle();
    EXPECT_EQ(viewer.picture()->path, dir.file("solid.png"));
    EXPECT_EQ(statusText(viewer), "Ready");
}

TEST(PrintCommand, PrintsOnePageWithTheDateAtTheTopAndThePictureInTheMiddle)
{
    TempDir dir;
    ViewerSession session;
    // Small enough for the page.
    Xom_Image_Viewer& viewer = openSolidColour(session, dir, cv::Scalar(30, 120, 220), {800, 420});
    const Xom_Box& picture = *viewer.picture();
    const std::string output = dir.file("page.ps");
    {
        PrintDialogAnswers answers(viewer, true, output);
        cbPrint(nullptr, &viewer);
        EXPECT_EQ(answers.dialogsAnswered, 2);
        EXPECT_EQ(answers.statusWhileAsked, "Printing...");
        EXPECT_TRUE(answers.dialogsThemed) << "readable in every theme";
    }
    EXPECT_EQ(statusText(viewer), "Printing done!");
    const std::string postScript = readFileBytes(output);
    const PrintedPage page = readPrintedPage(postScript);
    EXPECT_EQ(page.pages, 1);
    EXPECT_NE(postScript.find("Times-Roman"), std::string::npos) << "the date line's font";
    // The C library's text of the local time, one line high at the top left corner.
    EXPECT_TRUE(isCTimeText(page.cornerText)) << page.cornerText;
    EXPECT_EQ(page.cornerTextAt.x, 0);
    EXPECT_GT(page.cornerTextAt.y, 0);
    EXPECT_LE(page.cornerTextAt.y, 24);
    // The picture at its size on screen, its middle at the middle of the printable area.
    ASSERT_GT(page.printable.area(), 0);
    EXPECT_EQ(page.origin, cv::Point(page.printable.width / 2, page.printable.height / 2));
    EXPECT_EQ(page.picture.size(), cv::Size(picture.w(), picture.h()));
    EXPECT_EQ(page.pictureSamples, cv::Size(picture.w(), picture.h()));
    EXPECT_LE(std::abs(2 * page.picture.x + page.picture.width), 1) << page.picture;
    EXPECT_LE(std::abs(2 * page.picture.y + page.picture.height), 1) << page.picture;
    EXPECT_EQ(page.scale, 1.0);
}

TEST(PrintCommand, APictureLargerThanThePageIsScaledDownBelowTheDateKeepingItsShape)
{
    TempDir dir;
    ViewerSession session;
    Xom_Image_Viewer& viewer = openSolidColour(session, dir, cv::Scalar(30, 120, 220), {1400, 900});
    const Xom_Box& picture = *viewer.picture();
    ASSERT_EQ(cv::Size(picture.w(), picture.h()), cv::Size(1104, 828)) << "fitted into the window";
    const PrintedPage page = printToFile(viewer, dir.file("page.ps"));
    EXPECT_EQ(statusText(viewer), "Printing done!");
    const cv::Rect2d box = page.pictureOnPaper();
    SCOPED_TRACE(testing::Message() << "picture " << box << " on " << page.printable << " under a date line at "
                                    << page.cornerTextAt.y);
    // Inside the printable area, below the date line and its descenders.
    EXPECT_GE(box.x, 0.0);
    EXPECT_LE(box.x + box.width, page.printable.width);
    EXPECT_GE(box.y, page.cornerTextAt.y + 3.0);
    EXPECT_LE(box.y + box.height, page.printable.height);
    // As large as the room allows, its shape kept, all of its pixels on paper.
    EXPECT_GE(box.width, page.printable.width - 4.0);
    EXPECT_NEAR(box.width / box.height, 1104.0 / 828.0, 0.01);
    EXPECT_EQ(page.pictureSamples, cv::Size(1104, 828));
}

TEST(PrintCommand, SmoothsThePictureOnPaperAsTheToolkitScalesImages)
{
    const Fl_RGB_Scaling before = Fl_Image::RGB_scaling();
    TempDir dir;
    ViewerSession session;
    Xom_Image_Viewer& viewer = openSolidColour(session, dir, cv::Scalar(30, 120, 220));
    const struct {
        Fl_RGB_Scaling scaling;
        const char* smoothed;
        const char* file;
    } cases[] = {
        {FL_RGB_SCALING_BILINEAR, "true", "bilinear.ps"},
        {FL_RGB_SCALING_NEAREST, "false", "nearest.ps"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        Fl_Image::RGB_scaling(c.scaling);
        EXPECT_EQ(printToFile(viewer, dir.file(c.file)).smoothed, c.smoothed);
    }
    Fl_Image::RGB_scaling(before);
}

TEST(PrintCommand, ACancelledOrFailedJobIsReportedAsSuch)
{
    TempDir dir;
    const struct {
        const char* name;
        bool print;
        std::string file;
        const char* message;
    } cases[] = {
        {"print dialog cancelled", false, dir.file("a.ps"), "Printing cancelled!"},
        {"file chooser cancelled", true, "", "Printing cancelled!"},
        {"file cannot be written", true, dir.file("missing/a.ps"), "Couldn't print!"},
    };
    ViewerSession session;
    Xom_Image_Viewer& viewer = openSolidColour(session, dir, cv::Scalar(1, 2, 3));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PrintDialogAnswers answers(viewer, c.print, c.file);
        cbPrint(nullptr, &viewer);
        EXPECT_EQ(statusText(viewer), c.message);
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("a.ps")));
}
