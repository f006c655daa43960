#include "support/fixtures.h"
#include "support/private_display.h"
#include "support/temp_files.h"

#include <gtest/gtest.h>
// After the test headers: Xlib defines macros such as None.
#include <X11/Xlib.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace PmxTest;

namespace {

std::string trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

// What a window manager sends when the user clicks the close button.
void askToClose(const std::string& display, unsigned long window)
{
    Display* connection = XOpenDisplay(display.c_str());
    ASSERT_NE(connection, nullptr);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(connection, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(connection, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(connection, window, False, NoEventMask, &event);
    XCloseDisplay(connection);
}

// How the program is started; the file names are made in the test's folder.
struct StartCase {
    const char* name;
    std::vector<std::string> arguments;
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

    std::vector<std::string> programArguments() const
    {
        std::vector<std::string> argv = {PMX_PROGRAM};
        for (const auto& argument : GetParam().arguments)
            argv.push_back(argument.rfind("@", 0) == 0 ? files.file(argument.substr(1)) : argument);
        return argv;
    }

    std::vector<std::string> environment() const
    {
        return {"DISPLAY=" + display.name(), "HOME=" + home.path().string(),
                "LSAN_OPTIONS=suppressions=" PMX_SOURCE_DIR "/tests/lsan.supp:print_suppressions=0"};
    }

    std::string xdotool(std::vector<std::string> arguments) const
    {
        arguments.insert(arguments.begin(), {"timeout", "30", "xdotool"});
        return trimmed(runAndCapture(arguments, environment()));
    }

    // A screen whose work area is 1920 x 1040, as on a desktop with a 40-pixel task bar.
    PrivateDisplay display{1920, 1040};
    TempHome home;
    TempDir files;
};

} // namespace

TEST_P(Startup, OpensItsWindowKeepsItOnEscapeAndEndsWhenClosed)
{
    StartedProgram program(programArguments(), environment());
    const std::string window = xdotool({"search", "--sync", "--onlyvisible", "--name", "Pelmox Photo Viewer"});
    ASSERT_FALSE(window.empty()) << "no window appeared";
    ASSERT_EQ(window.find('\n'), std::string::npos) << "one window expected: " << window;

    EXPECT_EQ(xdotool({"getwindowname", window}), "Pelmox Photo Viewer (1.5.2)");
    const std::string geometry = xdotool({"getwindowgeometry", window});
    EXPECT_NE(geometry.find("Geometry: 960x520"), std::string::npos) << geometry;

    xdotool({"windowfocus", "--sync", window});
    xdotool({"key", "--clearmodifiers", "Escape"});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(program.running()) << "Escape closed the program";
    EXPECT_EQ(xdotool({"getwindowname", window}), "Pelmox Photo Viewer (1.5.2)");

    askToClose(display.name(), std::stoul(window));
    EXPECT_EQ(program.waitForExit(30), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, Startup,
    testing::Values(StartCase{"NoArgument", {}}, StartCase{"AnImage", {"@photo.png"}},
                    StartCase{"AMissingFile", {"@missing.png"}}, StartCase{"AGarbageFile", {"@garbage.png"}},
                    StartCase{"ARelativePath", {"some/relative/photo.jpg"}},
                    StartCase{"TwoArguments", {"@photo.png", "@garbage.png"}}),
    [](const testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });
