// GoogleTest comes before FLTK's offscreen header, which brings in X11's macros.
#include <gtest/gtest.h>

#include "toolkit/image_box.h"
#include "toolkit/image_file.h"

#include "support/fixtures.h"
#include "support/image_bytes.h"
#include "support/rendering.h"
#include "support/temp_files.h"

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Image_Surface.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <thread>
#include <vector>

using namespace Pmx;
using namespace PmxTest;

namespace {

// A BMP header claiming 40000 x 40000 pixels.
std::string oversizedBmpBytes()
{
    // The fields written before the padding come to 2 + 12 + 12 + 4 + 24 = 54 bytes, the header
    // size named in the third field, and the 12 zero bytes after them reach the total of 66 given
    // in the first field.
    std::string out = "BM";
    put32(out, 66);
    put32(out, 0);
    put32(out, 54);
    for (const uint32_t field : {40u, 40000u, 40000u})
        put32(out, field);
    put16(out, 1);
    put16(out, 24);
    for (int i = 0; i < 6; ++i)
        put32(out, 0);
    return out + std::string(12, '\0');
}

// gtest's capture collects everything written to stdout while body runs and returns it as one
// string.
std::string captureStdout(const std::function<void()>& body)
{
    testing::internal::CaptureStdout();
    body();
    return testing::internal::GetCapturedStdout();
}

double maxDifference(const cv::Mat& a, const cv::Mat& b)
{
    cv::Mat difference;
    cv::absdiff(a, b, difference);
    double highest = 0.0;
    // Reshaping to one channel lets minMaxLoc find the largest difference over every channel of
    // every pixel.
    cv::minMaxLoc(difference.reshape(1), nullptr, &highest);
    return highest;
}

cv::Vec3b bgrOf(Fl_Color color)
{
    uchar r = 0;
    uchar g = 0;
    uchar b = 0;
    Fl::get_color(color, r, g, b);
    // FLTK gives red, green and blue; the vector is built in OpenCV's blue, green, red order.
    return {b, g, r};
}

// Widgets live in a window big enough for every case; drawing is bounded by the window.
class ImageBoxTest : public testing::Test {
protected:
    // The window is ended at once so widgets created elsewhere in a test do not join it by
    // accident.
    ImageBoxTest() : window(1200, 900) { window.end(); }

    template <class W, class... Args>
    W* add(Args... args)
    {
        // add opens the window only while the widget is created, so the widget becomes its child
        // and is deleted with it.
        window.begin();
        auto* const widget = new W(args...);
        window.end();
        return widget;
    }

    PmxTest::TempHome home;
    PmxTest::TempDir dir;
    Fl_Window window;
};

// ---- loading ----------------------------------------------------------------------------

struct FormatCase {
    const char* file;
    int type;
    double tolerance; // mean absolute difference allowed (lossy codecs); below 0: as OpenCV reads it
};

TEST_F(ImageBoxTest, ReadsEveryFormatOpenCvWritesWithChannelsAndDepthAsStored)
{
    // WebP appears twice, with three and with four channels; each case writes the file again
    // before reading it.
    const FormatCase cases[] = {
        {"grey.png", CV_8UC1, 0},  {"colour.png", CV_8UC3, 0}, {"alpha.png", CV_8UC4, 0},
        {"photo.jpg", CV_8UC3, 3}, {"photo.jpeg", CV_8UC1, 3}, {"bitmap.bmp", CV_8UC3, 0},
        {"page.tif", CV_8UC4, 0},  {"grey.pgm", CV_8UC1, 0},   {"colour.ppm", CV_8UC3, 0},
        {"sun.ras", CV_8UC3, 0},   {"web.webp", CV_8UC3, 3},   {"web.webp", CV_8UC4, 3},
        {"j2k.jp2", CV_8UC3, 3},   {"float.tif", CV_32FC1, 0}, {"float.tiff", CV_32FC3, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const cv::Mat written = makeGradient(64, 48, c.type);
        PmxTest::writeImageFile(dir.file(c.file), written);
        Xom_ImageWidget widget(0, 0, 10, 10);
        ASSERT_TRUE(widget.loadImage(dir.file(c.file), true));
        EXPECT_EQ(widget.path, dir.file(c.file));
        EXPECT_EQ(widget.image.type(), c.type);
        EXPECT_EQ(widget.roi, cv::Rect(0, 0, 64, 48));
        // For float.tiff the widget must match OpenCV's own read of the file, not the written
        // gradient.
        if (c.tolerance < 0)
            EXPECT_TRUE(sameImage(widget.image, cv::imread(dir.file(c.file), cv::IMREAD_UNCHANGED)));
        else if (c.tolerance == 0)
            EXPECT_TRUE(sameImage(widget.image, written));
        else
            EXPECT_LE(meanDifference(widget.image, written), c.tolerance);
    }
}

TEST_F(ImageBoxTest, ReadsBilevelPortableBitmap)
{
    cv::Mat bilevel = makeGradient(40, 20, CV_8UC1);
    // Thresholding leaves only 0 and 255, the two levels a bilevel file can hold, so the read must
    // match exactly.
    cv::threshold(bilevel, bilevel, 128, 255, cv::THRESH_BINARY);
    PmxTest::writeImageFile(dir.file("ink.pbm"), bilevel);
    Xom_ImageWidget widget(0, 0, 10, 10);
    ASSERT_TRUE(widget.loadImage(dir.file("ink.pbm"), true));
    EXPECT_TRUE(sameImage(widget.image, bilevel));
}

TEST_F(ImageBoxTest, StretchesSixteenBitImagesBetweenTheirOwnExtremesOverAllChannels)
{
    // One channel spanning 1000..3000: 1000 becomes black, 3000 white.
    cv::Mat grey(30, 40, CV_16UC1);
    for (int y = 0; y < grey.rows; ++y)
        for (int x = 0; x < grey.cols; ++x)
            grey.at<uint16_t>(y, x) = static_cast<uint16_t>(1000 + (x + y * grey.cols) * 2000 / (grey.total() - 1));
    PmxTest::writeImageFile(dir.file("deep.png"), grey);
    Xom_ImageWidget widget(0, 0, 10, 10);
    ASSERT_TRUE(widget.loadImage(dir.file("deep.png"), true));
    ASSERT_EQ(widget.image.type(), CV_8UC1);
    EXPECT_EQ(widget.image.at<uchar>(0, 0), 0);
    EXPECT_EQ(widget.image.at<uchar>(29, 39), 255);
    for (int y = 0; y < grey.rows; ++y)
        for (int x = 0; x < grey.cols; ++x)
            EXPECT_NEAR(widget.image.at<uchar>(y, x), (grey.at<uint16_t>(y, x) - 1000) * 255.0 / 2000.0, 0.51);

    // Three channels with different ranges share one stretch: 500..4500 over all of them.
    cv::Mat colour(20, 20, CV_16UC3);
    for (int y = 0; y < colour.rows; ++y)
        for (int x = 0; x < colour.cols; ++x)
            colour.at<cv::Vec3w>(y, x) = cv::Vec3w(static_cast<uint16_t>(500 + x * 50),
                                                   static_cast<uint16_t>(2000 + y * 10),
                                                   static_cast<uint16_t>(4500 - x * 10 - y * 10));
    PmxTest::writeImageFile(dir.file("deep.tif"), colour);
    ASSERT_TRUE(widget.loadImage(dir.file("deep.tif"), true));
    ASSERT_EQ(widget.image.type(), CV_8UC3);
    // Over all channels the lowest value is 500, first channel at x = 0, and the highest 4500,
    // third channel at (0, 0), giving a range of 4000; the second channel's 2000 becomes
    // round(1500 * 255 / 4000) = 96.
    EXPECT_EQ(widget.image.at<cv::Vec3b>(0, 0), cv::Vec3b(0, cvRound(1500 * 255.0 / 4000), 255));
    // At x = 19 the first channel holds 500 + 19 * 50 = 1450, which stretches to round(950 * 255 /
    // 4000) = 61.
    EXPECT_EQ(widget.image.at<cv::Vec3b>(0, 19)[0], cvRound(950 * 255.0 / 4000));

    // One value everywhere has no range: it loads (as black).
    PmxTest::writeImageFile(dir.file("flat.png"), cv::Mat(8, 8, CV_16UC1, cv::Scalar(1234)));
    ASSERT_TRUE(widget.loadImage(dir.file("flat.png"), true));
    EXPECT_TRUE(sameImage(widget.image, cv::Mat::zeros(8, 8, CV_8UC1)));
}

TEST_F(ImageBoxTest, ReadsGifThroughFltkWithTransparencyByExtensionInAnyCase)
{
    const cv::Vec3b background = bgrOf(FL_BACKGROUND_COLOR);
    for (const char* name : {"anim.gif", "ANIM.GIF", "Anim.Gif"}) {
        SCOPED_TRACE(name);
        writeBytes(dir.file(name), transparentGif);
        Xom_ImageWidget widget(0, 0, 10, 10);
        ASSERT_TRUE(widget.loadImage(dir.file(name), true));
        ASSERT_EQ(widget.image.type(), CV_8UC4);
        ASSERT_EQ(widget.image.size(), cv::Size(3, 2));
        EXPECT_EQ(widget.roi, cv::Rect(0, 0, 3, 2));
        EXPECT_EQ(widget.image.at<cv::Vec4b>(0, 0), cv::Vec4b(0, 0, 255, 255));
        EXPECT_EQ(widget.image.at<cv::Vec4b>(0, 1), cv::Vec4b(0, 255, 0, 255));
        EXPECT_EQ(widget.image.at<cv::Vec4b>(0, 2), cv::Vec4b(255, 0, 0, 255));
        // The transparent pixel keeps alpha 0, and its colour channels hold FLTK's background
        // colour in BGR order.
        EXPECT_EQ(widget.image.at<cv::Vec4b>(1, 0), cv::Vec4b(background[0], background[1], background[2], 0));
    }

    // Only the last extension counts: a PNG named .gif.png is read by OpenCV.
    const cv::Mat png = makeGradient(5, 4, CV_8UC3);
    PmxTest::writeImageFile(dir.file("photo.gif.png"), png);
    Xom_ImageWidget widget(0, 0, 10, 10);
    ASSERT_TRUE(widget.loadImage(dir.file("photo.gif.png"), true));
    EXPECT_TRUE(sameImage(widget.image, png));
}

TEST_F(ImageBoxTest, ReadsDicomByContent)
{
    const cv::Mat grey = makeGradient(7, 5, CV_8UC1);
    for (const char* name : {"scan.dcm", "scan.dicom", "scan"}) {
        SCOPED_TRACE(name);
        // The same DICOM bytes are recognised with either extension and with none, so the content
        // decides.
        writeBytes(dir.file(name), dicomBytes(grey));
        Xom_ImageWidget widget(0, 0, 10, 10);
        ASSERT_TRUE(widget.loadImage(dir.file(name), true));
        EXPECT_TRUE(sameImage(widget.image, grey));
    }
}

TEST_F(ImageBoxTest, FailedLoadsLeavePathImageAndRegionAlone)
{
    const cv::Mat shown = makeGradient(40, 30, CV_8UC3);
    PmxTest::writeImageFile(dir.file("shown.png"), shown);
    writeBytes(dir.file("empty.png"), "");
    writeBytes(dir.file("garbage.jpg"), "this is not a picture at all");
    writeBytes(dir.file("garbage.gif"), "GIF89a but nothing follows");
    writeBytes(dir.file("truncated.png"), PmxTest::readFileBytes(dir.file("shown.png")).substr(0, 60));
    writeBytes(dir.file("huge.bmp"), oversizedBmpBytes());

    Xom_ImageWidget widget(0, 0, 10, 10);
    ASSERT_TRUE(widget.loadImage(dir.file("shown.png"), true));
    widget.roi = cv::Rect(3, 4, 10, 12);
    // The pixel pointer is kept to prove that failed loads do not even reallocate the shown image.
    const uchar* const pixels = widget.image.data;

    const struct {
        std::string file;
        std::string printed;
    } cases[] = {
        {"", ""},
        {dir.file("missing.png"), "the file cannot be opened"},
        {dir.file("missing.gif"), "the file cannot be opened"},
        {dir.file("empty.png"), "the file is damaged or not a picture"},
        {dir.file("garbage.jpg"), "the file is damaged or not a picture"},
        {dir.file("garbage.gif"), "the file is damaged or not a picture"},
        {dir.file("truncated.png"), "the file is damaged or not a picture"},
        {dir.file("huge.bmp"), "the picture is too large (40000 x 40000)"},
        {dir.path().string(), "not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        bool loaded = true;
        const std::string printed = captureStdout([&] { loaded = widget.loadImage(c.file, true); });
        EXPECT_FALSE(loaded);
        // An empty path fails without printing anything; every other failure prints one line with
        // a fixed prefix and the reason.
        EXPECT_EQ(printed, c.printed.empty() ? "" : "Exception reading image from disk: " + c.printed + "\n");
        EXPECT_EQ(widget.path, dir.file("shown.png"));
        EXPECT_EQ(widget.image.data, pixels);
        EXPECT_TRUE(sameImage(widget.image, shown));
        EXPECT_EQ(widget.roi, cv::Rect(3, 4, 10, 12));
    }
}

// FLTK's GIF reader loops for ever on a GIF that ends early; such files are refused.
TEST_F(ImageBoxTest, TruncatedOrOversizedGifsAreRefusedWithoutHanging)
{
    Xom_ImageWidget widget(0, 0, 10, 10);
    const size_t dataEnd = transparentGif.size() - 1;
    // A load succeeds only when at most the final byte is missing; every shorter file must be
    // refused, and the test finishing proves it did not hang.
    for (size_t length = 0; length <= transparentGif.size(); ++length) {
        SCOPED_TRACE(length);
        writeBytes(dir.file("cut.gif"), transparentGif.substr(0, length));
        EXPECT_EQ(widget.loadImage(dir.file("cut.gif"), true), length >= dataEnd);
    }

    std::string huge = transparentGif;
    // After this change the load is refused, and the widget still holds the 3 x 2 picture the last
    // full-length load read.
    huge[38] = huge[39] = huge[40] = huge[41] = '\xff';
    writeBytes(dir.file("huge.gif"), huge);
    EXPECT_FALSE(widget.loadImage(dir.file("huge.gif"), true));
    EXPECT_EQ(widget.image.size(), cv::Size(3, 2));
}

TEST_F(ImageBoxTest, LoadWithoutRegionResetKeepsTheRegionEvenWhenItNoLongerFits)
{
    PmxTest::writeImageFile(dir.file("big.png"), makeGradient(400, 300, CV_8UC3));
    const cv::Mat small = makeGradient(64, 48, CV_8UC3);
    PmxTest::writeImageFile(dir.file("small.png"), small);
    Xom_ImageWidget widget(0, 0, 10, 10);
    ASSERT_TRUE(widget.loadImage(dir.file("big.png"), true));
    widget.roi = cv::Rect(100, 50, 200, 150);
    ASSERT_EQ(widget.getRoiImage().size(), cv::Size(200, 150));

    // Loading with false keeps the 200 x 150 region at (100, 50) although the new picture is only
    // 64 x 48.
    ASSERT_TRUE(widget.loadImage(dir.file("small.png"), false));
    EXPECT_EQ(widget.roi, cv::Rect(100, 50, 200, 150));
    // A region that no longer fits makes getRoiImage return the whole image instead.
    EXPECT_TRUE(sameImage(widget.getRoiImage(), small));
}

// ---- saving and copies ------------------------------------------------------------------

TEST_F(ImageBoxTest, SavesWithParametersAndKeepsItsOwnPath)
{
    const cv::Mat photo = PmxTest::makePhotoLike(200, 150);
    PmxTest::writeImageFile(dir.file("source.png"), photo);
    Xom_ImageWidget widget(0, 0, 10, 10);
    ASSERT_TRUE(widget.loadImage(dir.file("source.png"), true));

    for (const char* name : {"copy.png", "copy.bmp", "copy.tif", "copy.ppm", "copy.webp", "copy.ras"}) {
        SCOPED_TRACE(name);
        // The PNG compression parameter is passed to every format; all but WebP must read back
        // pixel for pixel.
        ASSERT_TRUE(widget.saveImage(dir.file(name), {cv::IMWRITE_PNG_COMPRESSION, 5}));
        const cv::Mat read = cv::imread(dir.file(name), cv::IMREAD_UNCHANGED);
        if (std::string(name) == "copy.webp")
            EXPECT_LE(meanDifference(read, photo), 4.0);
        else
            EXPECT_TRUE(sameImage(read, photo));
    }
    ASSERT_TRUE(widget.saveImage(dir.file("fine.jpg"), {cv::IMWRITE_JPEG_QUALITY, 98}));
    ASSERT_TRUE(widget.saveImage(dir.file("coarse.jpg"), {cv::IMWRITE_JPEG_QUALITY, 5}));
    // Quality reaches the JPEG writer: the file at quality 98 must be more than three times the
    // size of the one at quality 5.
    EXPECT_GT(PmxTest::readFileBytes(dir.file("fine.jpg")).size(),
              3 * PmxTest::readFileBytes(dir.file("coarse.jpg")).size());
    // Saving writes copies only; the widget's path and image stay those of the loaded file.
    EXPECT_EQ(widget.path, dir.file("source.png"));
    EXPECT_TRUE(sameImage(widget.image, photo));
}

TEST_F(ImageBoxTest, SaveFailuresReturnFalseAndTheNextSaveWorks)
{
    Xom_ImageWidget widget(0, 0, 10, 10);
    // A widget with no image refuses to save and creates no file.
    EXPECT_FALSE(widget.saveImage(dir.file("nothing.png"), {}));
    EXPECT_FALSE(std::filesystem::exists(dir.file("nothing.png")));

    widget.image = makeGradient(16, 16, CV_8UC3);
    EXPECT_FALSE(widget.saveImage("", {}));
    EXPECT_FALSE(widget.saveImage(dir.file("no/such/folder/a.png"), {}));

    bool saved = true;
    // An extension OpenCV has no writer for fails with OpenCV's reason printed after the prefix on
    // one line.
    const std::string printed = captureStdout([&] { saved = widget.saveImage(dir.file("a.xyz"), {}); });
    EXPECT_FALSE(saved);
    EXPECT_EQ(printed.rfind("Exception in saving image file: ", 0), 0u) << printed;
    EXPECT_NE(printed.find("could not find a writer"), std::string::npos) << printed;
    EXPECT_EQ(printed.back(), '\n');

    // The lock was released on the way out: a thread can take it, and saving works again.
    std::thread([] {
        Fl::lock();
        Fl::unlock();
    }).join();
    EXPECT_TRUE(widget.saveImage(dir.file("b.png"), {}));
    // The path stays empty because it is set only by loading, never by saving.
    EXPECT_TRUE(widget.path.empty());
}

TEST_F(ImageBoxTest, CopiesOwnTheirPixelsWhileTheRegionSharesThem)
{
    Xom_ImageWidget widget(0, 0, 10, 10);
    EXPECT_TRUE(widget.getImage().empty());
    widget.image = makeGradient(50, 40, CV_8UC3);

    cv::Mat copy = widget.getImage();
    EXPECT_TRUE(sameImage(copy, widget.image));
    // Zeroing the copy leaves the widget's image unchanged, so getImage returns its own pixels.
    copy.setTo(cv::Scalar::all(0));
    EXPECT_FALSE(sameImage(copy, widget.image));

    const struct {
        cv::Rect roi;
        cv::Rect shown;
    } regions[] = {
        {{10, 5, 20, 30}, {10, 5, 20, 30}},
        {{0, 0, 50, 40}, {0, 0, 50, 40}},
        // Regions that reach the right or the bottom edge, or both, are valid.
        {{30, 5, 20, 30}, {30, 5, 20, 30}},
        {{10, 25, 20, 15}, {10, 25, 20, 15}},
        {{48, 38, 2, 2}, {48, 38, 2, 2}},
        {{0, 0, 1, 100}, {0, 0, 50, 40}},
        {{10, 5, 1, 30}, {0, 0, 50, 40}},
        {{10, 5, 20, 1}, {0, 0, 50, 40}},
        {{-1, 0, 20, 20}, {0, 0, 50, 40}},
        {{40, 0, 11, 20}, {0, 0, 50, 40}},
        {{0, 30, 20, 11}, {0, 0, 50, 40}},
        {{0, 0, 0, 0}, {0, 0, 50, 40}},
    };
    for (const auto& r : regions) {
        SCOPED_TRACE(testing::Message() << r.roi);
        widget.roi = r.roi;
        const cv::Mat region = widget.getRoiImage();
        EXPECT_EQ(region.size(), r.shown.size());
        // The region's data pointer must be the image's pixel at the region's corner, so the
        // region is a view, not a copy.
        EXPECT_EQ(region.data, widget.image.ptr(r.shown.y, r.shown.x));
    }
}

// The owner's lock: each accessor waits while another thread holds FLTK's global lock.
TEST_F(ImageBoxTest, AccessorsTakeTheToolkitLock)
{
    PmxTest::writeImageFile(dir.file("a.png"), makeGradient(20, 20, CV_8UC3));
    Xom_ImageWidget widget(0, 0, 10, 10);
    ASSERT_TRUE(widget.loadImage(dir.file("a.png"), true));
    auto* const box = add<Xom_ImageBox>(0, 0, 400, 300);
    box->imageWidget->roi = cv::Rect(0, 0, 40, 30);
    // Read before: the loop a read turns must not run while another thread holds the lock,
    // as FLTK's wait gives up the lock it takes for granted this thread holds.
    const ImageReadResult read = readImageFile(dir.file("a.png"));

    const std::function<void()> accessors[] = {
        [&] { widget.takeImage(dir.file("a.png"), read, true); },
        [&] { widget.saveImage(dir.file("b.png"), {}); },
        [&] { widget.getImage(); },
        [&] { widget.getRoiImage(); },
        [&] { box->zoom(1.125); },
        [&] { box->resize(0, 0, 410, 300); },
    };
    // The event loop gives the lock up and takes it back around its wait; that must not
    // leave it unusable for this thread.
    Fl::wait(0.0);
    for (const auto& access : accessors) {
        std::atomic<bool> locked{false};
        std::atomic<bool> released{false};
        std::thread holder([&] {
            // The holder keeps the lock for 50 ms; released being true after access() returns
            // proves the accessor waited for the lock.
            Fl::lock();
            locked = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            released = true;
            Fl::unlock();
        });
        // The accessor runs only after the holder has the lock; otherwise it could take the lock
        // first and finish without waiting.
        while (!locked)
            std::this_thread::yield();
        access();
        EXPECT_TRUE(released);
        holder.join();
    }
}

// ---- drawing ----------------------------------------------------------------------------

TEST_F(ImageBoxTest, DrawsTheRegionScaledToItsRectangle)
{
    auto* const widget = add<Xom_ImageWidget>(0, 0, 10, 10);
    const cv::Mat source = PmxTest::makePhotoLike(64, 48);
    widget->image = source;
    const struct {
        cv::Size size;
        int interpolation;
    } cases[] = {
        {{64, 48}, cv::INTER_LINEAR},  {{160, 120}, cv::INTER_LINEAR}, {{40, 30}, cv::INTER_AREA},
        {{100, 30}, cv::INTER_AREA},   {{50, 90}, cv::INTER_AREA},     {{1, 1}, cv::INTER_AREA},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size);
        widget->size(c.size.width, c.size.height);
        cv::Mat expected;
        cv::resize(source, expected, c.size, 0, 0, c.interpolation);
        EXPECT_TRUE(sameImage(render(*widget, c.size), expected));
    }

    // Only the region is drawn; a region one pixel wide means the whole image.
    widget->size(64, 48);
    widget->roi = cv::Rect(8, 6, 32, 24);
    cv::Mat expected;
    // The 32 x 24 region is scaled up to fill the 64 x 48 widget.
    cv::resize(source(widget->roi), expected, cv::Size(64, 48), 0, 0, cv::INTER_LINEAR);
    EXPECT_TRUE(sameImage(render(*widget, {64, 48}), expected));
    widget->roi = cv::Rect(8, 6, 1, 24);
    // A region one pixel wide is drawn as the whole image, matching getRoiImage's rule.
    EXPECT_TRUE(sameImage(render(*widget, {64, 48}), source));
}

TEST_F(ImageBoxTest, DrawsEveryDepthAndChannelCount)
{
    auto* const widget = add<Xom_ImageWidget>(0, 0, 32, 24);
    const cv::Mat grey = makeGradient(32, 24, CV_8UC1);
    cv::Mat greyAsBgr;
    cv::cvtColor(grey, greyAsBgr, cv::COLOR_GRAY2BGR);
    const cv::Mat colour = makeGradient(32, 24, CV_8UC3);

    const struct {
        const char* name;
        cv::Mat image;
        cv::Mat expected;
    } cases[] = {
        {"grey", grey, greyAsBgr},
        {"colour", colour, colour},
        {"two channels show the first", makeGradient(32, 24, CV_8UC2), [] {
             cv::Mat first;
             cv::extractChannel(makeGradient(32, 24, CV_8UC2), first, 0);
             cv::cvtColor(first, first, cv::COLOR_GRAY2BGR);
             return first;
         }()},
        {"float 0..1", [&] {
             cv::Mat f;
             colour.convertTo(f, CV_32F, 1.0 / 255);
             return f;
         }(), colour},
        {"double 0..1", [&] {
             cv::Mat f;
             grey.convertTo(f, CV_64F, 1.0 / 255);
             return f;
         }(), greyAsBgr},
        {"16-bit, scaled by its range", [&] {
             cv::Mat deep;
             colour.convertTo(deep, CV_16U, 4.0, 40000);
             // An empty expected image means the case is only drawn, not compared, so those
             // formats need only draw without failing.
             return deep;
         }(), cv::Mat()},
        {"16-bit flat", cv::Mat(24, 32, CV_16UC1, cv::Scalar(700)), cv::Mat::zeros(24, 32, CV_8UC3)},
        {"signed 16-bit", makeGradient(32, 24, CV_16SC3), cv::Mat()},
        {"signed 8-bit", makeGradient(32, 24, CV_8SC1), cv::Mat()},
        {"32-bit integer", makeGradient(32, 24, CV_32SC3), cv::Mat()},
        {"five channels show the first three", makeGradient(32, 24, CV_8UC(5)), [] {
             cv::Mat first(24, 32, CV_8UC3);
             const cv::Mat five = makeGradient(32, 24, CV_8UC(5));
             const int pairs[] = {0, 0, 1, 1, 2, 2};
             cv::mixChannels(&five, 1, &first, 1, pairs, 3);
             return first;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        widget->image = c.image;
        widget->roi = cv::Rect();
        const cv::Mat drawn = render(*widget, {32, 24});
        // A difference of 1 is allowed for the rounding of converted values.
        if (!c.expected.empty()) {
            EXPECT_LE(maxDifference(drawn, c.expected), 1.0);
        }
    }

    // A 16-bit image is scaled by 255 over its range, without an offset.
    widget->image = cv::Mat(24, 32, CV_16UC1, cv::Scalar(1000));
    widget->image(cv::Rect(0, 0, 16, 24)).setTo(3000);
    const cv::Mat drawn = render(*widget, {32, 24});
    // 1000 * 255 / (3000 - 1000) = 127.5 rounds to 128, and 3000 * 255 / 2000 saturates at 255,
    // which shows that the minimum is not subtracted.
    EXPECT_EQ(drawn.at<cv::Vec3b>(10, 20), cv::Vec3b::all(128));
    EXPECT_EQ(drawn.at<cv::Vec3b>(10, 5), cv::Vec3b::all(255));
}

TEST_F(ImageBoxTest, AlphaBlendsOverTheBoxColour)
{
    auto* const box = add<Xom_Box>(0, 0, 30, 10);
    box->color(0xffffff00);
    cv::Mat bgra(10, 30, CV_8UC4, cv::Scalar(0, 0, 255, 0));
    bgra(cv::Rect(10, 0, 10, 10)).setTo(cv::Scalar(255, 0, 0, 255));
    bgra(cv::Rect(20, 0, 10, 10)).setTo(cv::Scalar(0, 255, 0, 128));
    box->image = bgra;
    const cv::Mat drawn = render(*box, {30, 10});
    // Alpha 0 shows the white box colour, alpha 255 the pure blue pixel, and alpha 128 about half
    // green over white, near (127, 255, 127).
    EXPECT_EQ(drawn.at<cv::Vec3b>(5, 5), cv::Vec3b(255, 255, 255));
    EXPECT_EQ(drawn.at<cv::Vec3b>(5, 15), cv::Vec3b(255, 0, 0));
    EXPECT_LE(cv::norm(cv::Vec3d(drawn.at<cv::Vec3b>(5, 25)) - cv::Vec3d(127, 255, 127)), 4.0);

    // A transparent GIF pixel shows what lies under it.
    writeBytes(dir.file("t.gif"), transparentGif);
    ASSERT_TRUE(box->loadImage(dir.file("t.gif"), true));
    box->size(3, 2);
    const cv::Mat gif = render(*box, {3, 2});
    EXPECT_EQ(gif.at<cv::Vec3b>(1, 0), cv::Vec3b(255, 255, 255));
    EXPECT_EQ(gif.at<cv::Vec3b>(0, 0), cv::Vec3b(0, 0, 255));
}

// Expected pixel of `source` scaled by `scale` at destination pixel (x, y): linear
// interpolation between the four nearest source pixel centres.
cv::Vec3d bilinear(const cv::Mat& source, double scale, int x, int y)
{
    // Destination pixel centres are mapped back into the source and clamped to its edges, so at
    // scale 13 the first pixel maps to 0.5 / 13 - 0.5, which becomes 0.
    const double sx = std::clamp((x + 0.5) / scale - 0.5, 0.0, source.cols - 1.0);
    const double sy = std::clamp((y + 0.5) / scale - 0.5, 0.0, source.rows - 1.0);
    const int x0 = static_cast<int>(sx);
    const int y0 = static_cast<int>(sy);
    const int x1 = std::min(x0 + 1, source.cols - 1);
    const int y1 = std::min(y0 + 1, source.rows - 1);
    const double fx = sx - x0;
    const double fy = sy - y0;
    const auto at = [&](int yy, int xx) { return cv::Vec3d(source.at<cv::Vec3b>(yy, xx)); };
    return (1 - fy) * ((1 - fx) * at(y0, x0) + fx * at(y0, x1)) + fy * ((1 - fx) * at(y1, x0) + fx * at(y1, x1));
}

TEST_F(ImageBoxTest, AZoomedPictureDrawsOnlyItsVisiblePartAtTheRightPlace)
{
    // 200 x 150 centred at zoom 3 in a 400 x 300 box: 600 x 450, reaching 100 and 75
    // pixels past every edge.
    auto* const box = add<Xom_ImageBox>(0, 0, 400, 300);
    const cv::Mat source = PmxTest::makePhotoLike(200, 150);
    box->imageWidget->image = source;
    box->imageWidget->roi = cv::Rect(0, 0, 200, 150);
    box->fitMode = 2;
    box->zoomFactor = 3.0;
    box->fit({200, 150});
    // At zoom 3 the picture is 600 x 450, so centred in 400 wide it starts at (400 - 600) / 2 =
    // -100.
    ASSERT_EQ(box->imageWidget->x(), -100);

    cv::Mat whole;
    cv::resize(source, whole, cv::Size(600, 450), 0, 0, cv::INTER_LINEAR);
    const cv::Mat drawn = render(*box, {400, 300});
    // The drawn box must equal the middle 400 x 300 of the whole picture scaled up, within small
    // rounding.
    EXPECT_LE(meanDifference(drawn, whole(cv::Rect(100, 75, 400, 300))), 0.5);
    EXPECT_LE(maxDifference(drawn, whole(cv::Rect(100, 75, 400, 300))), 3.0);

    // Shrunk in one direction and enlarged in the other (stretch, zoom 2): area
    // interpolation over the visible part.
    const cv::Mat wide = PmxTest::makePhotoLike(2000, 100);
    box->imageWidget->image = wide;
    box->imageWidget->roi = cv::Rect(0, 0, 2000, 100);
    box->fitMode = 1;
    box->zoomFactor = 2.0;
    box->fit({2000, 100});
    // Stretch fits the region to the 400 x 300 box and zoom 2 doubles that to 800 x 600, so the
    // width shrinks from 2000 while the height grows from 100.
    ASSERT_EQ(box->imageWidget->w(), 800);
    cv::Mat stretched;
    cv::resize(wide, stretched, cv::Size(800, 600), 0, 0, cv::INTER_AREA);
    const cv::Mat drawnWide = render(*box, {400, 300});
    EXPECT_LE(meanDifference(drawnWide, stretched(cv::Rect(200, 150, 400, 300))), 1.5);
}

// Collects FLTK's warnings while it exists.
class ToolkitWarnings {
public:
    // Fl::warning is a plain function pointer, so the collected texts live in a static vector that
    // record can reach without an object.
    ToolkitWarnings() : previous_(Fl::warning)
    {
        texts().clear();
        Fl::warning = record;
    }
    // The previous handler is put back when the collector goes away; copying is disabled so it is
    // restored only once.
    ~ToolkitWarnings() { Fl::warning = previous_; }
    ToolkitWarnings(const ToolkitWarnings&) = delete;
    ToolkitWarnings& operator=(const ToolkitWarnings&) = delete;

    const std::vector<std::string>& seen() const { return texts(); }

private:
    static std::vector<std::string>& texts()
    {
        static std::vector<std::string> collected;
        return collected;
    }
    static void record(const char* format, ...)
    {
        char text[256];
        va_list arguments;
        va_start(arguments, format);
        // vsnprintf cuts each warning to 255 characters and always ends the text with a
        // terminator.
        std::vsnprintf(text, sizeof text, format, arguments);
        va_end(arguments);
        texts().push_back(text);
    }

    void (*previous_)(const char*, ...);
};

// A clip pushed while drawing and not popped would cut every later drawing of the window;
// FLTK keeps ten clips per window, so a leak shows within a few redraws as an overflow.
TEST_F(ImageBoxTest, RedrawingAZoomedPictureWithTextLeavesTheWindowsClipStackEmpty)
{
    const ToolkitWarnings warnings;
    Fl_Double_Window shown(400, 300);
    auto* const box = new Xom_ImageBox(0, 0, 400, 300);
    shown.end();
    box->imageWidget->image = PmxTest::makePhotoLike(200, 150);
    box->imageWidget->roi = cv::Rect(0, 0, 200, 150);
    static_cast<Xom_Box*>(box->imageWidget)->text = "sea view.png";
    box->fitMode = 2;
    box->zoomFactor = 3.0;
    box->fit({200, 150});
    shown.show();
    shown.wait_for_expose();
    // Twelve redraws exceed the ten clips kept per window, so a clip leaked on each redraw would
    // overflow within the loop.
    for (int i = 0; i < 12; ++i) {
        shown.redraw();
        Fl::flush();
        // A window still damaged after the flush was not drawn, and the check would then prove
        // nothing.
        ASSERT_FALSE(shown.damage()) << "not drawn";
    }
    // An empty stack has room for nine clips on top of the window's own.
    shown.make_current();
    for (int i = 0; i < 9; ++i)
        fl_push_clip(0, 0, 10, 10);
    for (int i = 0; i < 9; ++i)
        fl_pop_clip();
    // An overflow in the redraws or in the nine pushes would have come through FLTK's warning
    // handler.
    EXPECT_EQ(warnings.seen(), std::vector<std::string>{});
}

TEST_F(ImageBoxTest, A24MegapixelPictureAtZoom13DrawsInBoundedMemory)
{
    // Centred at its own size and zoomed 13 times, the picture is 78000 x 52000 pixels
    // (12 GB) and lies at x = -38600, beyond X11's 16-bit coordinates.
    auto* const box = add<Xom_ImageBox>(0, 0, 800, 600);
    const cv::Mat source = PmxTest::makePhotoLike(6000, 4000);
    box->imageWidget->image = source;
    box->imageWidget->roi = cv::Rect(0, 0, 6000, 4000);
    box->fitMode = 2;
    // 1.125 to the 30th power is far past 13, so the zoom stops at its upper limit.
    for (int i = 0; i < 30; ++i)
        box->zoom(box->zoomInFactor);
    ASSERT_EQ(box->zoomFactor, 13.0);
    // The picture is 6000 * 13 = 78000 wide, so centred in the 800-pixel box it starts at (800 -
    // 78000) / 2 = -38600.
    ASSERT_EQ(box->imageWidget->x(), -38600);

    const auto checkAgainstSource = [&](const cv::Mat& drawn) {
        // The picture's negative offset gives the picture coordinate of the box's first pixel,
        // which bilinear then scales back into the source.
        const int left = -box->imageWidget->x();
        const int top = -box->imageWidget->y();
        for (const cv::Point p : {cv::Point(0, 0), cv::Point(399, 299), cv::Point(799, 599), cv::Point(123, 456)}) {
            SCOPED_TRACE(testing::Message() << p);
            const cv::Vec3d expected = bilinear(source, 13.0, left + p.x, top + p.y);
            EXPECT_LE(cv::norm(cv::Vec3d(drawn.at<cv::Vec3b>(p)) - expected, cv::NORM_INF), 3.0);
        }
    };
    checkAgainstSource(render(*box, {800, 600}));

    // Dragged to the bottom-right corner of the picture.
    Fl::e_x = 400;
    Fl::e_y = 300;
    Fl::e_keysym = FL_Button + FL_LEFT_MOUSE;
    Fl::e_state = FL_BUTTON1;
    box->handle(FL_PUSH);
    // Dragging far past the picture pans as far as it can go, so its right and bottom edges come
    // to rest on the box's.
    Fl::e_x = -100000;
    Fl::e_y = -100000;
    box->handle(FL_DRAG);
    ASSERT_EQ(box->imageWidget->x(), 800 - 78000);
    ASSERT_EQ(box->imageWidget->y(), 600 - 52000);
    checkAgainstSource(render(*box, {800, 600}));
}

// ---- labelled box -----------------------------------------------------------------------

TEST_F(ImageBoxTest, BoxDrawsFrameAndTextOverThePicture)
{
    auto* const box = add<Xom_Box>(0, 0, 200, 100);
    box->color(0xeef3fa00);
    box->image = cv::Mat(10, 10, CV_8UC3, cv::Scalar(40, 40, 40));
    box->roi = cv::Rect(0, 0, 10, 10);
    box->showFrame = true;
    box->frameRect = {20, 10, 60, 40};
    box->frameColor = 0xffff0000;
    cv::Mat drawn = render(*box, {200, 100});
    // The frame's corners are (20, 10) and (20 + 60 - 1, 10 + 40 - 1), both drawn in the frame
    // colour.
    EXPECT_EQ(drawn.at<cv::Vec3b>(10, 20), cv::Vec3b(0, 255, 255));
    EXPECT_EQ(drawn.at<cv::Vec3b>(49, 79), cv::Vec3b(0, 255, 255));
    EXPECT_EQ(drawn.at<cv::Vec3b>(30, 50), cv::Vec3b(40, 40, 40));

    // Without a picture: the flat box inside the margins, the text in its colour.
    box->image = cv::Mat();
    // A zero-width frame rectangle draws no frame.
    box->frameRect = {0, 0, 0, 40};
    box->marginLeft = 10;
    box->text = "Open Photo...";
    box->textColor = FL_RED;
    box->textSize = 20;
    drawn = render(*box, {200, 100});
    // Pixel x = 5 lies in the 10-pixel left margin, which the box leaves unpainted, so it shows
    // the render's black.
    EXPECT_EQ(drawn.at<cv::Vec3b>(50, 5), cv::Vec3b(0, 0, 0));
    EXPECT_EQ(drawn.at<cv::Vec3b>(10, 20), cv::Vec3b(0xfa, 0xf3, 0xee));
    cv::Mat red;
    cv::inRange(drawn, cv::Scalar(0, 0, 200), cv::Scalar(60, 60, 255), red);
    EXPECT_GT(cv::countNonZero(red), 50);
    box->showText = false;
    // With showText off the same render has no red pixels, so the flag alone hides the text.
    cv::inRange(render(*box, {200, 100}), cv::Scalar(0, 0, 200), cv::Scalar(60, 60, 255), red);
    EXPECT_EQ(cv::countNonZero(red), 0);
}

TEST_F(ImageBoxTest, BoxKeepsItsGeometryLimitsAndFixedPosition)
{
    auto* const box = add<Xom_Box>(0, 0, 0, 50);
    EXPECT_EQ(box->maxWidth, Fl::w() + 10000000);
    render(*box, {10, 60});
    // Drawing a box of width 0 makes it 1 wide, and the height is kept.
    EXPECT_EQ(box->w(), 1);
    EXPECT_EQ(box->h(), 50);

    box->maxWidth = 30;
    box->minHeight = 70;
    box->size(500, 10);
    box->useFixedX = true;
    box->fixedX = 17;
    box->useFixedY = true;
    box->fixedY = 23;
    // The limits and fixed position take effect when the box is drawn: the width is cut to 30, the
    // height raised to 70 and the corner moved to (17, 23).
    render(*box, {500, 100});
    EXPECT_EQ(box->w(), 30);
    EXPECT_EQ(box->h(), 70);
    EXPECT_EQ(box->x(), 17);
    EXPECT_EQ(box->y(), 23);
}

TEST_F(ImageBoxTest, AutoSizedBoxTakesTheSizeOfItsTextPlusMargins)
{
    auto* const box = add<Xom_Box>(0, 0, 300, 41);
    box->text = "Ready";
    box->autoSize = true;
    box->marginLeft = 4;
    box->marginRight = 6;
    box->marginTop = 1;
    box->marginBottom = 2;
    render(*box, {300, 41});
    fl_font(box->textFont, box->textSize);
    int measuredW = 0;
    int measuredH = 0;
    fl_measure("Ready", measuredW, measuredH, 1);
    // The size is the measured text plus 4 + 6 = 10 across and 1 + 2 = 3 down.
    EXPECT_EQ(box->w(), measuredW + 10);
    EXPECT_EQ(box->h(), measuredH + 3);

    // Without text nothing is measured.
    box->text.clear();
    box->size(300, 41);
    render(*box, {300, 41});
    EXPECT_EQ(box->w(), 300);
}

// ---- scroll box: fit, zoom, pan -----------------------------------------------------------

TEST_F(ImageBoxTest, ScrollBoxesAreBuiltAroundOneBox)
{
    auto* const scroll = add<Xom_ImageScrollBox>(30, 40, 800, 600);
    EXPECT_EQ(scroll->x(), 30);
    EXPECT_EQ(scroll->scrollbar_size(), 15);
    EXPECT_EQ(scroll->type(), Fl_Scroll::BOTH);
    ASSERT_NE(dynamic_cast<Xom_Box*>(scroll->imageWidget), nullptr);
    EXPECT_EQ(scroll->imageWidget->parent(), scroll);
    EXPECT_EQ(scroll->imageWidget->color(), 0xeef3fa00u);
    EXPECT_EQ(static_cast<Xom_Box*>(scroll->imageWidget)->frameColor, 0xffff0000u);
    EXPECT_EQ(scroll->resizable(), scroll->imageWidget);
    EXPECT_EQ(scroll->user_data(), scroll);

    auto* const box = add<Xom_ImageBox>(0, 0, 800, 600);
    EXPECT_EQ(box->scrollbar_size(), 0);
    // The plain image box has no scrollbars; its type is the raw value 4 rather than a named
    // scroll type.
    EXPECT_EQ(box->type(), 4);
    EXPECT_EQ(box->zoomInFactor, 1.125);
    EXPECT_EQ(box->zoomOutFactor, 0.875);
}

TEST_F(ImageBoxTest, FitPlacesThePictureByFitModeAndZoom)
{
    auto* const box = add<Xom_ImageBox>(30, 40, 800, 600);
    const struct {
        int fitMode;
        double zoom;
        cv::Size region;
        cv::Rect placed;
    } cases[] = {
        {0, 1.0, {4000, 2000}, {30, 140, 800, 400}},
        {0, 1.0, {1000, 2000}, {280, 40, 300, 600}},
        {0, 1.0, {800, 600}, {30, 40, 800, 600}},
        {0, 2.0, {4000, 2000}, {30 - 400, 40 - 100, 1600, 800}},
        {0, 1.0, {3, 2000}, {30 + 400, 40, 0, 600}},
        {1, 1.0, {4000, 2000}, {30, 40, 800, 600}},
        {1, 1.5, {10, 10}, {30 - 200, 40 - 150, 1200, 900}},
        {2, 1.0, {4000, 3000}, {30 - 1600, 40 - 1200, 4000, 3000}},
        {2, 1.0, {300, 201}, {30 + 250, 40 + 199, 300, 201}},
        {7, 1.125, {100, 100}, {30 + 344, 40 + 244, 112, 112}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fitMode << " " << c.zoom << " " << c.region);
        box->fitMode = c.fitMode;
        box->zoomFactor = c.zoom;
        box->fit(c.region);
        const Xom_ImageWidget& picture = *box->imageWidget;
        EXPECT_EQ(cv::Rect(picture.x(), picture.y(), picture.w(), picture.h()), c.placed);
    }

    // No width: only centred again, keeping the size.
    box->imageWidget->size(100, 50);
    // With a width of 0 the 100 x 50 picture is only centred again: 30 + 350 = 380 and 40 + 275 =
    // 315.
    box->fit({0, 500});
    EXPECT_EQ(cv::Rect(box->imageWidget->x(), box->imageWidget->y(), 100, 50), cv::Rect(380, 315, 100, 50));

    // Resizing the box fits the region again.
    box->fitMode = 0;
    box->zoomFactor = 1.0;
    box->imageWidget->roi = cv::Rect(0, 0, 4000, 2000);
    // setSize refits the region in the new size: 4000 x 2000 in 400 x 300 is 400 x 200 at y = 40 +
    // 50, the box keeping its corner.
    box->setSize(400, 300);
    EXPECT_EQ(cv::Rect(box->imageWidget->x(), box->imageWidget->y(), box->imageWidget->w(), box->imageWidget->h()),
              cv::Rect(30, 90, 400, 200));
}

TEST_F(ImageBoxTest, ZoomStaysBetweenOneAndThirteen)
{
    auto* const box = add<Xom_ImageBox>(0, 0, 800, 600);
    box->zoom(1.125);
    // An empty region makes zoom do nothing.
    EXPECT_EQ(box->zoomFactor, 1.0) << "no region: nothing happens";

    box->imageWidget->roi = cv::Rect(0, 0, 400, 300);
    // Zooming out below 1 stops at 1.
    box->zoom(0.875);
    EXPECT_EQ(box->zoomFactor, 1.0);
    for (int i = 0; i < 8; ++i)
        box->zoom(box->zoomInFactor);
    // 1.125 to the 8th power is about 2.566, and the 400 x 300 region fitted at 800 wide is drawn
    // 800 times that.
    EXPECT_NEAR(box->zoomFactor, 2.566, 0.001);
    EXPECT_EQ(box->imageWidget->w(), static_cast<int>(800 * box->zoomFactor));
    for (int i = 0; i < 30; ++i)
        box->zoom(box->zoomInFactor);
    EXPECT_EQ(box->zoomFactor, 13.0);
    // At the limit of 13 the picture is 800 * 13 = 10400 wide.
    EXPECT_EQ(box->imageWidget->w(), 10400);

    box->imageWidget->roi = cv::Rect(0, 0, 400, 0);
    // A region with no height is ignored, so the zoom stays at 13.
    box->zoom(0.5);
    EXPECT_EQ(box->zoomFactor, 13.0);
}

void mouse(Fl_Widget& widget, int event, int x, int y, int button = FL_LEFT_MOUSE)
{
    Fl::e_x = x;
    Fl::e_y = y;
    Fl::e_keysym = FL_Button + button;
    // The button's bit is held for a press or a drag and cleared for a release.
    Fl::e_state = event == FL_RELEASE ? 0 : FL_BUTTON(button);
    widget.handle(event);
}

TEST_F(ImageBoxTest, LeftDragPansAnOversizedPictureWithinTheBox)
{
    auto* const box = add<Xom_ImageBox>(50, 40, 800, 600);
    box->fitMode = 2;
    const Xom_ImageWidget& picture = *box->imageWidget;
    const struct {
        cv::Size region;
        cv::Point dragTo;
        cv::Point placed;
        Fl_Cursor cursor;
    } cases[] = {
        // 4000 x 3000 starts at (-1550, -1160); the press is at (400, 300).
        {{4000, 3000}, {410, 295}, {-1540, -1165}, FL_CURSOR_MOVE},
        {{4000, 3000}, {5400, 5300}, {50, 40}, FL_CURSOR_MOVE},
        {{4000, 3000}, {-5000, -5000}, {50 + 800 - 4000, 40 + 600 - 3000}, FL_CURSOR_MOVE},
        {{4000, 100}, {5400, 0}, {50, 40 + 250}, FL_CURSOR_WE},
        {{100, 3000}, {0, -9000}, {50 + 350, 40 + 600 - 3000}, FL_CURSOR_NS},
        {{800, 600}, {900, 900}, {50, 40}, FL_CURSOR_DEFAULT},
        {{100, 100}, {900, 900}, {50 + 350, 40 + 250}, FL_CURSOR_DEFAULT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.region << " to " << c.dragTo);
        box->imageWidget->roi = cv::Rect(cv::Point(), c.region);
        box->fit(c.region);
        mouse(*box, FL_PUSH, 400, 300);
        mouse(*box, FL_DRAG, c.dragTo.x, c.dragTo.y);
        EXPECT_EQ(cv::Point(picture.x(), picture.y()), c.placed);
        EXPECT_EQ(box->dragCursor(), c.cursor);
        mouse(*box, FL_RELEASE, c.dragTo.x, c.dragTo.y);
        EXPECT_EQ(box->dragCursor(), FL_CURSOR_DEFAULT);
    }

    // Other buttons do not pan, and a drag after a release starts from no offset.
    box->imageWidget->roi = cv::Rect(0, 0, 4000, 3000);
    box->fit({4000, 3000});
    mouse(*box, FL_PUSH, 400, 300, FL_RIGHT_MOUSE);
    mouse(*box, FL_DRAG, 410, 310, FL_RIGHT_MOUSE);
    EXPECT_EQ(cv::Point(picture.x(), picture.y()), cv::Point(-1550, -1160));
    // No left press has been recorded since the release, so the drag offset is zero and the
    // picture's corner lands on the pointer.
    mouse(*box, FL_DRAG, -1000, -1000);
    EXPECT_EQ(cv::Point(picture.x(), picture.y()), cv::Point(-1000, -1000));
}

TEST_F(ImageBoxTest, WheelStepsOfOneZoomTheImageBoxOthersPassThrough)
{
    auto* const box = add<Xom_ImageBox>(0, 0, 800, 600);
    box->imageWidget->roi = cv::Rect(0, 0, 400, 300);
    box->fit({400, 300});
    Fl::e_x = 400;
    Fl::e_y = 300;
    const struct {
        int step;
        int consumed;
        double zoom;
    } steps[] = {
        {-1, 1, 1.125}, {-1, 1, 1.125 * 1.125}, {1, 1, 1.125 * 1.125 * 0.875}, {2, 0, 1.125 * 1.125 * 0.875},
        {-3, 0, 1.125 * 1.125 * 0.875}, {0, 0, 1.125 * 1.125 * 0.875},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        Fl::e_dy = s.step;
        EXPECT_EQ(box->handle(FL_MOUSEWHEEL), s.consumed);
        EXPECT_DOUBLE_EQ(box->zoomFactor, s.zoom);
        EXPECT_EQ(box->imageWidget->w(), static_cast<int>(800 * s.zoom));
    }
    // The wheel offset is shared event state, so it is reset for the tests that follow.
    Fl::e_dy = 0;
}

} // namespace
