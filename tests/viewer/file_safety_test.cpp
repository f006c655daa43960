#include "support/temp_files.h"

#include "viewer/file_safety.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

using namespace Pmx;
using namespace PmxTest;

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

TEST(FileNameExtension, IsTakenFromTheNameNotFromAFolder)
{
    const struct {
        const char* path;
        const char* extension;
    } cases[] = {
        {"/photos/cat.JPG", "JPG"}, {"/my.photos/cat", ""}, {"/my.photos/cat.png", "png"},
        {"cat.tar.gz", "gz"},        {"cat", ""},             {"/photos/cat.", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fileNameExtension(c.path), c.extension) << c.path;
}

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
    EXPECT_TRUE(replaceFile(dir.file("new.txt"), [](const std::string& fresh) { return writeText(fresh, "made"); }));
    EXPECT_EQ(readFileBytes(dir.file("new.txt")), "made");

    fs::create_directory(dir.file("store"));
    writeText(dir.file("store/photo.png"), "old");
    fs::create_symlink(dir.file("store/photo.png"), dir.file("link.png"));
    EXPECT_TRUE(replaceFile(dir.file("link.png"), [](const std::string& fresh) { return writeText(fresh, "new"); }));
    EXPECT_TRUE(fs::is_symlink(dir.file("link.png")));
    EXPECT_EQ(readFileBytes(dir.file("store/photo.png")), "new");
}
