#include "toolkit/file_dialogs.h"

#include "toolkit/chooser_start.h"
#include "toolkit/desktop_loop.h"
#include "toolkit/modal_seam.h"

#include <FL/Fl.H>
#include <FL/Fl_Native_File_Chooser.H>

#include <cstring>
#include <map>

namespace Pmx {

namespace {

constexpr std::size_t filterMemorySize = 1024;

// The filter text of the latest dialog (empty after a folder dialog), not necessarily
// terminated when the text filled it, and the filter the user picked in that dialog.
char lastFilter[filterMemorySize] = {};
int lastFilterIndex = 0;

// What the test stand-in answered, by chooser: a toolkit chooser cannot be told which files
// were chosen, so the count and the chosen name are taken from here for those choosers.
std::map<const Fl_Native_File_Chooser*, FileChooserAnswer>& standInAnswers()
{
    static std::map<const Fl_Native_File_Chooser*, FileChooserAnswer> answers;
    return answers;
}

const FileChooserAnswer* standInAnswer(const Fl_Native_File_Chooser* chooser)
{
    const auto found = standInAnswers().find(chooser);
    return found == standInAnswers().end() ? nullptr : &found->second;
}

// FLTK 1.3's choosers copy each filter's name and pattern into 1024-byte buffers without
// bounds, so longer ones are cut to fit before the chooser sees them.
std::string fittedFilter(const char* filter)
{
    constexpr std::size_t longest = filterMemorySize - 1;
    std::string fitted;
    std::size_t partLength = 0;
    bool inName = std::strchr(filter, '\t') != nullptr;
    for (const char* c = filter; *c; ++c) {
        if (*c == '\n' || *c == '\r') {
            partLength = 0;
            inName = std::strchr(c, '\t') != nullptr;
        } else if (*c == '\t' && inName) {
            partLength = 0;
            inName = false;
        } else if (++partLength > longest) {
            continue;
        }
        fitted.push_back(*c);
    }
    return fitted;
}

// Shows the chooser, or asks the stand-in in its place; gives the number of chosen entries
// and leaves the picked filter in the chooser.
int showChooser(Fl_Native_File_Chooser& chooser)
{
    const FileChooserStandIn& standIn = fileChooserStandIn();
    if (!standIn) {
        standInAnswers().erase(&chooser);
        const DesktopLoopWatch watch;
        return chooser.show() == 0 && chooser.filename() ? chooser.count() : 0;
    }
    FileChooserRequest request;
    request.type = chooser.type();
    request.title = chooser.title() ? chooser.title() : "";
    request.filter = chooser.filter() ? chooser.filter() : "";
    request.filterValue = lastFilterIndex;
    request.presetFile = chooser.preset_file() ? chooser.preset_file() : "";
    request.directory = chooser.directory() ? chooser.directory() : "";
    FileChooserAnswer answer = standIn(request);
    const int chosen = answer.showResult == 0 ? static_cast<int>(answer.files.size()) : 0;
    chooser.filter_value(answer.filterValue);
    standInAnswers()[&chooser] = std::move(answer);
    return chosen;
}

int runDialog(Fl_Native_File_Chooser*& chooser, int type, const char* filter, const char* title,
              const char* presetFile)
{
    // The desktop's chooser matches folders against the filter too and greys out those that
    // fail it, so a folder dialog has none.
    if (!filter || type == Fl_Native_File_Chooser::BROWSE_DIRECTORY)
        filter = "";
    if (std::strncmp(lastFilter, filter, filterMemorySize) != 0) {
        std::memset(lastFilter, 0, sizeof lastFilter);
        std::memcpy(lastFilter, filter, strnlen(filter, filterMemorySize));
        lastFilterIndex = 0;
    }
    if (!chooser) {
        chooser = new Fl_Native_File_Chooser;
        standInAnswers().erase(chooser);
    }
    chooser->type(type);
    chooser->title(title);
    const std::string fitted = fittedFilter(filter);
    chooser->filter(fitted.empty() ? nullptr : fitted.c_str());
    chooser->filter_value(lastFilterIndex);
    // FLTK's own chooser takes an empty name for the top of the file system, whatever folder
    // it was told: an empty name is no name.
    if (presetFile)
        chooser->preset_file(*presetFile ? presetFile : nullptr);
    // Told nothing, the desktop's chooser shows recently used files and FLTK's the working
    // folder.
    const std::string start = chooserStartFolder(presetFile ? presetFile : "");
    chooser->directory(start.empty() ? nullptr : start.c_str());
    const int result = showChooser(*chooser);
    if (result > 0)
        chooserEndedWith(chosenFileName(chooser), type == Fl_Native_File_Chooser::BROWSE_DIRECTORY);
    const FileChooserAnswer* answer = standInAnswer(chooser);
    lastFilterIndex = answer ? answer->filterValue : chooser->filter_value();
    // The dialog swallowed the release of the keys and buttons that opened it.
    Fl::e_state = 0;
    return result;
}

int chooserType(int mode)
{
    switch (mode) {
    case 1: return Fl_Native_File_Chooser::BROWSE_MULTI_FILE;
    case 2: return Fl_Native_File_Chooser::BROWSE_SAVE_FILE;
    case 3: return Fl_Native_File_Chooser::BROWSE_DIRECTORY;
    default: return Fl_Native_File_Chooser::BROWSE_FILE;
    }
}

} // namespace

int fileDialog(Fl_Native_File_Chooser*& chooser, int mode, const char* filter, const char* title,
               const char* presetFile)
{
    return runDialog(chooser, chooserType(mode), filter, title, presetFile);
}

int openFileDialog(Fl_Native_File_Chooser*& chooser, const std::string& filter, const std::string& title,
                   const std::string& presetFile)
{
    return runDialog(chooser, Fl_Native_File_Chooser::BROWSE_FILE, filter.c_str(), title.c_str(),
                     presetFile.c_str());
}

int directoryDialog(Fl_Native_File_Chooser*& chooser, const std::string& title)
{
    return runDialog(chooser, Fl_Native_File_Chooser::BROWSE_DIRECTORY, nullptr, title.c_str(), nullptr);
}

std::string chosenFileName(Fl_Native_File_Chooser*& chooser)
{
    if (!chooser)
        return {};
    if (const FileChooserAnswer* answer = standInAnswer(chooser))
        return answer->files.empty() ? std::string() : answer->files.front();
    const char* name = chooser->filename(0);
    return name ? name : "";
}

} // namespace Pmx
