// Help menu: Website..., Downloads..., Check for Update..., About... (with the about box).

#include "viewer/commands.h"
#include "viewer/help_commands.h"

#include "platform/shell.h"
#include "platform/update_checker.h"
#include "toolkit/dialogs.h"
#include "toolkit/image_box.h"
#include "toolkit/inputs.h"
#include "toolkit/layouts.h"

#include <sstream>

namespace Pmx {

namespace {

// Help menu commands. Website and Downloads open their address in the browser through openPage,
// which reports a failure on the viewer's status bar. Check for Update hands everything to the
// update checker's own dialog. About puts a credit line on the status bar, runs the modal box that
// aboutDialog builds from aboutText's HTML, and then sets the status bar back to Ready.
// aboutDialog fills a Xom_Dialog with a heading, a separator, an HTML view and an OK button, and
// then blocks in runModalDialog.
constexpr char aboutCredit[] = "Pelmox Photo Viewer 1.5.2 by PELMOX, built with FLTK and OpenCV.";
constexpr Fl_Color aboutBoxColour = 0x4a545900;
constexpr Fl_Color aboutSelectionColour = 0xe6e6ff00;
constexpr Fl_Color aboutSeparatorColour = 0x8e8e8e00;

// Fixed paragraphs joined with the two shared addresses; each address is both the link target and
// the link text.
std::string aboutText()
{
    std::ostringstream html;
    html << "<p>Pelmox Photo Viewer is an application to view images and to edit them.</p>"
         << "<p>Made by PELMOX with the Fast Light Toolkit (FLTK) and the OpenCV library.</p>"
         << "<p>Web site: <a href=\"" << websiteAddress << "\">" << websiteAddress << "</a><br>"
         << "Downloads: <a href=\"" << downloadsAddress << "\">" << downloadsAddress << "</a></p>"
         << "<p><i>Questions, ideas and bug reports are welcome through the web site.</i></p>"
         << "<p><b><i>This software is provided as it is. The maker is not responsible for any damages "
            "caused by the use of this software.</i></b></p>";
    return html.str();
}

// Opens the page in the user's browser; the viewer, when there is one, says when no program
// could be started for it.
void openPage(void* data, const char* address, const char* what)
{
    guardedCall([=] {
        if (Platform::openWebAddress(address))
            return;
        // When opening fails and data is null, the failure goes unreported.
        if (auto* viewer = static_cast<Xom_Image_Viewer*>(data))
            viewer->statusBar->showMessage(Platform::noProgramText(what), 10);
    });
}

} // namespace

void cbWebsite(Fl_Widget*, void* data)
{
    openPage(data, websiteAddress, "the website");
}

void cbDownloads(Fl_Widget*, void* data)
{
    openPage(data, downloadsAddress, "the downloads page");
}

void cbCheckForUpdate(Fl_Widget*, void*)
{
    guardedCall([] { win_sparkle_check_update_with_ui(); });
}

void cbAbout(Fl_Widget*, void* data)
{
    runCommandAtOnce(data, [](Xom_Image_Viewer& viewer) {
        // The credit stays shown while the modal box is open, and Ready replaces it once the box
        // closes.
        viewer.statusBar->showMessage(aboutCredit, 100000);
        // The body text is 11-point white Helvetica and the heading 14-point bold; the same colour
        // is passed as both box and dialog colour.
        aboutDialog(aboutText(), {11, FL_HELVETICA, FL_WHITE, 240}, {14, FL_HELVETICA_BOLD, FL_WHITE, 0},
                    aboutBoxColour, aboutSelectionColour, aboutBoxColour);
        viewer.statusBar->showMessage("Ready", 100000);
    });
}

int aboutDialog(const std::string& html, const TextStyle& text, const TextStyle& title, Fl_Color boxColor,
                Fl_Color selectionColor, Fl_Color dialogColour)
{
    auto* dialog = new Xom_Dialog(510, 340, "About");
    dialog->color(dialogColour);
    dialog->mainColumn->color(dialogColour);
    // The dialog colour is split into bytes because content and buttonArea take setColor with
    // separate components, not an Fl_Color.
    uchar r, g, b;
    Fl::get_color(dialogColour, r, g, b);
    dialog->content->setColor(r, g, b);
    dialog->buttonArea->setColor(r, g, b);

    dialog->beginContent();
    auto* heading = new Xom_Box(0, 0, 510, 25);
    heading->color(boxColor);
    heading->text = "Pelmox Photo Viewer v1.5.2 (64 bit)";
    heading->textSize = title.size;
    heading->textFont = title.font;
    heading->textColor = title.color;
    heading->textAlign = title.align;
    heading->autoSize = true;
    auto* separator = new Xom_Box(0, 0, 510, 1);
    separator->box(FL_FLAT_BOX);
    separator->color(aboutSeparatorColour);
    dialog->endContent();

    // The HTML view gets its own row, 230 high, added after the heading section is closed.
    Xom_HLayout* row = dialog->content->addHLayout(230, 0);
    row->color(dialogColour);
    row->begin();
    makeHtmlView(490, 25, html, text, boxColor, selectionColor);
    row->end();

    Xom_HLayoutLR* buttons = dialog->buttonArea->addRow(23);
    buttons->color(dialogColour);
    buttons->beginRight();
    dialog->okButton = makeDialogButton("OK");
    dialog->okButton->color(dialogColour);
    dialog->okButton->selection_color(dialogColour);
    dialog->end();
    setDialogMargins(*dialog, {10, 10, 10, 0}, {10, 16, 10, 0});
    // The result of runModalDialog is returned, though cbAbout ignores it.
    return runModalDialog(*dialog, 255, 170);
}

} // namespace Pmx
