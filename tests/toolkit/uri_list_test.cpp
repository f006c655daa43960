/*
 * Checks that filePathFromUriList turns a dropped uri-list into one local path. Percent escapes
 * are decoded to raw bytes, a host name is dropped, and a leading comment and trailing blank lines
 * are skipped. The result is empty for two or more entries, a non-file scheme, a host with no
 * path, or blank input, while a single bare path is kept as written.
 */
#include "platform/uri.h"

#include <gtest/gtest.h>

using Pmx::filePathFromUriList;

TEST(UriList, DroppedFilesBecomeDecodedLocalPaths)
{
    const struct {
        const char* list;
        const char* path;
    } cases[] = {
        {"file:///home/ann/sea%20view.png\r\n", "/home/ann/sea view.png"},
        {"file:///home/ann/a.png\n", "/home/ann/a.png"},
        {"file:///home/ann/a.png", "/home/ann/a.png"},
        {"file://laptop/home/ann/a.png\r\n", "/home/ann/a.png"},
        {"file:///t/%C3%A9t%C3%A9.jpg\r\n", "/t/\xC3\xA9t\xC3\xA9.jpg"},
        {"# dragged from a browser\r\nfile:///t/first.png\r\nfile:///t/second.png\r\n", ""},
        {"# dragged from a browser\r\nfile:///t/only.png\r\n\r\n", "/t/only.png"},
        {"/t/a.png\n/t/b.png\n", ""},
        {"/t/plain path.png\n", "/t/plain path.png"},
        {"https://example.org/a.png\r\n", ""},
        {"file://hostonly", ""},
        {"", ""},
        {"\r\n\r\n", ""},
    };
    // The list is streamed into the failure message so a failing row names itself.
    for (const auto& c : cases)
        EXPECT_EQ(filePathFromUriList(c.list), c.path) << c.list;
}
