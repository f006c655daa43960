// First: the X11 headers define None as a macro, which gtest's headers would meet.
#include <gtest/gtest.h>

#include "support/fixtures.h"
#include "support/program_stand_in.h"
#include "support/status_messages.h"
#include "support/temp_files.h"
#include "support/viewer_session.h"
#include "support/widget_tree.h"

#include "platform/update_checker.h"
#include "toolkit/dialogs.h"
#include "toolkit/image_box.h"
#include "toolkit/inputs.h"
#include "toolkit/modal_seam.h"
#include "viewer/commands.h"
#include "viewer/help_commands.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Help_View.H>

#include <cstdlib>
#include <string>

using namespace Pmx;
using namespace PmxTest;

namespace {

// What the about box showed, and how it was closed.
struct SeenAbout {
    std::string title;
    // Size and position of the about window when it would have gone modal.
    int w = 0, h = 0, x = 0, y = 0;
    std::string heading;
    std::string html;
    // The status text read while the box is open, compared with the text left after it closes.
    std::string statusWhileOpen;
};

SeenAbout openAbout(Xom_Image_Viewer& viewer, bool pressOk)
{
    SeenAbout seen;
    // The function handed to setModalStandIn runs when the dialog would go modal. It records the
    // window and closes it, either by OK or by the window's own callback, as the close box would.
    setModalStandIn([&](Fl_Window& window) {
        seen.title = window.label();
        seen.w = window.w();
        seen.h = window.h();
        seen.x = window.x();
        seen.y = window.y();
        // If several boxes have text, the last one findAll returns is kept as the heading.
        for (Xom_Box* box : findAll<Xom_Box>(window))
            if (!box->text.empty())
                seen.heading = box->text;
        const std::vector<Fl_Help_View*> views = findAll<Fl_Help_View>(window);
        if (!views.empty())
            seen.html = views[0]->value();
        seen.statusWhileOpen = viewer.statusBar->message->text;
        // The about window is taken to be an Xom_Dialog so its okButton can be reached.
        auto& dialog = static_cast<Xom_Dialog&>(window);
        if (pressOk)
            dialog.okButton->do_callback();
        else
            window.do_callback();
    });
    // find_item is given the callback, so the About item is found by what it runs, not by its
    // label.
    viewer.menuBar->picked(viewer.menuBar->find_item(cbAbout));
    // Cleared so that later dialogs in the same process are no longer answered by this function.
    setModalStandIn({});
    return seen;
}

} // namespace

TEST(HelpCommands, WebsiteAndDownloadsOpenTheirPagesWithOrWithoutAViewer)
{
    const struct {
        Fl_Callback* command;
        const char* address;
    } links[] = {{cbWebsite, "https://www.pelmox.com/"}, {cbDownloads, "https://www.pelmox.com/downloads/"}};
    for (const auto& link : links) {
        // Each link gets a fresh program named xdg-open whose calls are recorded. The command runs
        // with no viewer, and the check polls because the opener may run after the command
        // returns.
        const ProgramStandIn browser("xdg-open");
        link.command(nullptr, nullptr);
        // calls() must be exactly the address and one newline, which is a single call with that
        // address.
        EXPECT_TRUE(pumpUntil([&] { return browser.calls() == std::string(link.address) + "\n"; })) << link.address;
    }
}

// Website, Downloads and Properties hand what they open to the desktop, and say when no
// program could be started for it.
TEST(ProgramStarts, EachCommandSaysWhenNoProgramCouldBeStartedForWhatItOpens)
{
    TempDir dir;
    writeImageFile(dir.file("photo.png"), makeGradient(40, 30, CV_8UC3));
    ViewerSession session;
    Xom_Image_Viewer& viewer = session.open(dir.file("photo.png"));
    const struct {
        const char* name;
        Fl_Callback* command;
        std::string asked;
        const char* failure;
    } cases[] = {
        {"Website", cbWebsite, "open https://www.pelmox.com/\n",
         "Couldn't open the website: no program to open it with"},
        {"Downloads", cbDownloads, "open https://www.pelmox.com/downloads/\n",
         "Couldn't open the downloads page: no program to open it with"},
        {"Properties", cbProperties, "properties " + dir.file("photo.png") + "\n",
         "Couldn't open the file's properties: no program to open it with"},
    };
    // Each command runs with the program start succeeding and then failing. On success the status
    // stays Ready; on failure it names what could not be opened.
    for (const bool starts : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (starts ? " started" : " not started"));
            // The status is reset before each case so that a failure text left by the case before
            // cannot pass this one.
            viewer.statusBar->restoreDefaultText();
            const ShellAnswers shell(starts);
            c.command(nullptr, &viewer);
            // Any picture work still pending is waited for before the status is read.
            awaitPicture(viewer);
            // asked() holds the request as "open" with the address, or "properties" with the file
            // path, followed by a newline.
            EXPECT_EQ(shell.asked(), c.asked);
            EXPECT_EQ(shownMessage(*viewer.statusBar).first, starts ? "Ready" : c.failure);
        }
    }

    // The desktop's own road: no opener on PATH.
    const std::string path = std::getenv("PATH");
    const TempDir nothing;
    // PATH points at an empty folder so no opener can be found, and it is put back right after the
    // one call so later tests find their programs.
    setenv("PATH", nothing.path().c_str(), 1);
    cbWebsite(nullptr, &viewer);
    setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(shownMessage(*viewer.statusBar), (Message{"Couldn't open the website: no program to open it with", 10}));
}

TEST(HelpCommands, AboutShowsTheNameAndTheTextCentredAndPutsReadyBack)
{
    ViewerSession session;
    Xom_Image_Viewer& viewer = session.open();
    for (const bool pressOk : {true, false}) {
        SCOPED_TRACE(pressOk ? "OK" : "close box");
        const SeenAbout seen = openAbout(viewer, pressOk);
        EXPECT_EQ(seen.title, "About");
        EXPECT_EQ(seen.w, 510);
        EXPECT_EQ(seen.h, 340);
        int X, Y, W, H;
        // The 510 x 340 box is centred in the work area: x is X + W/2 - 255, half of 510, and y
        // uses 170, half of 340.
        Fl::screen_work_area(X, Y, W, H);
        EXPECT_EQ(seen.x, X + W / 2 - 255);
        EXPECT_EQ(seen.y, Y + H / 2 - 170);
        EXPECT_EQ(seen.heading, "Pelmox Photo Viewer v1.5.2 (64 bit)");
        EXPECT_NE(seen.html.find("an application to view images and to edit them"), std::string::npos);
        EXPECT_NE(seen.html.find("<a href=\"https://www.pelmox.com/\">"), std::string::npos);
        EXPECT_NE(seen.html.find("<b><i>This software is provided as it is."), std::string::npos);
        // While the box is open the status shows a line about the program; once it closes, Ready
        // is back.
        EXPECT_EQ(seen.statusWhileOpen, "Pelmox Photo Viewer 1.5.2 by PELMOX, built with FLTK and OpenCV.");
        EXPECT_EQ(viewer.statusBar->message->text, "Ready");
        settle();
    }
}

TEST(HelpCommands, AboutDialogGivesOneForOkOnly)
{
    const TextStyle text{11, FL_HELVETICA, FL_WHITE, 240};
    const TextStyle title{14, FL_HELVETICA_BOLD, FL_WHITE, 0};
    for (const bool pressOk : {true, false}) {
        setModalStandIn([pressOk](Fl_Window& window) {
            auto& dialog = static_cast<Xom_Dialog&>(window);
            // The about dialog must be built with OK only.
            EXPECT_EQ(dialog.cancelButton, nullptr) << "there is no Cancel";
            if (pressOk)
                dialog.okButton->do_callback();
            else
                window.do_callback();
        });
        // aboutDialog returns 1 only when OK closes it; the close box gives 0.
        EXPECT_EQ(aboutDialog("<p>x</p>", text, title, 0x4a545900, 0xe6e6ff00, 0x4a545900), pressOk ? 1 : 0);
        setModalStandIn({});
    }
}

TEST(HelpCommands, CheckForUpdateNeedsNoImageNorViewer)
{
    ViewerSession session;
    session.open();
    EXPECT_EQ(Platform::updateCheckerSettings().appcastUrl,
              "https://www.pelmox.com/updates/pelmox-photo-viewer/appcast.xml");
    EXPECT_TRUE(Platform::updateCheckerSettings().initialised);
    // No network in tests: the feed is a file the checker refuses to fetch.
    win_sparkle_set_appcast_url("file:///dev/null");
    cbCheckForUpdate(nullptr, nullptr);
    Fl_Window* window = nullptr;
    // Polls the open windows for one labelled Software Update whose first child's label starts
    // with the read-failure text; rfind at position 0 tests for that prefix.
    EXPECT_TRUE(pumpUntil([&] {
        for (window = Fl::first_window(); window; window = Fl::next_window(window))
            if (window->label() && std::string(window->label()) == "Software Update")
                return std::string(window->child(0)->label()).rfind("The update information could not be read.", 0) == 0;
        return false;
    }));
    session.close();
    // Closing the session must leave the checker marked as not initialised.
    EXPECT_FALSE(Platform::updateCheckerSettings().initialised) << "closing the viewer shuts the checker down";
}
