// A person's session in fast forward: the same random actions every run (keys, menus opened
// and closed, clicks on the picture, questions answered), played while slow files are read,
// however the timing falls. The program keeps answering, ends cleanly when asked, and its
// sanitizers find nothing.

#include "support/fixtures.h"
#include "support/image_bytes.h"
#include "support/png_files.h"
#include "support/program_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace PmxTest;

namespace {

// Points inside the window: the titles of the " File ", " Edit " and " View " menus.
const std::vector<cv::Point> menuTitles = {{21, 12}, {67, 12}, {116, 12}};
// Inside the question "Warning", counted from its bottom edge, as its height follows its
// text: "Yes", and "No" to the right of it. Inside an "Error", from its top: "OK".
const cv::Point yes(244, 37);
const cv::Point no(341, 37);
const cv::Point errorOk(404, 108);

class Player {
public:
    explicit Player(ProgramSession& session) : session_(session) {}

    // Draws the next action from the fixed sequence, plays it and waits as long as it says.
    void playNext()
    {
        struct Action {
            const char* name;
            int weight;
            std::function<void()> play;
        };
        const auto press = [this](const char* keys) { return [this, keys] { pressKeys(keys); }; };
        const std::vector<Action> actions = {
            {"Left", 6, press("Left")},
            {"Right", 4, press("Right")},
            {"Delete", 5, press("Delete")},
            {"ctrl+period", 2, press("ctrl+period")},
            {"ctrl+comma", 2, press("ctrl+comma")},
            {"ctrl+r", 3, press("ctrl+r")},
            {"alt+i", 2, press("alt+i")},
            {"menu", 6, [this] { openAndCloseMenu(); }},
            {"click", 2, [this] { clickPicture(); }},
        };
        int total = 0;
        for (const Action& action : actions)
            total += action.weight;
        int drawn = static_cast<int>(actions_() % static_cast<unsigned>(total));
        size_t chosen = 0;
        while (drawn >= actions[chosen].weight)
            drawn -= actions[chosen++].weight;
        played_ << actions[chosen].name << ' ';
        actions[chosen].play();
        const int pauses[] = {0, 0, 100, 300, 600};
        std::this_thread::sleep_for(std::chrono::milliseconds(pauses[actions_() % 5]));
    }

    // Answers every question or message that is up: the questions at random, from a sequence
    // of their own, as their number depends on the timing. False when one stays.
    bool answerDialogs()
    {
        const std::string found =
            session_.xdotool({"search", "--onlyvisible", "--name", "^(Warning|Error)$"});
        std::istringstream windows(found);
        std::string window;
        bool answered = true;
        while (std::getline(windows, window)) {
            const std::string name = session_.xdotool({"getwindowname", window});
            const bool sayYes = name == "Warning" && answers_() % 3 == 0;
            played_ << '[' << name << (name == "Warning" ? (sayYes ? " Yes" : " No") : "") << "] ";
            answered = (name == "Error" ? session_.clickUntilGone(name, errorOk)
                                        : session_.clickUntilGone(name, sayYes ? yes : no, ProgramSession::From::Bottom)) &&
                       answered;
        }
        return answered;
    }

    std::string played() const { return played_.str(); }

private:
    // As ProgramSession::key, in one run of xdotool: a turn's few runs take most of its time
    // on a busy machine.
    void pressKeys(const char* keys)
    {
        session_.xdotool({"windowfocus", "--sync", session_.window(), "key", "--clearmodifiers", keys});
    }

    void openAndCloseMenu()
    {
        const cv::Point title = menuTitles[actions_() % menuTitles.size()];
        session_.xdotool({"mousemove", "--window", session_.window(), std::to_string(title.x), std::to_string(title.y),
                          "click", "1"});
        const int holds[] = {200, 500, 1000};
        std::this_thread::sleep_for(std::chrono::milliseconds(holds[actions_() % 3]));
        pressKeys("Escape");
    }

    void clickPicture()
    {
        const cv::Point centre = ProgramSession::pictureCentre();
        session_.xdotool({"mousemove", std::to_string(centre.x), std::to_string(centre.y), "click", "1"});
    }

    ProgramSession& session_;
    std::mt19937 actions_{20240517u};
    std::mt19937 answers_{7u};
    std::ostringstream played_;
};

} // namespace

TEST(RandomSession, TheProgramKeepsAnsweringAndEndsCleanlyWithoutASanitizerReport)
{
    TempDir folder;
    writeImageFile(folder.file("1.png"), makeGradient(32, 24, CV_8UC3));
    ASSERT_TRUE(writeSlowPng(folder.file("2.png"), 6000, 4500));
    // A header that never ends, in a file of 8 GiB that takes no room: read until its limit.
    writeSparse(folder.file("3.pgm"), "P5\n#", uint64_t{8} << 30);
    writeImageFile(folder.file("4.png"), makeGradient(40, 30, CV_8UC3));
    ASSERT_TRUE(writeSlowPng(folder.file("5.png"), 3000, 2000));
    writeImageFile(folder.file("6.png"), makeGradient(30, 40, CV_8UC3));

    ProgramSession session;
    session.collectErrors();
    ASSERT_FALSE(session.start({folder.file("1.png")}).empty());
    Player player(session);
    for (int turn = 0; turn < 40; ++turn) {
        ASSERT_TRUE(player.answerDialogs()) << "a dialog got no answer after: " << player.played();
        player.playNext();
    }

    // A menu left open closes, and a question that waited for it is answered; then Exit ends
    // the program, once no command of the session runs any more.
    session.key("Escape");
    const bool ended = eventually([&] {
        player.answerDialogs();
        session.key("alt+F4");
        return session.waitForExit(3.0) != -1;
    }, 60.0);
    EXPECT_TRUE(ended) << "the program no longer answered after: " << player.played();
    EXPECT_EQ(session.waitForExit(0), 0) << player.played();
    const std::string errors = session.errors();
    EXPECT_EQ(errors.find("Sanitizer"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("runtime error"), std::string::npos) << errors;
    RecordProperty("Played", player.played());
}
