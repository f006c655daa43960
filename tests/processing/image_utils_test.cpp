/*
 * Checks the image helpers through their results: folder listings filtered by extension, the
 * image-extension test, rotation, conversion of FLTK images into OpenCV matrices, the memory
 * check, box fitting and contrast stretching. The FolderListing fixture fills a fresh temporary
 * folder before each of its tests. The other tests build small matrices or pixel buffers in place
 * and compare whole images through sameImage or single pixels through at().
 */
#include "processing/image_utils.h"

#include "support/fixtures.h"
#include "support/temp_files.h"

#include <filesystem>
#include <fstream>

#include <FL/Fl_Image.H>
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

using namespace Pmx;
using PmxTest::sameImage;

namespace {

// Creates or overwrites a one-byte file; the stream is a temporary, so the file is closed before
// the call returns.
void touch(const std::string& path)
{
    std::ofstream(path) << "x";
}

} // namespace

// Gives each test a folder whose entries mix upper- and lower-case extensions, a hidden file, a
// name with no dot, a non-image file and a subfolder.
class FolderListing : public testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : {"b.PNG", "a.jpg", "Z.gif", "d.txt", "e", ".hidden.jpg",
                                 "photo.Jpeg", "scan.DiCoM"})
            touch(dir.file(name));
        // A folder named like an image, with an image inside, shows that listings skip folders and
        // do not search inside them.
        std::filesystem::create_directory(dir.file("f.jpg"));
        touch(dir.file("f.jpg") + "/inner.jpg");
    }
    // Expected paths join the folder and the name with one slash, the form the listing functions
    // return.
    std::string at(const std::string& name) const { return dir.path().string() + "/" + name; }
    PmxTest::TempDir dir;
};

// Sorting is by raw bytes, so ".hidden.jpg" ('.' is 46) comes before "Z.gif" ('Z' is 90), which
// comes before "a.jpg" ('a' is 97). File extensions are lower-cased before comparing but the
// requested ones are not, which is why "JPG" finds nothing.
TEST_F(FolderListing, FiltersByLowerCasedExtensionInByteOrder)
{
    const std::string folder = dir.path().string();
    struct Case {
        std::vector<std::string> extensions;
        std::vector<std::string> expected;
    };
    // The last case asks for "dicom" twice, yet each matching file is listed once.
    const Case cases[] = {
        // Hidden files are files like any other; folders and names without a dot are not.
        {{}, {at(".hidden.jpg"), at("Z.gif"), at("a.jpg"), at("b.PNG"), at("d.txt"),
              at("photo.Jpeg"), at("scan.DiCoM")}},
        {{"jpg"}, {at(".hidden.jpg"), at("a.jpg")}},
        {{"JPG"}, {}},
        {{"dicom", "jpeg", "dicom"}, {at("photo.Jpeg"), at("scan.DiCoM")}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(listFiles(folder, c.extensions), c.expected) << testing::PrintToString(c.extensions);
}

// gif is not a base format: it appears only when passed as an extra, while the jpg, jpeg and png
// files are listed in both calls.
TEST_F(FolderListing, ImageListingTakesTheBaseFormatsAndTheExtraOnes)
{
    const std::string folder = dir.path().string();
    EXPECT_EQ(listImageFiles(folder, {"gif"}),
              (std::vector<std::string>{at(".hidden.jpg"), at("Z.gif"), at("a.jpg"), at("b.PNG"),
                                        at("photo.Jpeg")}));
    EXPECT_EQ(listImageFiles(folder, {"dcm", "dicom"}),
              (std::vector<std::string>{at(".hidden.jpg"), at("a.jpg"), at("b.PNG"),
                                        at("photo.Jpeg"), at("scan.DiCoM")}));
    // A trailing separator gets no second one.
    EXPECT_EQ(listImageFiles(folder + "/", {}), listImageFiles(folder, {}));
}

// An empty path, a missing folder and a regular file all give an empty list rather than an error.
TEST_F(FolderListing, MissingOrUnreadableFoldersGiveEmptyLists)
{
    EXPECT_TRUE(listFiles("", {}).empty());
    EXPECT_TRUE(listImageFiles("", {"gif"}).empty());
    EXPECT_TRUE(listFiles(dir.file("missing"), {}).empty());
    EXPECT_TRUE(listImageFiles(dir.file("missing"), {}).empty());
    // A file where a folder is expected can't be opened as one.
    EXPECT_TRUE(listImageFiles(dir.file("a.jpg"), {}).empty());
}

// The extension after the last dot decides, in any case and with either separator style, so
// "x.jpg.bak" is refused, as are a name with no dot and an empty path.
TEST(ImageFileTest, AcceptsTheReadFormatsInAnyCase)
{
    const std::pair<const char*, bool> cases[] = {
        {"C:\\a\\photo.JPG", true}, {"scan.Dicom", true}, {"/p/x.gif", true},
        {"/p/x.webp", true},        {"/p/x.sr", true},    {"notes.txt", false},
        {"archive", false},         {"", false},          {"/p/x.jpg.bak", false},
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(isImageFile(path), expected) << path;
}

// Empty input stays empty for quarter turns and for arbitrary or negative angles alike.
TEST(RotateImage, EmptyStaysEmptyAtEveryAngle)
{
    for (double angle : {0.0, 90.0, 180.0, 270.0, 45.0, -90.0})
        EXPECT_TRUE(rotateImage(cv::Mat(), angle).empty()) << angle;
}

TEST(RotateImage, QuarterTurnsAreExact)
{
    const cv::Mat source = PmxTest::makeGradient(7, 4, CV_8UC3);
    const cv::Mat same = rotateImage(source, 0.0);
    // Zero degrees hands back the source itself, sharing its pixel buffer.
    EXPECT_EQ(same.data, source.data);

    // A positive angle turns counter-clockwise: 90 matches cv::ROTATE_90_COUNTERCLOCKWISE and 270
    // the clockwise quarter turn, each into a new buffer.
    const std::pair<double, int> turns[] = {{90.0, cv::ROTATE_90_COUNTERCLOCKWISE},
                                            {180.0, cv::ROTATE_180},
                                            {270.0, cv::ROTATE_90_CLOCKWISE}};
    for (const auto& [angle, code] : turns) {
        cv::Mat expected;
        cv::rotate(source, expected, code);
        const cv::Mat turned = rotateImage(source, angle);
        EXPECT_TRUE(sameImage(turned, expected)) << angle;
        EXPECT_NE(turned.data, source.data);
    }
    // A quarter turn swaps width and height exactly, with no added border.
    EXPECT_EQ(rotateImage(source, 90.0).size(), cv::Size(4, 7));
}

// A 100 by 100 square turned 45 degrees lands on a 143 by 143 canvas; corners outside the turned
// square are all-zero pixels, alpha included, while the centre keeps the source colour.
TEST(RotateImage, OtherAnglesTurnOntoTheBoundingBox)
{
    const cv::Mat square(100, 100, CV_8UC4, cv::Scalar(10, 20, 30, 255));
    const cv::Mat turned = rotateImage(square, 45.0);
    ASSERT_EQ(turned.size(), cv::Size(143, 143));
    EXPECT_EQ(turned.at<cv::Vec4b>(0, 0), cv::Vec4b(0, 0, 0, 0));
    EXPECT_EQ(turned.at<cv::Vec4b>(142, 142), cv::Vec4b(0, 0, 0, 0));
    EXPECT_EQ(turned.at<cv::Vec4b>(71, 71), cv::Vec4b(10, 20, 30, 255));

    // Only exact quarter turns are exact: 360 and -90 take the general rotation.
    EXPECT_EQ(rotateImage(square, 360.0).size(), cv::Size(101, 101));
    const cv::Mat wide(60, 100, CV_16UC1, cv::Scalar(1000));
    EXPECT_EQ(rotateImage(wide, -90.0).size(), cv::Size(61, 101));
}

// Depths 1, 3 and 4 become one, three and four 8-bit channels; a two-channel grey-plus-alpha image
// and a null pointer give an empty matrix.
TEST(FlImageConversion, ConvertsEachDepthToBlueGreenRedOrder)
{
    const uchar grey[] = {7, 8, 9, 10, 11, 12};
    const uchar greyAlpha[] = {7, 255, 8, 255};
    const uchar rgb[] = {255, 0, 0, 1, 2, 3};
    const uchar rgba[] = {255, 0, 0, 255, 1, 2, 3, 4};

    const Fl_RGB_Image one(grey, 3, 2, 1);
    const cv::Mat m1 = flImageToMat(&one);
    ASSERT_EQ(m1.type(), CV_8UC1);
    EXPECT_EQ(m1.size(), cv::Size(3, 2));
    EXPECT_EQ(m1.at<uchar>(1, 2), 12);

    const Fl_RGB_Image two(greyAlpha, 2, 1, 2);
    EXPECT_TRUE(flImageToMat(&two).empty());

    const Fl_RGB_Image three(rgb, 2, 1, 3);
    const cv::Mat m3 = flImageToMat(&three);
    ASSERT_EQ(m3.type(), CV_8UC3);
    // Red first in the buffer becomes (0, 0, 255) after the swap to blue-green-red, and in the
    // four-channel case alpha stays last.
    EXPECT_EQ(m3.at<cv::Vec3b>(0, 0), cv::Vec3b(0, 0, 255));
    EXPECT_EQ(m3.at<cv::Vec3b>(0, 1), cv::Vec3b(3, 2, 1));

    const Fl_RGB_Image four(rgba, 2, 1, 4);
    const cv::Mat m4 = flImageToMat(&four);
    ASSERT_EQ(m4.type(), CV_8UC4);
    EXPECT_EQ(m4.at<cv::Vec4b>(0, 0), cv::Vec4b(0, 0, 255, 255));
    EXPECT_EQ(m4.at<cv::Vec4b>(0, 1), cv::Vec4b(3, 2, 1, 4));

    EXPECT_TRUE(flImageToMat(nullptr).empty());
}

TEST(FlImageConversion, CopyKeepsOrderWithoutExchangeAndHonoursTheLineLength)
{
    // Two rows of one RGB pixel, each row padded to 4 bytes.
    const uchar padded[] = {1, 2, 3, 99, 4, 5, 6, 99};
    // The line length of 4 makes the copy step 4 bytes per row, skipping each padding byte 99;
    // passing false keeps the buffer's red-green-blue order.
    const Fl_RGB_Image image(padded, 1, 2, 3, 4);
    cv::Mat plain(2, 1, CV_8UC3);
    copyFlImageToMat(&image, plain, false);
    EXPECT_EQ(plain.at<cv::Vec3b>(0, 0), cv::Vec3b(1, 2, 3));
    EXPECT_EQ(plain.at<cv::Vec3b>(1, 0), cv::Vec3b(4, 5, 6));

    // A destination of another shape is left alone.
    cv::Mat wrong(3, 1, CV_8UC3, cv::Scalar::all(42));
    copyFlImageToMat(&image, wrong, true);
    // The comparison gives a mask that is non-zero wherever a byte differs from 42, so a count of
    // zero means all three rows were left untouched.
    EXPECT_EQ(cv::countNonZero(wrong.reshape(1) != 42), 0);
}

// 640 by 480 by 3 bytes is accepted; 999999 squared, near 10^12 bytes, is refused, and so is a
// zero width.
TEST(FitsInMemory, RefusesSizesThatCannotBeAllocated)
{
    EXPECT_TRUE(fitsInMemory(cv::Size(640, 480), CV_8UC3));
    EXPECT_FALSE(fitsInMemory(cv::Size(999999, 999999), CV_8UC1));
    EXPECT_FALSE(fitsInMemory(cv::Size(0, 480), CV_8UC1));
}

TEST(FittedSize, KeepsTheProportionsInsideTheBoxOrTakesItWhole)
{
    const struct {
        cv::Size image;
        cv::Size box;
        bool keepAspect;
        cv::Size fitted;
    } cases[] = {
        {{4000, 3000}, {640, 480}, true, {640, 480}},
        {{3000, 4000}, {640, 480}, true, {360, 480}},
        {{4000, 3000}, {1280, 1280}, true, {1280, 960}},
        {{4000, 3000}, {1280, 720}, true, {960, 720}},
        {{4000, 100}, {20, 480}, true, {20, 1}},
        {{100, 4000}, {640, 20}, true, {1, 20}},
        {{1000, 300}, {640, 480}, false, {640, 480}},
    };
    // Keeping the aspect takes the smaller box-to-image ratio: 3000 by 4000 into 640 by 480 takes
    // min(0.213, 0.12) = 0.12, giving 360 by 480, and 4000 by 100 into 20 by 480 scales by 0.005,
    // whose half-pixel height is kept at 1, not 0. Without keepAspect the box is returned whole.
    for (const auto& c : cases)
        EXPECT_EQ(fittedSize(c.image, c.box, c.keepAspect), c.fitted) << c.image << " into " << c.box;
}

// Minimum and maximum are taken over all channels together, here 10 and 200, so each value becomes
// (v - 10) * 255 / 190: 50 gives 53.7, rounded to 54, and 105 gives 127.5, rounded to 128.
TEST(StretchedToFullRange, MapsTheExtremesOfAllChannelsToTheShownRange)
{
    const cv::Mat eight = (cv::Mat_<cv::Vec3b>(1, 2) << cv::Vec3b(10, 50, 200), cv::Vec3b(105, 10, 10));
    const cv::Mat stretchedEight = stretchedToFullRange(eight);
    EXPECT_EQ(stretchedEight.at<cv::Vec3b>(0, 0), cv::Vec3b(0, 54, 255));
    EXPECT_EQ(stretchedEight.at<cv::Vec3b>(0, 1), cv::Vec3b(128, 0, 0));

    const cv::Mat floats = (cv::Mat_<float>(1, 3) << -2.0f, 0.0f, 2.0f);
    // Floating-point data is stretched onto 0 to 1 instead, so -2, 0 and 2 become 0, 0.5 and 1.
    EXPECT_TRUE(sameImage(stretchedToFullRange(floats), cv::Mat((cv::Mat_<float>(1, 3) << 0.0f, 0.5f, 1.0f))));

    // A constant image has no range to stretch and comes back all zero.
    EXPECT_EQ(cv::countNonZero(stretchedToFullRange(cv::Mat(4, 4, CV_8UC1, cv::Scalar(77)))), 0);
}
