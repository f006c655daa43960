#include "support/fixtures.h"
#include "support/image_bytes.h"
#include "support/jpeg_files.h"
#include "support/program_session.h"
#include "support/temp_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace PmxTest;

namespace {

constexpr const char* untitled = "Pelmox Photo Viewer (1.5.2)";

// How the program is started (arguments beginning with '@' name files of the test's folder)
// and the title its window must show.
struct StartCase {
    const char* name;
    std::vector<std::string> arguments;
    const char* title;
};

void PrintTo(const StartCase& startCase, std::ostream* out)
{
    *out << startCase.name;
}

class Startup : public testing::TestWithParam<StartCase> {
protected:
    void SetUp() override
    {
        writeImageFile(files.file("photo.png"), makeGradient(64, 48, CV_8UC3));
        std::ofstream(files.file("garbage.png"), std::ios::binary) << "not a picture at all";
    }

    std::vector<std::string> arguments() const
    {
        std::vector<std::string> argv;
        for (const auto& argument : GetParam().arguments)
            argv.push_back(argument.rfind("@", 0) == 0 ? files.file(argument.substr(1)) : argument);
        return argv;
    }

    // A screen whose work area is 1920 x 1040, as on a desktop with a 40-pixel task bar.
    ProgramSession session{1920, 1040};
    TempDir files;
};

// How a run of the program ended: its exit code (128 + the signal that ended it) and all it
// and its children wrote to the standard error.
struct Ending {
    int code = -1;
    std::string errors;
};

// Runs the command (no shell) to its end, given a minute at most.
Ending runToTheEnd(std::vector<std::string> command)
{
    command.insert(command.begin(), {"timeout", "60"});
    std::vector<char*> argv;
    for (auto& argument : command)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    int errors[2];
    if (pipe2(errors, O_CLOEXEC) != 0)
        return {};
    const pid_t child = fork();
    if (child == 0) {
        dup2(errors[1], STDERR_FILENO);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(errors[1]);
    Ending ending;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = read(errors[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            ending.errors.append(buffer, static_cast<size_t>(n));
    close(errors[0]);
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child)
        ending.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return ending;
}

// A start without a screen: how the display is (not) named, the toolkit's message for it,
// and whether a start-up photo is being read when the program finds out.
struct DisplayCase {
    const char* name;
    std::vector<std::string> environment; // for env(1)
    const char* message;
    bool photo;
};

void PrintTo(const DisplayCase& displayCase, std::ostream* out)
{
    *out << displayCase.name;
}

class WithoutADisplay : public testing::TestWithParam<DisplayCase> {
protected:
    static void SetUpTestSuite()
    {
        // Large enough that its reading, reduced and whole, is under way when the toolkit
        // finds no display.
        folder = new TempDir;
        ASSERT_TRUE(writeJpeg(folder->file("photo.jpg"), makePhotoLike(4000, 3000), 92, Chroma::Subsampled420));
    }
    static void TearDownTestSuite()
    {
        delete folder;
        folder = nullptr;
    }

    static TempDir* folder;
};

TempDir* WithoutADisplay::folder = nullptr;

} // namespace

TEST_P(Startup, OpensItsWindowKeepsItOnEscapeAndEndsWhenClosed)
{
    ASSERT_FALSE(session.start(arguments()).empty()) << "no window appeared";
    EXPECT_EQ(session.waitForTitle(GetParam().title), GetParam().title);
    const std::string geometry = session.xdotool({"getwindowgeometry", session.window()});
    EXPECT_NE(geometry.find("Geometry: 960x520"), std::string::npos) << geometry;

    session.key("Escape");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(session.running()) << "Escape closed the program";
    EXPECT_EQ(session.title(), GetParam().title);

    session.askToClose();
    EXPECT_EQ(session.waitForExit(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, Startup,
    testing::Values(StartCase{"NoArgument", {}, untitled},
                    StartCase{"AnImage", {"@photo.png"}, "photo.png [64 x 48px] - Pelmox Photo Viewer (1.5.2)"},
                    StartCase{"AMissingFile", {"@missing.png"}, untitled},
                    StartCase{"AGarbageFile", {"@garbage.png"}, untitled},
                    StartCase{"ARelativePath", {"some/relative/photo.jpg"}, untitled},
                    StartCase{"TwoArguments", {"@photo.png", "@garbage.png"}, untitled}),
    [](const testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

// The program says what the toolkit says and ends with code 1, every time: no thread of its own
// runs yet, and the end destroys nothing under one.
TEST_P(WithoutADisplay, SaysSoAndEndsWithCodeOneEveryTime)
{
    std::vector<std::string> command = {"env"};
    command.insert(command.end(), GetParam().environment.begin(), GetParam().environment.end());
    command.push_back(PMX_PROGRAM);
    if (GetParam().photo)
        command.push_back(folder->file("photo.jpg"));
    for (int start = 0; start < 20; ++start) {
        SCOPED_TRACE("start " + std::to_string(start + 1));
        const Ending ending = runToTheEnd(command);
        EXPECT_EQ(ending.code, 1);
        // Only the message: nothing that aborted ("pure virtual method called", a library's
        // "terminated TLS container"), no sanitizer report.
        EXPECT_EQ(ending.errors, GetParam().message);
        if (HasFailure())
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Starts, WithoutADisplay,
    testing::Values(DisplayCase{"NoDisplay", {"-u", "DISPLAY"}, "Can't open display: \n", false},
                    DisplayCase{"NoDisplayWithAPhoto", {"-u", "DISPLAY"}, "Can't open display: \n", true},
                    // No server listens there, and no network is tried for a local socket.
                    DisplayCase{"ADisplayWithoutServer", {"DISPLAY=unix:65000"}, "Can't open display: unix:65000\n",
                                false},
                    DisplayCase{"ADisplayWithoutServerWithAPhoto", {"DISPLAY=unix:65000"},
                                "Can't open display: unix:65000\n", true}),
    [](const testing::TestParamInfo<DisplayCase>& info) { return std::string(info.param.name); });

// Runs xdotool with these arguments on one screen; its output, line ends trimmed.
using Xdotool = std::function<std::string(std::vector<std::string>)>;

// Runs the program with this file on a screen of its own, which goes away once the window is
// there and `beforeTheLoss` has driven it on that screen; how the program ended.
Ending runUntilTheDisplayGoes(const std::string& file,
                              const std::function<void(const Xdotool&, const std::string& window)>& beforeTheLoss = {})
{
    auto display = std::make_unique<PrivateDisplay>();
    const std::string name = display->name();
    std::thread server([&display, &name, &beforeTheLoss] {
        const Xdotool xdotool = [&name](std::vector<std::string> arguments) {
            arguments.insert(arguments.begin(), {"timeout", "60", "xdotool"});
            std::string output = runAndCapture(arguments, {"DISPLAY=" + name});
            while (!output.empty() && output.back() == '\n')
                output.pop_back();
            return output;
        };
        const std::string window = xdotool({"search", "--sync", "--onlyvisible", "--name", "Pelmox Photo Viewer"});
        if (beforeTheLoss)
            beforeTheLoss(xdotool, window);
        display.reset();
    });
    const Ending ending = runToTheEnd({"env", "DISPLAY=" + name, PMX_PROGRAM, file});
    server.join();
    return ending;
}

// Losing the display is a fatal error of the toolkit: while a file is being read, the program
// says what the toolkit says and ends with code 1, as cleanly as without a display.
TEST(DisplayLost, WhileAFileIsReadTheProgramSaysSoAndEndsWithCodeOne)
{
    // The settings the end stores go to a HOME of the test's own.
    TempHome home;
    TempDir folder;
    // A header that never ends, in a file of 8 GiB that takes no room.
    writeSparse(folder.file("endless.pgm"), "P5\n#", uint64_t{8} << 30);
    const Ending ending = runUntilTheDisplayGoes(folder.file("endless.pgm"));
    EXPECT_EQ(ending.code, 1);
    EXPECT_EQ(ending.errors, "X I/O error\n");
}

// The step to 2.png changes what the settings store as the recent file.
TEST(DisplayLost, TheProgramStoresTheSettingsOfItsRunBeforeItEnds)
{
    TempHome home;
    TempDir folder;
    writeImageFile(folder.file("1.png"), makeGradient(32, 24, CV_8UC3));
    writeImageFile(folder.file("2.png"), makeGradient(40, 30, CV_8UC3));
    const auto stepToTheSecond = [](const Xdotool& xdotool, const std::string& window) {
        const auto titled = [&](const std::string& name) {
            return eventually([&] { return xdotool({"getwindowname", window}).rfind(name + " [", 0) == 0; });
        };
        EXPECT_TRUE(titled("1.png"));
        xdotool({"windowfocus", "--sync", window});
        xdotool({"key", "Left"});
        EXPECT_TRUE(titled("2.png"));
    };
    const Ending ending = runUntilTheDisplayGoes(folder.file("1.png"), stepToTheSecond);
    EXPECT_EQ(ending.code, 1);
    EXPECT_EQ(ending.errors, "X I/O error\n");
    const std::string settings =
        readFileBytes((home.path() / ".fltk" / "PELMOX" / "Pelmox-Photo-Viewer.prefs").string());
    EXPECT_NE(settings.find("\nRecent_File:" + folder.file("2.png") + "\n"), std::string::npos) << settings;
}
