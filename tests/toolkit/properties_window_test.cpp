/*
 * Tests the properties window that shellExecute opens for the "properties" verb, and the label and
 * value rows that Platform::fileProperties builds for it. fileProperties takes a picture reader as
 * a callback, so the rows can be checked without a window through propertiesOf and rowValue, or
 * read from an open window through shownValue. shownValue pairs each label widget with the widget
 * after it. Each test gets a fresh temporary home and folder, and TearDown closes any window a
 * test leaves open.
 */
#include "platform/properties_window.h"
#include "support/fixtures.h"
#include "support/image_bytes.h"
#include "support/temp_files.h"
#include "toolkit/image_file.h"
#include "toolkit/util.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <fstream>
#include <gtest/gtest.h>

using namespace Pmx;

namespace {

// The rows of a file's properties, its picture read as the program reads pictures.
Platform::PropertyRows propertiesOf(const std::string& path)
{
    // The reader passed in is the program's own readImageFile, so picture rows follow its formats;
    // the GIF test depends on this.
    return Platform::fileProperties(path, [](const std::string& file) { return readImageFile(file).image; });
}

// Returns the first row with the label. A missing row yields a marker naming the label, so a
// failed expectation shows which row was absent rather than an empty string.
std::string rowValue(const Platform::PropertyRows& rows, const std::string& label)
{
    for (const auto& [name, value] : rows)
        if (name == label)
            return value;
    return "(no row " + label + ")";
}

// The text shown next to a label in an open properties window.
std::string shownValue(Fl_Window& window, const std::string& label)
{
    // Labels are laid out as a "Label:" widget directly followed by its value widget; i + 1 <
    // children() keeps child(i + 1) in range, and a value widget with no label reads as "".
    for (int i = 0; i + 1 < window.children(); ++i)
        if (window.child(i)->label() && label + ":" == window.child(i)->label())
            return window.child(i + 1)->label() ? window.child(i + 1)->label() : "";
    return "(no row " + label + ")";
}

class PropertiesWindow : public testing::Test {
protected:
    void TearDown() override
    {
        // Runs each window's callback until none is shown; the tests show that the callback takes
        // the window off the shown list, without which this loop would not end.
        while (Fl_Window* window = Fl::first_window())
            window->do_callback();
        // Lets the loop handle the closings before the next test starts.
        Fl::wait(0);
    }
    // gtest builds a new fixture for every test, so each test has its own home and folder.
    PmxTest::TempHome home;
    PmxTest::TempDir folder;
};

} // namespace

TEST_F(PropertiesWindow, ListsFileAndPictureFactsWithoutBlocking)
{
    // The '@' checks label escaping: the Name value shows "@@", which an FLTK label draws as one
    // '@', while the window title keeps the plain name.
    const std::string path = folder.file("deep@scan.png");
    PmxTest::writeImageFile(path, PmxTest::makeGradient(64, 48, CV_16UC3));
    shellExecute(path, "properties");
    EXPECT_EQ(shellExecuteVerb, L"properties");
    // shellExecute has already returned, so the window is not run modally; the short wait lets it
    // be mapped.
    Fl::wait(0.05);
    Fl_Window* window = Fl::first_window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->shown());
    EXPECT_FALSE(window->modal());
    EXPECT_STREQ(window->label(), "deep@scan.png Properties");
    EXPECT_EQ(shownValue(*window, "Name"), "deep@@scan.png");
    EXPECT_EQ(shownValue(*window, "Folder"), folder.path().string());
    EXPECT_EQ(shownValue(*window, "Pixel size"), "64 x 48");
    EXPECT_EQ(shownValue(*window, "Channels"), "3");
    EXPECT_EQ(shownValue(*window, "Depth"), "16-bit unsigned");
    const std::string size = shownValue(*window, "Size");
    // Only the exact byte count is checked, as a substring, because the PNG's encoded size is not
    // fixed by the test.
    EXPECT_NE(size.find(std::to_string(std::filesystem::file_size(path)) + " bytes"), std::string::npos) << size;
    // The time itself varies, so only the length of the Modified text is checked.
    EXPECT_EQ(shownValue(*window, "Modified").size(), 19u);

    window->do_callback();
    Fl::wait(0);
    EXPECT_EQ(Fl::first_window(), nullptr);
}

TEST_F(PropertiesWindow, AMissingFileSaysSoAndTheCloseButtonWorks)
{
    const std::string path = folder.file("gone.jpg");
    shellExecute(path, "properties");
    Fl_Window* window = Fl::first_window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(shownValue(*window, "Status"), "The file does not exist.");
    EXPECT_EQ(shownValue(*window, "Pixel size"), "(no row Pixel size)");
    // The Close button is expected to be the window's last child.
    Fl_Widget* close = window->child(window->children() - 1);
    ASSERT_STREQ(close->label(), "Close");
    close->do_callback();
    Fl::wait(0);
    EXPECT_EQ(Fl::first_window(), nullptr);
}

TEST_F(PropertiesWindow, FilesThatAreNoPicturesOrNoFilesAreDescribed)
{
    const std::string text = folder.file("notes.txt");
    std::ofstream(text) << "not a picture";
    const auto textRows = propertiesOf(text);
    // "not a picture" is 13 characters, and a size this small is shown in bytes only.
    EXPECT_EQ(rowValue(textRows, "Size"), "13 bytes");
    EXPECT_EQ(rowValue(textRows, "Picture"), "Not a picture that can be read.");
    // A folder path gives a Status row instead of file facts.
    EXPECT_EQ(rowValue(propertiesOf(folder.path().string()), "Status"), "This is not a file.");

    const std::string big = folder.file("big.raw");
    std::ofstream(big, std::ios::binary) << std::string(3 * 1024 * 1024, '\0');
    // 3 * 1024 * 1024 = 3145728 bytes, shown as "3.0 MB": megabytes count 1024 * 1024 bytes and
    // carry one decimal.
    EXPECT_EQ(rowValue(propertiesOf(big), "Size"), "3.0 MB (3145728 bytes)");

    const std::string alpha = folder.file("alpha.png");
    PmxTest::writeImageFile(alpha, PmxTest::makeGradient(16, 8, CV_8UC4));
    EXPECT_EQ(rowValue(propertiesOf(alpha), "Channels"), "4");
    EXPECT_EQ(rowValue(propertiesOf(alpha), "Depth"), "8-bit unsigned");
}

TEST_F(PropertiesWindow, OtherVerbsShowNothing)
{
    const std::string path = folder.file("a.png");
    PmxTest::writeImageFile(path, PmxTest::makeGradient(8, 8, CV_8UC1));
    // Any verb other than "properties" only records the file, as a wide string, and opens no
    // window.
    shellExecute(path, "open");
    EXPECT_EQ(shellExecuteFile, toWideString(path));
    EXPECT_EQ(Fl::first_window(), nullptr);
}

TEST_F(PropertiesWindow, ThePictureIsReadLikeEveryPictureOfTheProgram)
{
    // The image library reads no GIF; the program's reader does.
    const std::string path = folder.file("dot.gif");
    // A small GIF written byte for byte; the reader gives it four channels, since the file is
    // transparent.
    PmxTest::writeBytes(path, PmxTest::transparentGif);
    shellExecute(path, "properties");
    Fl_Window* window = Fl::first_window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(shownValue(*window, "Pixel size"), "3 x 2");
    EXPECT_EQ(shownValue(*window, "Channels"), "4");
}
