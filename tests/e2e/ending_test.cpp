// The program asked to end from outside ends as Exit ends it: cleanly, with its settings
// stored, also while a dialog runs a loop of its own.

#include "support/fixtures.h"
#include "support/program_session.h"

#include <gtest/gtest.h>

#include <csignal>
#include <ostream>
#include <string>

using namespace PmxTest;

namespace {

const std::string appTitle = " - Pelmox Photo Viewer (1.5.2)";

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
