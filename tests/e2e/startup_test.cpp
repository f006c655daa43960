#include "support/fixtures.h"
#include "support/program_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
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
