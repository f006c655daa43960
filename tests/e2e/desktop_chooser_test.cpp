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

// Starts the program with the file, whose picture is `picture`; whether it came up showing it.
bool startShowing(ProgramSession& session, const std::string& file, const cv::Mat& picture)
{
    const std::string title = titleFor(fs::path(file).filename().string(), picture);
    return !session.start({file}).empty() && session.waitForTitle(title) == title;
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
        const bool highlighted = highlightFirstEntry();
        if (highlighted)
            keys({"alt+o"});
        return highlighted;
    }

    // Types a file's bare name, as a person does in the folder the chooser shows, once its
    // list has filled in (nothing can be found by name before), and takes it.
    void chooseByName(const std::string& name) const
    {
        highlightFirstEntry();
        type(name);
        keys({"Return"});
    }

    // Presses "Open" with nothing chosen: a folder dialog takes the folder it shows.
    void takeShownFolder() const { keys({"alt+o"}); }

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

    bool came() const { return !window_.empty(); }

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

    bool highlightFirstEntry() const
    {
        return eventually([&] {
            keys({"End", "Home"});
            return eventually([&] { return firstEntryHighlighted(); }, 2.0);
        }, 60.0);
    }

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

// The chooser of Open, opened with its key.
DesktopChooser openChooser(const ProgramSession& session)
{
    std::string window;
    session.pressUntil("ctrl+o", [&] { return !(window = session.shownWindow("Open File")).empty(); });
    return DesktopChooser(session, "Open File", window);
}

// Whether a batch job's folder of inverted pictures in `folder` holds `name`, inverted as
// `expected`.
bool invertedIn(const fs::path& folder, const char* name, const cv::Mat& expected)
{
    for (const auto& entry : fs::directory_iterator(folder)) {
        const fs::path written = entry.path() / name;
        if (entry.path().filename().string().rfind("Inverted-", 0) == 0 && fs::exists(written))
            return sameImage(cv::imread(written.string()), expected);
    }
    return false;
}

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
    EXPECT_TRUE(eventually([&] {
        return invertedIn(photos, "blue.png", solid({55, 255, 255})) &&
               invertedIn(photos, "red.png", solid({255, 255, 55}));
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

    const DesktopChooser chooser = openChooser(session);
    ASSERT_TRUE(chooser.came());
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
    ASSERT_TRUE(startShowing(session, folder.file("photo.png"), picture));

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

TEST(DesktopChooser, OpenStartsInTheShownPicturesFolder)
{
    TempDir folder;
    const cv::Mat shown = solid({30, 120, 220});
    const cv::Mat other = solid({200, 60, 10});
    writeImageFile(folder.file("a.png"), shown);
    writeImageFile(folder.file("b.png"), other);
    ProgramSession session(1920, 1040, TempHome::DesktopChooser);
    ASSERT_TRUE(startShowing(session, folder.file("a.png"), shown));

    const DesktopChooser chooser = openChooser(session);
    ASSERT_TRUE(chooser.came());
    chooser.chooseByName("b.png");
    EXPECT_EQ(session.waitForTitle(titleFor("b.png", other)), titleFor("b.png", other));
}

TEST(DesktopChooser, AFolderDialogStartsInTheShownPicturesFolder)
{
    TempDir folder;
    const cv::Mat shown = solid({0, 0, 200});
    writeImageFile(folder.file("red.png"), shown);
    writeImageFile(folder.file("blue.png"), solid({200, 0, 0}));
    ProgramSession session(1920, 1040, TempHome::DesktopChooser);
    ASSERT_TRUE(startShowing(session, folder.file("red.png"), shown));

    const std::string title = "Select the images directory!";
    const std::string window = session.pickMenuItem(editMenu, {12}, title);
    ASSERT_FALSE(window.empty()) << "no folder chooser came";
    const DesktopChooser chooser(session, title, window);
    chooser.takeShownFolder();
    EXPECT_TRUE(chooser.gone());
    EXPECT_TRUE(eventually([&] {
        return invertedIn(folder.path(), "blue.png", solid({55, 255, 255})) &&
               invertedIn(folder.path(), "red.png", solid({255, 255, 55}));
    }, 60.0)) << "no inverted pictures in " << folder.path();
}
