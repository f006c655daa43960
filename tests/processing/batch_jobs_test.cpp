/*
 * Tests the batch jobs that resize, invert or run a given step over every readable image in a
 * folder. Each job writes its results into one new sub-folder named by a prefix and a time stamp,
 * and returns a BatchResult with counts of files written, failed and narrowed to 8 bits. The
 * BatchJobs fixture fills a temporary folder with sources of many depths and formats, plus an
 * unreadable file, a text file and a nested folder. It records the bytes of every file so TearDown
 * can prove that no source was touched, and each test rebuilds the expected output with OpenCV and
 * passes it through the same writer before comparing. BatchMessages runs jobs against a real main
 * window whose RecordedStatusBar records each status message and can close the window partway
 * through a job.
 */
#include "platform/worker_threads.h"
#include "processing/image_utils.h"
#include "toolkit/image_box.h"
#include "toolkit/main_window.h"

#include "support/fixtures.h"
#include "support/temp_files.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <cctype>
#include <map>
#include <sys/stat.h>
#include <thread>

#include <FL/Fl.H>
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

using namespace Pmx;
using PmxTest::fileNames;
using PmxTest::sameImage;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

cv::Mat read(const std::string& path)
{
    // IMREAD_UNCHANGED keeps 16-bit and float depths and the alpha channel, so depth and
    // transparency checks see the file as stored.
    return cv::imread(path, cv::IMREAD_UNCHANGED);
}

// The sub-folders of folder, by name.
std::vector<std::string> subFolders(const fs::path& folder)
{
    std::vector<std::string> names;
    // Only direct children are listed, so files inside an output folder never show up here.
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_directory())
            names.push_back(entry.path().filename().string());
    // Sorted, so results compare equal whatever order the file system lists them in.
    std::sort(names.begin(), names.end());
    return names;
}

bool isDicomName(const std::string& name)
{
    // A substring test, case-sensitive for each spelling: "scan.dcm.jpg" matches as well, and so
    // does the temporary "scan.dcm.png" that SetUp writes.
    return name.find(".dcm") != std::string::npos || name.find(".DICOM") != std::string::npos;
}

// prefix followed by "yyyy-mm-dd hh-mm-ss".
bool isStampedName(const std::string& name, const std::string& prefix)
{
    const std::string shape = "dddd-dd-dd dd-dd-dd";
    // The length check comes first, so every index read in the loop below lies inside name; 'd' in
    // shape marks a digit slot and every other character must match exactly.
    if (name.size() != prefix.size() + shape.size() || name.compare(0, prefix.size(), prefix) != 0)
        return false;
    for (size_t i = 0; i < shape.size(); ++i) {
        const char c = name[prefix.size() + i];
        // The cast to unsigned char avoids undefined behaviour when std::isdigit gets a negative
        // char.
        if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(c)) : c != shape[i])
            return false;
    }
    return true;
}

} // namespace

// A folder of every kind of source a batch job meets.
class BatchJobs : public testing::Test {
protected:
    void SetUp() override
    {
        // Each source is kept by name so tests can list the names and rebuild expected outputs;
        // the gradients vary in size so a wrong size shows up.
        sources["colour.png"] = PmxTest::makeGradient(64, 48, CV_8UC3);
        cv::Mat grey16 = PmxTest::makeGradient(40, 30, CV_16UC1);
        // Squeezing the values into 1000..2000 gives the invert test known extremes: 65535 - 2000
        // and 65535 - 1000.
        cv::normalize(grey16, grey16, 1000, 2000, cv::NORM_MINMAX);
        sources["grey16.png"] = grey16;
        sources["colour16.tif"] = PmxTest::makeGradient(50, 20, CV_16UC3);
        sources["grey16lzw.tif"] = PmxTest::makeGradient(36, 28, CV_16UC1);
        cv::Mat bgra = PmxTest::makeGradient(30, 30, CV_8UC4);
        // The left 10 columns become colour 9 with alpha 0, so after inversion pixel (5, 5) must
        // read 246, 246, 246, 0.
        bgra(cv::Rect(0, 0, 10, 30)).setTo(cv::Scalar(9, 9, 9, 0));
        // The upper-case extension shows that such a file is still picked up: alpha.PNG appears in
        // expectedNames.
        sources["alpha.PNG"] = bgra;
        sources["alpha16.png"] = PmxTest::makeGradient(20, 10, CV_16UC4);
        sources["float.tiff"] = PmxTest::makeGradient(24, 16, CV_32FC3);
        sources["grey.bmp"] = PmxTest::makeGradient(16, 16, CV_8UC1);
        // DICOM by name; the reader picks the codec by content.
        sources["scan.dcm"] = PmxTest::makeGradient(32, 32, CV_8UC1);
        // The tests pass the extensions {"dcm", "dicom"}, and this upper-case name must still
        // count as DICOM, since "scan2.DICOM.jpg" is expected.
        sources["scan2.DICOM"] = PmxTest::makeGradient(32, 32, CV_8UC3);
        sources["scan16.dcm"] = PmxTest::makeGradient(24, 20, CV_16UC1);
        for (const auto& [name, image] : sources) {
            // DICOM-named files hold PNG data: no DICOM writer exists.
            const bool dicom = isDicomName(name);
            // The TIFF compression option is given only to grey16lzw.tif; every other source is
            // written with default parameters.
            const std::vector<int> lzw = {cv::IMWRITE_TIFF_COMPRESSION, 5};
            // cv::imwrite picks its encoder from the extension, so DICOM-named files are written
            // as .png first and then renamed.
            ASSERT_TRUE(cv::imwrite(dir.file(dicom ? name + ".png" : name), image,
                                    name == "grey16lzw.tif" ? lzw : std::vector<int>{}));
            if (dicom)
                fs::rename(dir.file(name + ".png"), dir.file(name));
        }
        // Neither file yields an image, so neither counts as written and neither appears among the
        // outputs.
        std::ofstream(dir.file("broken.jpg")) << "not a picture";
        std::ofstream(dir.file("notes.txt")) << "text";
        // The nested image is never written, since 11 outputs come from the 11 sources alone;
        // outputFolder also skips "inner" when it looks for the new folder.
        fs::create_directory(dir.file("inner"));
        PmxTest::writeImageFile(dir.file("inner") + "/nested.png", sources["colour.png"]);
        // The scan is recursive, so the nested file is guarded as well; output folders do not
        // exist yet and are never checked.
        for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
            if (entry.is_regular_file())
                checksums[entry.path().string()] = PmxTest::readFileBytes(entry.path().string());
    }

    void TearDown() override
    {
        // Any source whose bytes differ after the test fails here and is named.
        for (const auto& [path, bytes] : checksums)
            EXPECT_EQ(PmxTest::readFileBytes(path), bytes) << path << " was changed";
    }

    // The one folder the job made, checked against its naming pattern.
    fs::path outputFolder(const std::string& prefix) const
    {
        std::vector<std::string> made;
        // Any sub-folder other than "inner" must have been made by the job under test.
        for (const auto& name : subFolders(dir.path()))
            if (name != "inner")
                made.push_back(name);
        EXPECT_EQ(made.size(), 1u);
        // An empty path tells the caller to stop; the tests ASSERT on it.
        if (made.size() != 1)
            return {};
        EXPECT_TRUE(isStampedName(made[0], prefix)) << made[0];
        return dir.path() / made[0];
    }

    std::vector<std::string> sourceNames() const
    {
        std::vector<std::string> names;
        for (const auto& entry : sources)
            names.push_back(entry.first);
        return names;
    }

    // The job's file for source name holds exactly what the writer makes of expected (JPEG
    // and float TIFF are lossy, so both go through the same writer); DICOM sources are JPEG.
    void expectWritten(const fs::path& output, const std::string& name, const cv::Mat& expected,
                       const std::vector<int>& params) const
    {
        const bool dicom = isDicomName(name);
        // A DICOM source's output keeps the full source name and adds ".jpg".
        const std::string written = (output / (dicom ? name + ".jpg" : name)).string();
        if (dicom) {
            // A ".jpg" name alone does not prove the encoding, so the first two bytes of the
            // written file are checked as well.
            EXPECT_EQ(PmxTest::readFileBytes(written).substr(0, 2), "\xFF\xD8");
        }
        // The reference takes the output's extension, so cv::imwrite uses the same encoder and a
        // lossy format loses the same detail. It goes into scratch, so dir holds no extra file for
        // TearDown or outputFolder to trip over.
        const std::string reference = scratch.file("reference" + fs::path(written).extension().string());
        ASSERT_TRUE(cv::imwrite(reference, expected, params));
        EXPECT_TRUE(sameImage(read(written), read(reference)));
    }

    std::vector<std::string> expectedNames() const
    {
        // One name for each of the 11 sources, in sorted order, with the DICOM ones ending in
        // ".jpg"; broken.jpg, notes.txt and the nested file have no output.
        return {"alpha.PNG", "alpha16.png", "colour.png",   "colour16.tif",    "float.tiff",
                "grey.bmp",  "grey16.png",  "grey16lzw.tif", "scan.dcm.jpg", "scan16.dcm.jpg", "scan2.DICOM.jpg"};
    }

    // A source as batch resize and invert work on it: at its own depth, but a DICOM source,
    // written as JPEG, stretched to 8 bits first.
    cv::Mat asWorkedOn(const std::string& name) const
    {
        // The stored file is read back, not the in-memory source, because the job works from what
        // is on disk.
        const cv::Mat stored = read(dir.file(name));
        return isDicomName(name) ? stretchTo8Bit(stored) : stored;
    }

    // Each output holds the depth its format keeps: 16 bits stay 16 but in the JPEG of a
    // DICOM source.
    void expectDepths(const fs::path& output) const
    {
        // scan16.dcm.jpg is the single 16-bit source that comes out at 8 bits, which is why resize
        // and invert expect narrowed == 1.
        const std::pair<const char*, int> depths[] = {
            {"colour.png", CV_8U},     {"grey16.png", CV_16U},   {"colour16.tif", CV_16U},
            {"grey16lzw.tif", CV_16U}, {"alpha16.png", CV_16U},  {"float.tiff", CV_32F},
            {"scan16.dcm.jpg", CV_8U},
        };
        for (const auto& [name, depth] : depths)
            EXPECT_EQ(read((output / name).string()).depth(), depth) << name;
    }

    PmxTest::TempDir dir;
    PmxTest::TempDir scratch;
    std::map<std::string, cv::Mat> sources;
    std::map<std::string, std::string> checksums;
};

TEST_F(BatchJobs, ResizeWritesEveryReadableImageAtTheNewSizeAndItsOwnDepth)
{
    // A null status bar runs the job without posting any messages.
    const BatchResult result = batchResize(dir.path().string(), 20, 12, false, {"dcm", "dicom"}, nullptr);
    EXPECT_EQ(result.written, 11);
    EXPECT_EQ(result.narrowed, 1);
    const fs::path output = outputFolder("Resized-");
    ASSERT_FALSE(output.empty());
    EXPECT_EQ(fileNames(output), expectedNames());
    expectDepths(output);

    for (const auto& name : sourceNames()) {
        SCOPED_TRACE(name);
        cv::Mat expected;
        const cv::Mat from = asWorkedOn(name);
        // INTER_AREA is used when the source exceeds the box in either dimension, otherwise
        // INTER_CUBIC. For example, grey.bmp is 16 x 16: 16 columns fit within 20, but 16 rows
        // exceed 12, so INTER_AREA applies.
        const int interpolation = from.cols > 20 || from.rows > 12 ? cv::INTER_AREA : cv::INTER_CUBIC;
        cv::resize(from, expected, cv::Size(20, 12), 0, 0, interpolation);
        // The reference is written with the same parameters the job is expected to use, so encoded
        // output compares alike.
        expectWritten(output, name, expected, {cv::IMWRITE_PNG_COMPRESSION, 5});
    }
}

TEST_F(BatchJobs, InvertKeepsDepthAndAlphaAndTurnsFloatAround)
{
    const BatchResult result = batchInvert(dir.path().string(), {"dcm", "dicom"}, nullptr);
    EXPECT_EQ(result.written, 11);
    EXPECT_EQ(result.narrowed, 1);
    const fs::path output = outputFolder("Inverted-");
    ASSERT_FALSE(output.empty());
    EXPECT_EQ(fileNames(output), expectedNames());
    expectDepths(output);

    for (const auto& name : sourceNames()) {
        SCOPED_TRACE(name);
        const cv::Mat from = asWorkedOn(name);
        cv::Mat expected;
        // A float image is inverted as 1 - v; an integer image uses bitwise_not, which gives 255 -
        // v at 8 bits and 65535 - v at 16 bits.
        if (from.depth() == CV_32F)
            expected = cv::Scalar::all(1.0) - from;
        else
            cv::bitwise_not(from, expected);
        // For four-channel images the alpha plane is copied back from the source into channel 3,
        // so only the colours are inverted.
        if (from.channels() == 4) {
            const int alpha[] = {3, 3};
            cv::mixChannels(&from, 1, &expected, 1, alpha, 1);
        }
        expectWritten(output, name, expected, {});
    }
    // Transparent areas stay transparent; 16-bit values v become 65535 - v, alpha kept.
    const cv::Mat alpha = read((output / "alpha.PNG").string());
    EXPECT_EQ(alpha.at<cv::Vec4b>(5, 5), cv::Vec4b(246, 246, 246, 0));
    double low = 0, high = 0;
    // grey16 was normalized to 1000..2000 in SetUp, so after inversion its range is 63535..64535.
    cv::minMaxIdx(read((output / "grey16.png").string()), &low, &high);
    EXPECT_EQ(low, 65535 - 2000);
    EXPECT_EQ(high, 65535 - 1000);
    // Pixel (3, 7) of the 16-bit BGRA source is checked channel by channel: colours flipped, alpha
    // equal.
    const cv::Vec4w source = read(dir.file("alpha16.png")).at<cv::Vec4w>(3, 7);
    const cv::Vec4w inverted = read((output / "alpha16.png").string()).at<cv::Vec4w>(3, 7);
    EXPECT_EQ(inverted, cv::Vec4w(65535 - source[0], 65535 - source[1], 65535 - source[2], source[3]));
}

TEST_F(BatchJobs, KeepAspectFitsInsideTheBox)
{
    PmxTest::TempDir shapes;
    // Scale is the smaller of the two box ratios. For 400 x 300 it is min(64/400, 48/300) = 0.16,
    // giving 64 x 48. For 300 x 400 it is min(0.213, 0.12) = 0.12, giving 36 x 48. For 1000 x 1 it
    // is 0.064, so the height of 0.064 rounds down to 0 and is kept at 1.
    const std::pair<const char*, cv::Size> cases[] = {
        {"wide.png", cv::Size(400, 300)}, // into 64 x 48: exactly 64 x 48
        {"tall.png", cv::Size(300, 400)}, // 36 x 48
        {"flat.png", cv::Size(1000, 1)},  // height truncates to 0: one row is kept
    };
    for (const auto& [name, size] : cases)
        PmxTest::writeImageFile(shapes.file(name), PmxTest::makeGradient(size.width, size.height, CV_8UC3));
    EXPECT_EQ(batchResize(shapes.path().string(), 64, 48, true, {}, nullptr).written, 3);
    // shapes held only images, so its one sub-folder is the job's output.
    const auto made = subFolders(shapes.path());
    ASSERT_EQ(made.size(), 1u);
    const fs::path output = shapes.path() / made[0];
    EXPECT_EQ(read((output / "wide.png").string()).size(), cv::Size(64, 48));
    EXPECT_EQ(read((output / "tall.png").string()).size(), cv::Size(36, 48));
    EXPECT_EQ(read((output / "flat.png").string()).size(), cv::Size(64, 1));
}

TEST_F(BatchJobs, ResizeUpAndAcrossUsesTheInterpolationRule)
{
    PmxTest::TempDir shapes;
    const cv::Mat small = PmxTest::makeGradient(10, 10, CV_8UC3);
    const cv::Mat wide = PmxTest::makeGradient(100, 30, CV_8UC3);
    PmxTest::writeImageFile(shapes.file("small.png"), small);
    PmxTest::writeImageFile(shapes.file("wide.png"), wide);
    // small is 10 x 10 and grows in both dimensions; wide is 100 x 30 and shrinks across while
    // growing down.
    EXPECT_EQ(batchResize(shapes.path().string(), 64, 48, false, {}, nullptr).written, 2);
    // at(0) throws if the job made no folder, which fails the test.
    const fs::path output = shapes.path() / subFolders(shapes.path()).at(0);
    cv::Mat cubic, area;
    cv::resize(small, cubic, cv::Size(64, 48), 0, 0, cv::INTER_CUBIC);
    cv::resize(wide, area, cv::Size(64, 48), 0, 0, cv::INTER_AREA); // narrower, though taller
    EXPECT_TRUE(sameImage(read((output / "small.png").string()), cubic));
    EXPECT_TRUE(sameImage(read((output / "wide.png").string()), area));
}

TEST_F(BatchJobs, ProcessRunsEveryReadableImageThroughTheGivenStep)
{
    const auto upsideDown = [](cv::Mat& image) { cv::flip(image, image, 0); };
    // The step gets each image as read from disk, so flipping it in place is enough for the job to
    // write it upside down.
    const BatchResult result = batchProcess(dir.path().string(), {"dcm", "dicom"}, upsideDown, nullptr);
    EXPECT_EQ(result.written, 11);
    // The five narrowed sources are grey16.png, colour16.tif, grey16lzw.tif, alpha16.png and
    // scan16.dcm; float.tiff is not counted, although it too is expected at 8 bits.
    EXPECT_EQ(result.narrowed, 5) << "every 16-bit picture is written at 8 bits";
    const fs::path output = outputFolder("Processed-");
    ASSERT_FALSE(output.empty());
    EXPECT_EQ(fileNames(output), expectedNames());
    for (const auto& name : sourceNames()) {
        SCOPED_TRACE(name);
        cv::Mat expected;
        // Every expected image is stretched to 8 bits before flipping, matching the narrowing
        // count above.
        cv::flip(stretchTo8Bit(read(dir.file(name))), expected, 0);
        expectWritten(output, name, expected, {cv::IMWRITE_PNG_COMPRESSION, 5});
    }
    // An empty folder path writes nothing.
    EXPECT_EQ(batchProcess("", {}, upsideDown, nullptr).written, 0);
}

TEST_F(BatchJobs, NothingToDoMakesNoFolder)
{
    PmxTest::TempDir empty;
    std::ofstream(empty.file("notes.txt")) << "text";
    // A target of 1 x 480 or 640 x 1 gives nothing written, even in a folder full of images.
    EXPECT_EQ(batchResize(dir.path().string(), 1, 480, false, {}, nullptr).written, 0);
    EXPECT_EQ(batchResize(dir.path().string(), 640, 1, false, {}, nullptr).written, 0);
    EXPECT_EQ(batchResize("", 640, 480, false, {}, nullptr).written, 0);
    EXPECT_EQ(batchInvert("", {}, nullptr).written, 0);
    // A folder holding only a text file has nothing readable in it.
    EXPECT_EQ(batchResize(empty.path().string(), 640, 480, false, {}, nullptr).written, 0);
    EXPECT_EQ(batchInvert(empty.path().string(), {}, nullptr).written, 0);
    EXPECT_EQ(batchInvert(dir.file("missing"), {}, nullptr).written, 0);
    // None of the calls above may leave an output folder behind: dir still holds only "inner", and
    // empty holds no sub-folder.
    EXPECT_EQ(subFolders(dir.path()), std::vector<std::string>{"inner"});
    EXPECT_EQ(subFolders(empty.path()), std::vector<std::string>{});
}

namespace {

using Posted = std::vector<std::pair<std::string, int>>;

// A main window whose status bar has its message box, recording every message posted on
// it: each post lets the toolkit run its checks once. A message posted twice in a row is
// recorded once.
class RecordedStatusBar {
public:
    RecordedStatusBar()
    {
        // A 22-pixel row is added to the status bar to hold the message box that messages are
        // posted on.
        Xom_HLayoutLR* row = window.statusBar->addRow(22);
        row->beginLeft();
        message = new Xom_Box(0, 0, 300, 22);
        // Clearing the current group stops later widgets from being added inside this row.
        Fl_Group::current(nullptr);
        window.statusBar->message = message;
        // The check callback runs on each turn of the FLTK event loop, which is where every posted
        // message is seen.
        Fl::add_check(record, this);
    }
    // Removing the check prevents a callback into a destroyed object after the test.
    ~RecordedStatusBar() { Fl::remove_check(record, this); }

    Xom_StatusBar* bar() { return window.statusBar; }
    // Closes the window as this message is posted, as its user might.
    void closeAt(const std::string& text)
    {
        // The text is captured by value, so the condition outlives the caller's string.
        closeWhen([this, text] { return message->text == text; });
    }
    // Closes the window at the first turn of the loop that finds the condition holding.
    void closeWhen(std::function<bool()> condition) { closeWhen_ = std::move(condition); }
    // Each entry is the message text and the status timer's interval as an int.
    Posted posted;

private:
    static void record(void* data)
    {
        auto* self = static_cast<RecordedStatusBar*>(data);
        // The loop also turns while a file is read, showing the same message.
        const std::pair<std::string, int> shown(self->message->text,
                                                static_cast<int>(self->window.statusBar->timer.interval));
        // Consecutive duplicates are dropped, because the loop turns repeatedly while one message
        // is showing.
        if (self->posted.empty() || self->posted.back() != shown)
            self->posted.push_back(shown);
        // The condition is tested after recording, so the message that triggers the close is
        // itself recorded.
        if (self->closeWhen_ && self->closeWhen_())
            self->window.close();
    }

    // Declared before window, so it is constructed first and destroyed last.
    PmxTest::TempHome home;
    Xom_MainWindow window{800, 600};
    Xom_Box* message = nullptr;
    // While empty, the window is never closed by record.
    std::function<bool()> closeWhen_;
};

} // namespace

class BatchMessages : public testing::Test {
protected:
    void SetUp() override
    {
        // Three readable images and one unreadable file; the expected messages show the files
        // taken in name order, since broken.jpg falls between b.png and c.png.
        for (const char* name : {"a.png", "b.png", "c.png"})
            PmxTest::writeImageFile(dir.file(name), PmxTest::makeGradient(40, 30, CV_8UC3));
        std::ofstream(dir.file("broken.jpg")) << "not a picture";
    }
    PmxTest::TempDir dir;
    RecordedStatusBar status;
};

TEST_F(BatchMessages, EachWrittenImageIsCountedAndAnUnreadableOneReported)
{
    EXPECT_EQ(batchResize(dir.path().string(), 20, 10, true, {}, status.bar()).written, 3);
    // The read failure is reported but does not advance the count, so c.png is still reported as
    // "3"; the closing line counts broken.jpg as the one failure.
    const Posted resized = {
        {"Resizing! please wait...", 100000},
        {"Resizing and saving! please wait...", 100000},
        {"1 resized and saved!", 8},
        {"2 resized and saved!", 8},
        {"Couldn't read the image (broken.jpg)!", 10},
        {"3 resized and saved!", 8},
        {"3 images have been resized and saved, 1 could not be read or written!", 30},
    };
    EXPECT_EQ(status.posted, resized);

    // Cleared so the invert job's messages are compared on their own; it writes to its own
    // "Inverted-" folder.
    status.posted.clear();
    EXPECT_EQ(batchInvert(dir.path().string(), {}, status.bar()).written, 3);
    const Posted inverted = {
        {"Inverting! please wait...", 100000},
        {"Inverting and saving! please wait...", 100000},
        {"1 inverted and saved!", 8},
        {"2 inverted and saved!", 8},
        {"Couldn't read the image (broken.jpg)!", 10},
        {"3 inverted and saved!", 8},
        {"3 images have been inverted and saved, 1 could not be read or written!", 30},
    };
    EXPECT_EQ(status.posted, inverted);
}

TEST_F(BatchMessages, ASizeThatCannotBeAllocatedIsRefusedForEachImage)
{
    // Every readable image is refused with the too-large message, and the unreadable file fails
    // too, giving 4 failures.
    EXPECT_EQ(batchResize(dir.path().string(), 999999, 999999, false, {}, status.bar()).written, 0);
    const std::string tooLarge = ")! The new size is too large.";
    const Posted posted = {
        {"Resizing! please wait...", 100000},
        {"Resizing and saving! please wait...", 100000},
        {"Couldn't resize the image (a.png" + tooLarge, 10},
        {"Couldn't resize the image (b.png" + tooLarge, 10},
        {"Couldn't read the image (broken.jpg)!", 10},
        {"Couldn't resize the image (c.png" + tooLarge, 10},
        {"0 images have been resized and saved, 4 could not be read or written!", 30},
    };
    EXPECT_EQ(status.posted, posted);
    const auto made = subFolders(dir.path());
    ASSERT_EQ(made.size(), 1u);
    // The output folder is still created, but nothing goes into it.
    EXPECT_TRUE(fs::is_empty(dir.path() / made[0]));
}

TEST_F(BatchMessages, JobsThatDoNothingPostNothingOrSayWhy)
{
    EXPECT_EQ(batchResize(dir.path().string(), 640, 1, false, {}, status.bar()).written, 0);
    PmxTest::TempDir empty;
    EXPECT_EQ(batchInvert(empty.path().string(), {}, status.bar()).written, 0);
    // These jobs end before posting anything at all.
    EXPECT_TRUE(status.posted.empty());

    // An output folder that is there already: nothing is written, and the job says why, for
    // as long as each job says it.
    struct TakenFolder {
        const char* prefix;
        std::function<int()> run;
        Posted posted;
    };
    const TakenFolder cases[] = {
        {"Resized-", [&] { return batchResize(dir.path().string(), 20, 10, false, {}, status.bar()).written; },
         {{"Resizing! please wait...", 100000}, {"Couldn't create the new directory!", 30}}},
        {"Processed-", [&] { return batchProcess(dir.path().string(), {}, [](cv::Mat&) {}, status.bar()).written; },
         {{"Importing! please wait...", 100000}, {"Couldn't create the new directory!", 10}}},
    };
    for (const TakenFolder& job : cases) {
        SCOPED_TRACE(job.prefix);
        bool checked = false;
        // batchOutputFolder gives the stamped name a job would use right now. If the clock moves
        // on between making that folder and running the job, the job picks a new name and the case
        // is tried again, up to 3 times.
        for (int attempt = 0; attempt < 3 && !checked; ++attempt) {
            status.posted.clear();
            const std::string taken = batchOutputFolder(dir.path().string(), job.prefix);
            // Making the folder in advance is what makes the job's own creation fail.
            fs::create_directory(taken);
            const int written = job.run();
            // The result is judged only if the job ran under the same stamped name as the folder
            // made in advance.
            checked = taken == batchOutputFolder(dir.path().string(), job.prefix);
            if (checked) {
                EXPECT_EQ(written, 0);
                EXPECT_EQ(status.posted, job.posted);
                EXPECT_TRUE(fs::is_empty(taken));
                EXPECT_EQ(subFolders(dir.path()).size(), 1u);
            }
            // Every sub-folder is removed, so the next attempt or case starts with none.
            for (const auto& name : subFolders(dir.path()))
                fs::remove_all(dir.path() / name);
        }
        EXPECT_TRUE(checked) << "the clock kept ticking";
    }
}

// A write that fails must not be counted as written: every count the job posts and returns
// matches the files in its output folder, and each failure is named and counted.
TEST_F(BatchMessages, FilesThatCannotBeWrittenOrAreNoFilesAreReportedOrSkipped)
{
    // An RGBA picture named .ppm reads by content but cannot be written as PPM.
    cv::Mat bgra = PmxTest::makeGradient(20, 10, CV_8UC4);
    PmxTest::writeImageFile(dir.file("rgba.png"), bgra);
    fs::rename(dir.file("rgba.png"), dir.file("rgba.ppm"));
    // A named pipe under an image name is expected to produce no message and no count: the two
    // failures are broken.jpg and rgba.ppm alone.
    ASSERT_EQ(mkfifo(dir.file("pipe.png").c_str(), 0600), 0);

    const BatchResult result = batchInvert(dir.path().string(), {}, status.bar());
    EXPECT_EQ(result.written, 3);
    EXPECT_EQ(result.failed, 2);
    const Posted posted = {
        {"Inverting! please wait...", 100000},
        {"Inverting and saving! please wait...", 100000},
        {"1 inverted and saved!", 8},
        {"2 inverted and saved!", 8},
        {"Couldn't read the image (broken.jpg)!", 10},
        {"3 inverted and saved!", 8},
        {"Couldn't save the image (rgba.ppm)!", 10},
        {"3 images have been inverted and saved, 2 could not be read or written!", 30},
    };
    EXPECT_EQ(status.posted, posted);
    const auto made = subFolders(dir.path());
    ASSERT_EQ(made.size(), 1u);
    // The failed save leaves no file behind, so only the three good images are in the folder.
    EXPECT_EQ(fileNames(dir.path() / made[0]), (std::vector<std::string>{"a.png", "b.png", "c.png"}));
}

TEST_F(BatchMessages, AJobEndsWithTheWindowItRunsFrom)
{
    // The window closes on the first count message, so only one image is reported as written.
    status.closeAt("1 inverted and saved!");
    EXPECT_EQ(batchInvert(dir.path().string(), {}, status.bar()).written, 1);
}

// The window closes while the first file is transformed, for half a minute unless let go: the
// job ends at once, and that file's work, abandoned, writes nothing even once it is done.
TEST_F(BatchMessages, ClosingTheWindowAbandonsTheFileBeingTransformed)
{
    // Atomics, because the transform runs on another thread while the loop polls and the test
    // releases it.
    std::atomic<bool> transforming{false};
    std::atomic<bool> letGo{false};
    const auto transform = [&](cv::Mat&) {
        transforming = true;
        const auto end = Clock::now() + std::chrono::seconds(30);
        // The 30-second limit keeps a broken job from hanging the test for ever.
        while (!letGo && Clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    // The window closes on the first loop turn after the transform has started.
    status.closeWhen([&] { return transforming.load(); });
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(batchProcess(dir.path().string(), {}, transform, status.bar()).written, 0);
    // A return well before the transform's 30 seconds shows the job did not wait for it.
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 10.0) << "the job waited for the file";
    letGo = true;
    // The worker is released and then awaited, so the empty folder below reflects the abandoned
    // work having finished.
    EXPECT_TRUE(awaitWorkerThreads(std::chrono::seconds(30)));
    const auto made = subFolders(dir.path());
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(fileNames(dir.path() / made[0]), std::vector<std::string>{});
}

TEST(BatchClosingText, SaysWhatFailedAndHowManyDeeperPicturesWereWrittenAt8Bits)
{
    const struct {
        // From the cases, the fields run written, failed, narrowed: {3, 1, 0} reports one failure
        // and {3, 0, 2} reports two at 8 bits.
        BatchResult result;
        const char* text;
    } cases[] = {
        {{3, 0, 0}, "3 images have been processed and saved successfully!"},
        {{3, 1, 0}, "3 images have been processed and saved, 1 could not be read or written!"},
        {{3, 0, 2},
         "3 images have been processed and saved successfully, 2 of them at 8 bits per channel instead of 16!"},
        {{3, 1, 2},
         "3 images have been processed and saved, 2 of them at 8 bits per channel instead of 16; 1 could not be "
         "read or written!"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(batchClosingText(c.result, "processed"), c.text);
}
