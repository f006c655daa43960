// The desktop's own file chooser, which users have unless they switch FLTK to its own: FLTK's
// GTK chooser, driven from the keyboard as a person would. Its folder list fills in after the
// dialog shows, so nothing is highlighted before the screen shows the highlight.

#include "support/fixtures.h"
#include "support/program_session.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

using namespace PmxTest;

namespace fs = std::filesystem;

namespace {

const std::string appTitle = " - Pelmox Photo Viewer (1.5.2)";
// Inside the window: the titles of the " File " and " Edit " menus.
const cv::Point fileMenu(21, 12);
const cv::Point editMenu(67, 12);
// Inside the question "Warning": "Yes", and "No" to the right of it.
const cv::Point yes(244, 73);
const cv::Point no(341, 73);

std::string titleFor(const std::string& name, const cv::Mat& image)
{
    return name + " [" + std::to_string(image.cols) + " x " + std::to_string(image.rows) + "px]" + appTitle;
}

cv::Mat solid(const cv::Scalar& bgr)
{
    return cv::Mat(30, 40, CV_8UC3, bgr);
}

// The GTK chooser of this title, as a person at the keyboard uses it.
class DesktopChooser {
public:
    DesktopChooser(const ProgramSession& session, const std::string& title, const std::string& window)
        : session_(session)
        , title_(title)
        , window_(window)
    {
    }

    // Goes to the home folder, whose first entry is the only folder in it, highlights that
    // entry with the keyboard once the list has filled in, and presses "Open".
    bool openFirstEntryOfHome() const
    {
        keys({"alt+Home"});
        const bool highlighted = eventually([&] {
            keys({"End", "Home"});
            return eventually([&] { return firstEntryHighlighted(); }, 2.0);
        }, 60.0);
        if (highlighted)
            keys({"alt+o"});
        return highlighted;
    }

    // Types the whole path into the location field, from the home folder, and takes it.
    void enterPath(const std::string& path) const
    {
        keys({"alt+Home", "ctrl+l"});
        type(path);
        keys({"Return"});
    }

    // Replaces the name in a save dialog's name field and takes it.
    void enterName(const std::string& path) const
    {
        keys({"ctrl+a"});
        type(path);
        keys({"Return"});
    }

    bool gone() const
    {
        return eventually([&] { return session_.shownWindow(title_).empty(); });
    }

private:
    void keys(const std::vector<std::string>& names) const
    {
        session_.xdotool({"windowfocus", "--sync", window_});
        std::vector<std::string> arguments = {"key", "--clearmodifiers"};
        arguments.insert(arguments.end(), names.begin(), names.end());
        session_.xdotool(arguments);
    }

    void type(const std::string& text) const { session_.xdotool({"type", "--clearmodifiers", text}); }

    // GTK's highlight (its default theme's selection colour) across the list's columns, right
    // of the places bar, where nothing else takes that colour.
    bool firstEntryHighlighted() const
    {
        const std::string geometry = session_.xdotool({"getwindowgeometry", "--shell", window_});
        int x = 0, y = 0, width = 0, height = 0;
        std::istringstream lines(geometry);
        for (std::string line; std::getline(lines, line);) {
            std::sscanf(line.c_str(), "X=%d", &x);
            std::sscanf(line.c_str(), "Y=%d", &y);
            std::sscanf(line.c_str(), "WIDTH=%d", &width);
            std::sscanf(line.c_str(), "HEIGHT=%d", &height);
        }
        const cv::Mat screen = session_.screenshot();
        if (screen.empty() || width < 4 || height < 4)
            return false;
        const cv::Rect list = cv::Rect(x + width / 2, y, width * 2 / 5, height) & cv::Rect(0, 0, screen.cols, screen.rows);
        cv::Mat selected;
        cv::inRange(screen(list), cv::Scalar(131, 105, 75), cv::Scalar(131, 105, 75), selected);
        return cv::countNonZero(selected) > list.width * 10;
    }

    const ProgramSession& session_;
    std::string title_;
    std::string window_;
};

} // namespace

TEST(DesktopChooser, BatchInvertRunsOnTheFolderHighlightedInTheChooser)
{
    ProgramSession session(1920, 1040, TempHome::DesktopChooser);
    const fs::path home = session.home().path();
    const fs::path photos = home / "photos";
    fs::create_directory(photos);
    writeImageFile((photos / "red.png").string(), solid({0, 0, 200}));
    writeImageFile((photos / "blue.png").string(), solid({200, 0, 0}));
    // The folder around it holds a picture too: a job run there would invert that one.
    writeImageFile((home / "green.png").string(), solid({0, 200, 0}));
    ASSERT_FALSE(session.start({}).empty());

    const std::string title = "Select the images directory!";
    const std::string window = session.pickMenuItem(editMenu, {12}, title);
    ASSERT_FALSE(window.empty()) << "no folder chooser came";
    const DesktopChooser chooser(session, title, window);
    ASSERT_TRUE(chooser.openFirstEntryOfHome()) << "no folder could be highlighted";
    EXPECT_TRUE(chooser.gone());

    // Each picture of the chosen folder, inverted, in a new folder inside it.
    const auto inverted = [&](const char* name, const cv::Mat& expected) {
        for (const auto& entry : fs::directory_iterator(photos)) {
            const fs::path written = entry.path() / name;
            if (entry.path().filename().string().rfind("Inverted-", 0) == 0 && fs::exists(written))
                return sameImage(cv::imread(written.string()), expected);
        }
        return false;
    };
    EXPECT_TRUE(eventually([&] {
        return inverted("blue.png", solid({55, 255, 255})) && inverted("red.png", solid({255, 255, 55}));
    }, 60.0)) << "no inverted pictures in " << photos;
    for (const auto& entry : fs::directory_iterator(home))
        EXPECT_EQ(entry.path().filename().string().rfind("Inverted-", 0), std::string::npos) << entry.path();
}

TEST(DesktopChooser, OpensTheFileWhosePathIsTyped)
{
    TempDir folder;
    const cv::Mat picture = solid({30, 120, 220});
    writeImageFile(folder.file("photo.png"), picture);
    ProgramSession session(1920, 1040, TempHome::DesktopChooser);
    ASSERT_FALSE(session.start({}).empty());

    std::string window;
    ASSERT_TRUE(session.pressUntil("ctrl+o", [&] { return !(window = session.shownWindow("Open File")).empty(); }));
    const DesktopChooser chooser(session, "Open File", window);
    chooser.enterPath(folder.file("photo.png"));
    EXPECT_EQ(session.waitForTitle(titleFor("photo.png", picture)), titleFor("photo.png", picture));
}

TEST(DesktopChooser, SaveAsOverAFileAsksAndNoLeavesTheFileAsItWas)
{
    TempDir folder;
    const cv::Mat picture = solid({10, 90, 250});
    writeImageFile(folder.file("photo.png"), picture);
    writeImageFile(folder.file("other.png"), solid({0, 0, 0}));
    const std::string before = readFileBytes(folder.file("other.png"));
    ProgramSession session(1920, 1040, TempHome::DesktopChooser);
    ASSERT_FALSE(session.start({folder.file("photo.png")}).empty());
    ASSERT_EQ(session.waitForTitle(titleFor("photo.png", picture)), titleFor("photo.png", picture));

    for (const cv::Point& answer : {no, yes}) {
        const std::string window = session.pickMenuItem(fileMenu, {3}, "Save Image");
        ASSERT_FALSE(window.empty()) << "no save chooser came";
        DesktopChooser(session, "Save Image", window).enterName(folder.file("other.png"));
        ASSERT_FALSE(session.waitForWindow("Warning").empty()) << "no question came";
        ASSERT_TRUE(session.clickUntilGone("Warning", answer));
        if (answer == no) {
            EXPECT_EQ(readFileBytes(folder.file("other.png")), before) << "No wrote the file";
        }
    }
    EXPECT_TRUE(eventually([&] { return sameImage(cv::imread(folder.file("other.png")), picture); }))
        << "Yes did not replace the file";
}
