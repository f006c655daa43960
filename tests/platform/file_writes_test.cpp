#include "support/temp_files.h"

#include "platform/file_writes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace Pmx::Platform;
using namespace PmxTest;
using namespace std::chrono_literals;

namespace fs = std::filesystem;

namespace {

bool writeText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

size_t filesIn(const TempDir& dir)
{
    return static_cast<size_t>(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()));
}

} // namespace

TEST(ReplaceFile, PutsTheNewContentInPlaceOnlyWhenItIsWhole)
{
    TempDir dir;
    const std::string file = dir.file("photo.png");
    writeText(file, "old");
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    std::string freshName;
    EXPECT_TRUE(replaceFile(file, [&](const std::string& fresh) {
        freshName = fresh;
        return writeText(fresh, "new");
    }));
    EXPECT_EQ(fs::path(freshName).parent_path(), dir.path());
    EXPECT_EQ(fs::path(freshName).extension(), ".png") << "writers that go by the extension pick the same format";
    EXPECT_EQ(readFileBytes(file), "new");
    EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(filesIn(dir), 1u);

    EXPECT_FALSE(replaceFile(file, [](const std::string& fresh) { return writeText(fresh, "half") && false; }));
    EXPECT_THROW(replaceFile(file, [](const std::string& fresh) -> bool {
                     writeText(fresh, "half");
                     throw std::runtime_error("disk gone");
                 }),
                 std::runtime_error);
    EXPECT_EQ(readFileBytes(file), "new");
    EXPECT_EQ(filesIn(dir), 1u);

    EXPECT_FALSE(replaceFile(dir.file("missing/photo.png"), [](const std::string&) { return true; }));
    EXPECT_FALSE(replaceFile("", [](const std::string&) { return true; }));
}

TEST(ReplaceFile, MakesANewFileAndWritesThroughALink)
{
    TempDir dir;
    const mode_t mask = umask(027);
    EXPECT_TRUE(replaceFile(dir.file("new.txt"), [](const std::string& fresh) { return writeText(fresh, "made"); }));
    umask(mask);
    EXPECT_EQ(readFileBytes(dir.file("new.txt")), "made");
    EXPECT_EQ(fs::status(dir.file("new.txt")).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read)
        << "a new file gets the permissions the process's mask leaves";

    fs::create_directory(dir.file("store"));
    writeText(dir.file("store/photo.png"), "old");
    fs::create_symlink(dir.file("store/photo.png"), dir.file("link.png"));
    EXPECT_TRUE(replaceFile(dir.file("link.png"), [](const std::string& fresh) { return writeText(fresh, "new"); }));
    EXPECT_TRUE(fs::is_symlink(dir.file("link.png")));
    EXPECT_EQ(readFileBytes(dir.file("store/photo.png")), "new");
}

namespace {

// What the end of a program does with a file being written, seen from after that program.
struct EndCase {
    const char* name;
    AtEnd atEnd;
    // Whether the write goes on to its end once the end has begun; otherwise it outlasts the
    // end's wait and the program.
    bool finishesDuringTheEnd;
    std::chrono::milliseconds bound;
    bool settled; // what settleFileWrites answers
    const char* content; // the file's content after the program
};

void PrintTo(const EndCase& endCase, std::ostream* out)
{
    *out << endCase.name;
}

class ProgramEnd : public testing::TestWithParam<EndCase> {};

// Whether the program is ending: a write asked for now, of nothing to `probe`, does not start.
bool ending(const std::string& probe)
{
    bool started = false;
    replaceFile(probe, [&started](const std::string&) {
        started = true;
        return false;
    });
    return !started;
}

// Runs in a child process as a program that ends while a thread writes "new" over `file`: it
// settles the writes, tries one more, and ends with _exit at once, whatever its threads do.
// The exit code: 1 when settleFileWrites answered true, plus 2 when a write started after it.
[[noreturn]] void endWhileWriting(const std::string& file, const EndCase& endCase)
{
    std::atomic<bool> written{false};
    std::atomic<bool> letGo{false};
    std::thread writer([&] {
        replaceFile(file, [&](const std::string& fresh) {
            writeText(fresh, "new");
            written = true;
            while (!letGo)
                std::this_thread::sleep_for(1ms);
            return true;
        }, endCase.atEnd);
    });
    while (!written)
        std::this_thread::sleep_for(1ms);
    std::thread releaser([&] {
        while (endCase.finishesDuringTheEnd && !ending(file + ".probe"))
            std::this_thread::sleep_for(1ms);
        letGo = endCase.finishesDuringTheEnd;
    });
    const bool settled = settleFileWrites(endCase.bound);
    bool started = false;
    replaceFile(file + ".more", [&started](const std::string&) { return started = true; });
    _exit((settled ? 1 : 0) + (started ? 2 : 0));
}

} // namespace

TEST_P(ProgramEnd, LeavesNoFileHalfWrittenAndStartsNoWrite)
{
    const EndCase& endCase = GetParam();
    TempDir dir;
    const std::string file = dir.file("photo.png");
    writeText(file, "old");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        endWhileWriting(file, endCase);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ((WEXITSTATUS(status) & 1) != 0, endCase.settled);
    EXPECT_EQ(WEXITSTATUS(status) & 2, 0) << "a write started once the program was ending";
    EXPECT_EQ(readFileBytes(file), endCase.content);
    EXPECT_EQ(filesIn(dir), 1u) << "a fresh file was left behind";
}

INSTANTIATE_TEST_SUITE_P(
    Writes, ProgramEnd,
    testing::Values(EndCase{"APictureIsLetFinish", AtEnd::Finish, true, 60s, true, "new"},
                    EndCase{"APictureThatOutlastsTheWaitIsRemoved", AtEnd::Finish, false, 200ms, false, "old"},
                    // Not waited for: the end answers at once, not after its minute.
                    EndCase{"AVideoIsRemovedAtOnce", AtEnd::Remove, false, 60s, true, "old"}),
    [](const testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });
