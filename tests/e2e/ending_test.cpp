// The program asked to end from outside ends as Exit ends it: cleanly, with its settings
// stored, also while a dialog runs a loop of its own. Closed or asked to end during long work,
// it ends at once, with no file half written.

#include "support/fixtures.h"
#include "support/jpeg_files.h"
#include "support/program_session.h"

#include "processing/image_utils.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

using namespace PmxTest;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

const std::string appTitle = " - Pelmox Photo Viewer (1.5.2)";
// Inside the window: the titles of the " File " and " Edit " menus.
const cv::Point fileMenu(21, 12);
const cv::Point editMenu(67, 12);
// A program that answers ends within a second; one that waits for its work, after it.
constexpr double secondsToEndAtMost = 5.0;

// What is open when the signal comes.
enum class Opened { Nothing, DesktopChooser, OwnChooser, Question };

struct SignalCase {
    const char* name;
    int signal;
    Opened opened;
};

void PrintTo(const SignalCase& signalCase, std::ostream* out)
{
    *out << signalCase.name;
}

class EndingSignal : public testing::TestWithParam<SignalCase> {};

// The two ways a person ends the program: Exit (Alt+F4) and the window's close button.
struct PersonEnding {
    const char* name;
    bool exit;
};

void PrintTo(const PersonEnding& ending, std::ostream* out)
{
    *out << ending.name;
}

class EndingDuringNonLocalMeans : public testing::TestWithParam<PersonEnding> {};

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The folder a batch job made in `folder`, found by its prefix; empty while there is none.
fs::path madeFolder(const fs::path& folder, const std::string& prefix)
{
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_directory() && entry.path().filename().string().rfind(prefix, 0) == 0)
            return entry.path();
    return {};
}

// Takes the folder FLTK's chooser starts in: that of the picture shown.
void takeStartFolder(const ProgramSession& session, const std::string& chooser)
{
    session.xdotool({"windowfocus", "--sync", chooser});
    session.xdotool({"key", "Return"});
}

// Opens the chooser of Open (the desktop's or FLTK's own, as the HOME says) or Delete's
// question; whether it came.
bool open(const ProgramSession& session, Opened opened)
{
    if (opened == Opened::Nothing)
        return true;
    const bool question = opened == Opened::Question;
    const std::string name = question ? "Warning" : "Open File";
    return session.pressUntil(question ? "Delete" : "ctrl+o", [&] {
        return !session.xdotool({"search", "--onlyvisible", "--name", "^" + name + "$"}).empty();
    });
}

} // namespace

// The step to 2.png changes what the settings store as the recent file.
TEST_P(EndingSignal, EndsWithCodeZeroAndStoresTheSettings)
{
    TempDir folder;
    writeImageFile(folder.file("1.png"), makeGradient(32, 24, CV_8UC3));
    writeImageFile(folder.file("2.png"), makeGradient(40, 30, CV_8UC3));
    const std::string second = "2.png [40 x 30px]" + appTitle;

    const bool desktopChooser = GetParam().opened == Opened::DesktopChooser;
    ProgramSession session(1920, 1040, desktopChooser ? TempHome::DesktopChooser : TempHome::None);
    ASSERT_FALSE(session.start({folder.file("1.png")}).empty());
    ASSERT_EQ(session.waitForTitle("1.png [32 x 24px]" + appTitle), "1.png [32 x 24px]" + appTitle);
    session.key("Left");
    ASSERT_EQ(session.waitForTitle(second), second);
    ASSERT_TRUE(open(session, GetParam().opened));

    ASSERT_EQ(kill(session.pid(), GetParam().signal), 0);
    EXPECT_EQ(session.waitForExit(), 0);
    const std::string settings = readFileBytes(session.settingsFile());
    EXPECT_NE(settings.find("\nRecent_File:" + folder.file("2.png") + "\n"), std::string::npos) << settings;
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignal,
                         testing::Values(SignalCase{"Terminate", SIGTERM, Opened::Nothing},
                                         SignalCase{"HangUp", SIGHUP, Opened::Nothing},
                                         SignalCase{"TerminateInTheDesktopChooser", SIGTERM, Opened::DesktopChooser},
                                         SignalCase{"TerminateInFltksChooser", SIGTERM, Opened::OwnChooser},
                                         SignalCase{"HangUpInAQuestion", SIGHUP, Opened::Question}),
                         [](const testing::TestParamInfo<SignalCase>& info) { return std::string(info.param.name); });

// A photo of 24 megapixels, on which non-local means at its highest level works for half a
// minute on an idle machine: the program ends as soon as its window goes, leaving the filter's
// work to the end of the process.
TEST_P(EndingDuringNonLocalMeans, EndsTheProgramAtOnceWithItsSettingsStored)
{
    TempDir folder;
    const std::string photo = folder.file("photo.jpg");
    ASSERT_TRUE(writeJpeg(photo, makePhotoLike(6000, 4000), 92, Chroma::Subsampled420));
    const std::string title = "photo.jpg [6000 x 4000px]" + appTitle;

    ProgramSession session;
    session.skipLeakCheckAtExit();
    ASSERT_FALSE(session.start({photo}).empty());
    ASSERT_EQ(session.waitForTitle(title), title);
    const std::string level = "Specify the Denoising Level!";
    const std::string dialog = session.pickMenuItem(editMenu, {18, 0}, level);
    ASSERT_FALSE(dialog.empty()) << "no level was asked for";
    session.xdotool({"windowfocus", "--sync", dialog});
    session.xdotool({"key", "ctrl+a"});
    session.xdotool({"type", "49"});
    session.xdotool({"key", "Return"});
    ASSERT_TRUE(eventually([&] { return session.shownWindow(level).empty(); }));

    const Clock::time_point asked = Clock::now();
    if (GetParam().exit)
        session.key("alt+F4");
    else
        session.askToClose();
    EXPECT_EQ(session.waitForExit(), 0);
    EXPECT_LT(secondsSince(asked), secondsToEndAtMost);
    const std::string settings = readFileBytes(session.settingsFile());
    EXPECT_NE(settings.find("\nRecent_File:" + photo + "\n"), std::string::npos) << settings;
}

INSTANTIATE_TEST_SUITE_P(Endings, EndingDuringNonLocalMeans,
                         testing::Values(PersonEnding{"Exit", true}, PersonEnding{"CloseButton", false}),
                         [](const testing::TestParamInfo<PersonEnding>& info) { return std::string(info.param.name); });

// The window closes while a file's properties are shown beside it: the program ends with its
// window.
TEST(EndingWithTheWindow, ClosingEndsTheProgramThoughAFilesPropertiesAreShown)
{
    TempDir folder;
    writeImageFile(folder.file("photo.png"), makeGradient(32, 24, CV_8UC3));
    const std::string title = "photo.png [32 x 24px]" + appTitle;
    ProgramSession session;
    session.skipLeakCheckAtExit();
    ASSERT_FALSE(session.start({folder.file("photo.png")}).empty());
    ASSERT_EQ(session.waitForTitle(title), title);
    session.key("alt+Return");
    ASSERT_FALSE(session.waitForWindow("photo.png Properties").empty()) << "no properties were shown";

    const Clock::time_point asked = Clock::now();
    session.askToClose();
    EXPECT_EQ(session.waitForExit(), 0);
    EXPECT_LT(secondsSince(asked), secondsToEndAtMost);
}

// Batch Invert writes two pictures, then reads one for half a minute when the window closes:
// the reading stops, the program ends at once, and the two files written are those of a whole
// run, with nothing else beside them.
TEST(EndingDuringABatchJob, ClosingStopsAfterTheFilesWrittenAndEndsAtOnce)
{
    TempDir folder;
    writeImageFile(folder.file("1.png"), makeGradient(64, 48, CV_8UC3));
    writeImageFile(folder.file("2.png"), makePhotoLike(64, 48));
    writeEndlessJpeg(folder.file("3.jpg"));
    writeImageFile(folder.file("4.png"), makeGradient(48, 64, CV_8UC1));
    TempDir wholeRun;
    for (const char* name : {"1.png", "2.png"})
        fs::copy_file(folder.file(name), wholeRun.file(name));
    ASSERT_EQ(Pmx::batchInvert(wholeRun.path().string(), {}, nullptr).written, 2);
    const fs::path expected = madeFolder(wholeRun.path(), "Inverted-");
    const auto writtenWhole = [&expected](const fs::path& output, const char* name) {
        return readFileBytes((output / name).string()) == readFileBytes((expected / name).string());
    };

    ProgramSession session;
    session.skipLeakCheckAtExit();
    ASSERT_FALSE(session.start({folder.file("1.png")}).empty());
    ASSERT_EQ(session.waitForTitle("1.png [64 x 48px]" + appTitle), "1.png [64 x 48px]" + appTitle);
    const std::string chooser = session.pickMenuItem(editMenu, {12}, "Select the images directory!");
    ASSERT_FALSE(chooser.empty()) << "no folder chooser came";
    takeStartFolder(session, chooser);
    fs::path output;
    ASSERT_TRUE(eventually([&] {
        output = madeFolder(folder.path(), "Inverted-");
        return !output.empty() && writtenWhole(output, "1.png") && writtenWhole(output, "2.png");
    }, 60.0)) << "the job did not write the first two files";

    const Clock::time_point asked = Clock::now();
    session.askToClose();
    EXPECT_EQ(session.waitForExit(), 0);
    EXPECT_LT(secondsSince(asked), secondsToEndAtMost);
    EXPECT_EQ(fileNames(output), (std::vector<std::string>{"1.png", "2.png"}));
    EXPECT_TRUE(writtenWhole(output, "1.png") && writtenWhole(output, "2.png"));
}

// A logout while a video is made: the program ends with its settings stored, and the video,
// cut short, is removed with whatever was written of it.
TEST(EndingDuringABatchJob, ASignalToEndRemovesTheVideoCutShort)
{
    TempDir photos;
    for (int i = 10; i < 50; ++i)
        ASSERT_TRUE(writeJpeg(photos.file(std::to_string(i) + ".jpg"), makePhotoLike(1280, 720), 92,
                              Chroma::Subsampled420));
    ProgramSession session(1920, 1040, TempHome::Videos);
    const fs::path videos = session.home().path() / "Videos";
    session.skipLeakCheckAtExit();
    ASSERT_FALSE(session.start({photos.file("10.jpg")}).empty());
    ASSERT_EQ(session.waitForTitle("10.jpg [1280 x 720px]" + appTitle), "10.jpg [1280 x 720px]" + appTitle);
    const std::string chooser = session.pickMenuItem(fileMenu, {4}, "Select Directory");
    ASSERT_FALSE(chooser.empty()) << "no folder chooser came";
    takeStartFolder(session, chooser);
    const std::string size = session.waitForWindow("Create Video From Photos");
    ASSERT_FALSE(size.empty()) << "no size was asked for";
    session.xdotool({"windowfocus", "--sync", size});
    session.xdotool({"key", "Return"});
    ASSERT_TRUE(eventually([&] { return !fs::is_empty(videos); }, 60.0)) << "no video was begun";

    ASSERT_EQ(kill(session.pid(), SIGTERM), 0);
    EXPECT_EQ(session.waitForExit(), 0);
    EXPECT_NE(readFileBytes(session.settingsFile()).find("\nWidth:960\n"), std::string::npos) << "no settings stored";
    EXPECT_EQ(fileNames(videos), std::vector<std::string>{});
}
