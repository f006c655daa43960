#pragma once

#include <functional>
#include <string>
#include <vector>

class Fl_Window;

// Tests stand in for the person in front of the screen here: modal dialogs and native
// file choosers call these replaceable functions when they are set, and behave normally
// when they are empty.
namespace Pmx {

// What a native file chooser was asked to show.
struct FileChooserRequest {
    int type = 0;            // Fl_Native_File_Chooser::Type
    std::string title;
    std::string filter;
    int filterValue = 0;     // the filter preselected
    std::string presetFile;
    std::string directory;   // the folder it opens in
};

// What the stand-in answers, in the chooser's own terms.
struct FileChooserAnswer {
    int showResult = 1;               // as Fl_Native_File_Chooser::show: 0 chosen, 1 cancelled, -1 failed
    std::vector<std::string> files;   // the chosen paths
    int filterValue = 0;              // the filter the "user" picked
};

using FileChooserStandIn = std::function<FileChooserAnswer(const FileChooserRequest&)>;

// Called with a modal window once it is shown and before its loop waits for the first
// event: the stand-in may set values, press buttons or close the window.
using ModalStandIn = std::function<void(Fl_Window& window)>;

void setFileChooserStandIn(FileChooserStandIn standIn);
const FileChooserStandIn& fileChooserStandIn();

void setModalStandIn(ModalStandIn standIn);
const ModalStandIn& modalStandIn();

} // namespace Pmx
