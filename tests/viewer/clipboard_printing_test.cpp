#include "support/fixtures.h"
#include "support/private_display.h"
#include "support/viewer_session.h"
#include "support/widget_tree.h"

#include "toolkit/image_box.h"
#include "viewer/commands.h"

#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_File_Chooser.H>
#include <FL/Fl_Printer.H>
#include <FL/fl_ask.H>
#include <opencv2/imgcodecs.hpp>

#include <cstring>
#include <filesystem>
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

private:
    static void poll(void* data)
    {
        Fl::repeat_timeout(0.05, poll, data);
        auto* self = static_cast<PrintDialogAnswers*>(data);
        // One window a tick: an answer hides it, which ends the walk through the windows.
        for (Fl_Window* window = Fl::first_window(); window; window = Fl::next_window(window)) {
            const char* title = window->label() ? window->label() : "";
            if (std::strcmp(title, Fl_Printer::dialog_title) == 0) {
                self->answerPrintDialog(*window);
                return;
            }
            if (std::strcmp(title, Fl_PostScript_File_Device::file_chooser_title) == 0) {
                self->answerChooser(*window);
                return;
            }
        }
    }

    void answerPrintDialog(Fl_Window& window)
    {
        statusWhileAsked = statusText(viewer_);
        ++dialogsAnswered;
        auto* printer = static_cast<Fl_Choice*>(labelled(window, Fl_Printer::dialog_printer));
        printer->value(0);
        printer->do_callback();
        labelled(window, print_ ? Fl_Printer::dialog_print_button : Fl_Printer::dialog_cancel_button)->do_callback();
    }

    void answerChooser(Fl_Window& window)
    {
        ++dialogsAnswered;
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
};

// A viewer showing one colour, fitted.
Xom_Image_Viewer& openSolidColour(ViewerSession& session, const TempDir& dir, const cv::Scalar& bgr)
{
    writeImageFile(dir.file("solid.png"), cv::Mat(150, 200, CV_8UC3, bgr));
    return session.open(dir.file("solid.png"));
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

TEST(PrintCommand, PrintsOnePageWithThePictureInTheMiddle)
{
    TempDir dir;
    ViewerSession session;
    Xom_Image_Viewer& viewer = openSolidColour(session, dir, cv::Scalar(30, 120, 220));
    const Xom_Box& picture = *viewer.picture();
    const std::string output = dir.file("page.ps");
    {
        PrintDialogAnswers answers(viewer, true, output);
        cbPrint(nullptr, &viewer);
        EXPECT_EQ(answers.dialogsAnswered, 2);
        EXPECT_EQ(answers.statusWhileAsked, "Printing...");
    }
    EXPECT_EQ(statusText(viewer), "Printing done!");
    const std::string page = readFileBytes(output);
    EXPECT_NE(page.find("%%Page: 1 1"), std::string::npos);
    EXPECT_EQ(page.find("%%Page: 2"), std::string::npos);
    EXPECT_NE(page.find("Times-Roman"), std::string::npos) << "the date line";
    // The picture is drawn with its middle at the page's middle, at its size on screen.
    const std::string centred = std::to_string(-(picture.w() / 2) - picture.x()) + " " +
                                std::to_string(-(picture.h() / 2) - picture.y()) + " translate";
    EXPECT_NE(page.find(centred), std::string::npos) << centred;
    EXPECT_NE(page.find(std::to_string(picture.w()) + " " + std::to_string(picture.h()) + " true CII"), std::string::npos);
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
