#include "support/temp_files.h"
#include "toolkit/chooser_start.h"
#include "toolkit/file_dialogs.h"
#include "toolkit/modal_seam.h"

#include <FL/Fl.H>
#include <FL/Fl_File_Chooser.H>
#include <FL/Fl_Native_File_Chooser.H>
#include <FL/Fl_Window.H>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

using namespace Pmx;

namespace {

// Tabs separate a filter's name from its pattern and newlines separate the filters, so a request's
// filterValue of 0, 1 or 2 selects one of these three entries.
const char* const openFilter = "All Supported Formats\t*.{jpg,jpeg,png}\nPNG\t*.png\nJPEG\t*.{jpg,jpeg}";

// Answers every chooser with a fixed answer and keeps the requests it was shown.
class FileDialogs : public testing::Test {
protected:
    void SetUp() override
    {
        setFileChooserStandIn([this](const FileChooserRequest& request) {
            requests.push_back(request);
            // Shift and button 1 are left in the event state on purpose, so a test can check that
            // the helpers clear it after the chooser returns.
            Fl::e_state = FL_SHIFT | FL_BUTTON1;
            return answer;
        });
    }
    void TearDown() override
    {
        setFileChooserStandIn({});
        // The helpers fill chooser in through the pointer they are given, so the fixture owns
        // whatever they created and deletes it here.
        delete chooser;
    }
    // Every call uses the same title and an empty preset, so requests differ only in their filter
    // and its preselected value.
    int open(const std::string& filter) { return openFileDialog(chooser, filter, "Open File", ""); }

    PmxTest::TempHome home;
    Fl_Native_File_Chooser* chooser = nullptr;
    // The first field follows the chooser's show() result (0 for a choice, 1 for cancel, -1 for an
    // error), then the chosen paths, then the filter the user leaves selected.
    FileChooserAnswer answer;
    std::vector<FileChooserRequest> requests;
};

} // namespace

TEST_F(FileDialogs, NoNameBeforeAnyDialog)
{
    // A null chooser and a chooser that was never shown both give an empty name, not a failure.
    EXPECT_EQ(chosenFileName(chooser), "");
    Fl_Native_File_Chooser* own = new Fl_Native_File_Chooser;
    EXPECT_EQ(chosenFileName(own), "");
    delete own;
}

TEST_F(FileDialogs, ThePickedFilterIsPreselectedNextTimeWithTheSameFilterText)
{
    // Traced: the first request preselects 0 and the user picks 1; the second starts at 1 and
    // cancels with 2 picked; the third starts at 2.
    answer = {0, {"/pics/a.png"}, 1};
    EXPECT_EQ(open(openFilter), 1);
    answer = {1, {}, 2};
    EXPECT_EQ(open(openFilter), 0);
    EXPECT_EQ(open(openFilter), 0);
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].filterValue, 0);
    EXPECT_EQ(requests[1].filterValue, 1);
    EXPECT_EQ(requests[2].filterValue, 2) << "a cancelled dialog still remembers its filter";
    answer = {1, {}, 0};
    Fl_Native_File_Chooser* other = nullptr;
    // A dialog with a different filter text in between replaces what is remembered, so the next
    // dialog with openFilter starts again at the first filter.
    openFileDialog(other, "Other\t*.x", "Open File", "");
    open(openFilter);
    EXPECT_EQ(requests.back().filterValue, 0) << "another filter text in between starts afresh";
    delete other;
}

TEST_F(FileDialogs, AFolderDialogInBetweenStartsTheNextFileDialogAtTheFirstFilter)
{
    answer = {0, {"/pics/a.jpg"}, 2};
    open(openFilter);
    answer = {0, {"/pics"}, 0};
    // A folder dialog returns 1 and leaves the chosen folder as the chooser's name, and it resets
    // the remembered filter for the file dialog after it.
    EXPECT_EQ(directoryDialog(chooser, "Select the images directory!"), 1);
    EXPECT_EQ(chosenFileName(chooser), "/pics");
    open(openFilter);
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].type, Fl_Native_File_Chooser::BROWSE_DIRECTORY);
    EXPECT_EQ(requests[1].filter, "") << "the desktop's chooser greys out the folders a filter does not match";
    EXPECT_EQ(requests[1].title, "Select the images directory!");
    EXPECT_EQ(requests[2].filterValue, 0);
}

TEST_F(FileDialogs, OnlyTheFirst1024BytesOfTheFilterAreRemembered)
{
    // 1000 characters, the five characters of a tab, a pattern and a newline, and 19 more make
    // exactly 1024, so the two filters that follow differ only past the remembered prefix.
    const std::string common = std::string(1000, 'n') + "\t*.x\n" + std::string(19, 'm');
    ASSERT_EQ(common.size(), 1024u);
    answer = {0, {"/a"}, 3};
    open(common + "\t*.one");
    open(common + "\t*.two");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].filter, common + "\t*.two") << "the chooser gets the whole text";
    EXPECT_EQ(requests[1].filterValue, 3);
    // Dropping the first character changes the first 1024 bytes, so the remembered filter no
    // longer applies and the request starts at 0.
    open(common.substr(1));
    EXPECT_EQ(requests[2].filterValue, 0);
}

TEST_F(FileDialogs, OverlongFilterNamesAndPatternsAreCutToWhatTheChooserHolds)
{
    const std::string name(1500, 'n');
    const std::string pattern = "*.{" + std::string(1500, 'p') + "}";
    answer = {1, {}, 0};
    open(name + "\t" + pattern + "\nPNG\t*.png\n" + pattern);
    ASSERT_EQ(requests.size(), 1u);
    // Each name and each pattern is cut on its own to 1023 characters, while short parts and the
    // separators pass through whole.
    EXPECT_EQ(requests[0].filter,
              name.substr(0, 1023) + "\t" + pattern.substr(0, 1023) + "\nPNG\t*.png\n" + pattern.substr(0, 1023));
}

TEST_F(FileDialogs, ModesAndTextsReachTheChooser)
{
    // Mode 1 is multi-file, 2 is save and 3 is directory; 0 and any unlisted mode such as 4 or -1
    // open a single file.
    const std::pair<int, int> modes[] = {
        {1, Fl_Native_File_Chooser::BROWSE_MULTI_FILE}, {2, Fl_Native_File_Chooser::BROWSE_SAVE_FILE},
        {3, Fl_Native_File_Chooser::BROWSE_DIRECTORY},  {0, Fl_Native_File_Chooser::BROWSE_FILE},
        {4, Fl_Native_File_Chooser::BROWSE_FILE},       {-1, Fl_Native_File_Chooser::BROWSE_FILE},
    };
    for (const auto& [mode, type] : modes) {
        fileDialog(chooser, mode, "PNG\t*.png", "Save As", "photo.png");
        EXPECT_EQ(requests.back().type, type) << mode;
        EXPECT_EQ(requests.back().title, "Save As");
        EXPECT_EQ(requests.back().filter, type == Fl_Native_File_Chooser::BROWSE_DIRECTORY ? "" : "PNG\t*.png");
        EXPECT_EQ(requests.back().presetFile, "photo.png");
    }
    Fl_Native_File_Chooser* const kept = chooser;
    // A null filter and a null preset file are accepted, and the filter then reaches the chooser
    // as an empty string.
    fileDialog(chooser, 2, nullptr, "No filter", nullptr);
    EXPECT_EQ(chooser, kept) << "an existing chooser is used again";
    EXPECT_EQ(requests.back().filter, "");
}

TEST_F(FileDialogs, TheResultCountsChosenEntriesOnlyWhenTheDialogEndedWithAChoice)
{
    const std::pair<FileChooserAnswer, int> cases[] = {
        {{0, {"/a.png", "/b.png", "/c.png"}, 0}, 3},
        {{0, {"/a.png"}, 0}, 1},
        {{0, {}, 0}, 0},
        {{1, {"/a.png"}, 0}, 0},
        {{-1, {}, 0}, 0},
    };
    // Only a first field of 0 counts the chosen entries, but chosenFileName reports the first path
    // the chooser holds even after a cancel or an error.
    for (const auto& [given, result] : cases) {
        answer = given;
        EXPECT_EQ(fileDialog(chooser, 1, openFilter, "Pick", nullptr), result);
        EXPECT_EQ(chosenFileName(chooser), given.files.empty() ? "" : given.files.front());
    }
}

TEST_F(FileDialogs, TheEventStateIsClearedAfterEveryDialog)
{
    answer = {0, {"/a.png"}, 0};
    open(openFilter);
    // The event state is cleared after a completed choice, a cancelled save and a folder dialog
    // alike.
    EXPECT_EQ(Fl::event_state(), 0);
    answer = {1, {}, 0};
    fileDialog(chooser, 2, openFilter, "Save As", nullptr);
    EXPECT_EQ(Fl::event_state(), 0);
    directoryDialog(chooser, "Folder");
    EXPECT_EQ(Fl::event_state(), 0);
}

namespace {

// Plays the person in front of FLTK's own chooser: once its window is up, types the given
// name (or clears it, which is what Cancel does), picks a filter and closes the window.
struct ChooserPerson {
    // An empty typedName leaves the chooser without a value, which is how this person cancels.
    std::string typedName;
    int pickedFilter = 0;
    std::string seenTitle;
    int seenFilter = -1;
    std::string seenFolder;

    // Runs as an FLTK timeout: until the chooser's window is up it re-arms itself every 0.02 s,
    // then records what the chooser shows, sets the answer and hides the window so the dialog's
    // wait returns.
    static void act(void* data)
    {
        auto& person = *static_cast<ChooserPerson*>(data);
        Fl_Window* window = Fl::first_window();
        if (!window || !window->shown()) {
            Fl::repeat_timeout(0.02, act, data);
            return;
        }
        // The code treats the window's user data as the Fl_File_Chooser that owns it.
        auto* chooser = static_cast<Fl_File_Chooser*>(window->user_data());
        person.seenTitle = window->label() ? window->label() : "";
        person.seenFilter = chooser->filter_value();
        person.seenFolder = chooser->directory() ? chooser->directory() : "";
        chooser->filter_value(person.pickedFilter);
        chooser->value(person.typedName.c_str());
        window->hide();
    }
};

int withPerson(ChooserPerson& person, const std::function<int()>& dialog)
{
    // The timeout must be armed before the dialog starts, because the dialog blocks in FLTK's
    // event loop, which is what fires it.
    Fl::add_timeout(0.02, ChooserPerson::act, &person);
    // Ctrl is left in the event state so the caller can check that the dialog cleared it.
    Fl::e_state = FL_CTRL;
    return dialog();
}

} // namespace

TEST(RealFileChooser, ChoosingAndCancellingWorkWithoutTheSeam)
{
    const PmxTest::TempHome home;
    const PmxTest::TempDir folder;
    const std::string picture = folder.file("a.png");
    // The file only has to exist for the chooser to accept the typed name; its content is not a
    // picture.
    std::ofstream(picture) << "png";
    Fl_Native_File_Chooser* chooser = nullptr;

    ChooserPerson chooses;
    chooses.typedName = picture;
    chooses.pickedFilter = 1;
    EXPECT_EQ(withPerson(chooses, [&] { return openFileDialog(chooser, openFilter, "Open File", ""); }), 1);
    EXPECT_EQ(chooses.seenTitle, "Open File");
    EXPECT_EQ(chosenFileName(chooser), picture);
    EXPECT_EQ(Fl::event_state(), 0);

    ChooserPerson cancels;
    // This person cancels, so the filter it picks is not what the assertion checks; the filter it
    // saw is the one picked in the previous dialog.
    cancels.pickedFilter = 2;
    EXPECT_EQ(withPerson(cancels, [&] { return openFileDialog(chooser, openFilter, "Open File", ""); }), 0);
    EXPECT_EQ(cancels.seenFilter, 1) << "the filter picked before is preselected";
    EXPECT_EQ(Fl::event_state(), 0);

    // The same chooser again, for a folder: without the filter it had.
    ChooserPerson choosesFolder;
    // The folder dialog runs on the chooser the file dialogs created, which is shown here without
    // the filter it had.
    choosesFolder.typedName = folder.path().string();
    EXPECT_EQ(withPerson(choosesFolder, [&] { return directoryDialog(chooser, "Folder"); }), 1);
    EXPECT_EQ(choosesFolder.seenTitle, "Folder");
    EXPECT_EQ(chosenFileName(chooser), folder.path().string());
    delete chooser;
}

// FLTK's own chooser, told nothing, would open in the working folder.
TEST(RealFileChooser, OpensInTheFolderInViewElseWhereOneLastEnded)
{
    const PmxTest::TempHome home;
    const PmxTest::TempDir inView;
    const PmxTest::TempDir chosen;
    Fl_Native_File_Chooser* chooser = nullptr;
    std::string folderInView = inView.path().string();
    // The lambda holds folderInView by reference, so clearing the string later changes what the
    // chooser is told without setting a new source.
    setFolderInView([&folderInView] { return folderInView; });

    ChooserPerson choosesFolder;
    choosesFolder.typedName = chosen.path().string();
    EXPECT_EQ(withPerson(choosesFolder, [&] { return directoryDialog(chooser, "Folder"); }), 1);
    EXPECT_EQ(choosesFolder.seenFolder, inView.path().string());
    // With no folder in view, the next dialog opens where the last one ended, the chosen folder.
    folderInView.clear();
    ChooserPerson cancels;
    withPerson(cancels, [&] { return openFileDialog(chooser, openFilter, "Open File", ""); });
    EXPECT_EQ(cancels.seenFolder, chosen.path().string());
    // The source is reset before the test ends because it refers to a local that is about to go
    // away.
    setFolderInView({});
    delete chooser;
}
