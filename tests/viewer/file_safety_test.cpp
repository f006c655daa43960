/*
 * Checks that fileNameExtension keeps the case of the text after the name's last dot, and is empty
 * for no dot, a trailing dot or a dotted folder.
 */
#include "viewer/file_safety.h"

#include <gtest/gtest.h>

using namespace Pmx;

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
