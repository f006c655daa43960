/*
 * Tests the video writer end to end. Each test opens a writer on an MP4 file in its temporary
 * folder, writes frames, and ends the file with release or the destructor. It then reads the file
 * back through OpenCV's FFmpeg capture to check the frame count, the size and the grey levels.
 * readVideo and expectGrey carry the reading and the lossy comparison the tests share.
 */
#include "processing/vbqVideoWriter.h"

#include "support/temp_files.h"

#include <filesystem>

#include <gtest/gtest.h>
#include <opencv2/videoio.hpp>

using namespace Pmx;

namespace {

struct ReadBack {
    int frames = 0;
    cv::Size size;
    std::vector<cv::Scalar> means;
};

// Reads frames until the capture yields none, keeping the last frame's size and every frame's
// channel means. A file that cannot be opened gives zero frames, because read fails at once.
ReadBack readVideo(const std::string& path)
{
    ReadBack result;
    cv::VideoCapture capture(path, cv::CAP_FFMPEG);
    cv::Mat frame;
    while (capture.read(frame)) {
        ++result.frames;
        result.size = frame.size();
        result.means.push_back(cv::mean(frame));
    }
    return result;
}

// The codec is lossy: values are checked to a tolerance well below the steps between frames.
void expectGrey(const cv::Scalar& mean, double value)
{
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(mean[c], value, 8.0) << "channel " << c;
}

} // namespace

class VideoWriter : public testing::Test {
protected:
    std::string path() const { return dir.file("clip.mp4"); }
    PmxTest::TempDir dir;
};

TEST_F(VideoWriter, DefaultsWriteAnH264VideoOf640x480)
{
    vbqVideoWriter writer;
    EXPECT_EQ(writer.apiPreference, cv::CAP_FFMPEG);
    EXPECT_EQ(writer.fourcc, "H264");
    EXPECT_DOUBLE_EQ(writer.fps, 25.0);
    EXPECT_TRUE(writer.color);
    EXPECT_FALSE(writer.chooseCodec);
    writer.fileName = path();
    ASSERT_EQ(writer.open(), 1);
    EXPECT_EQ(writer.open(), -1); // open already: the file stays as it is
    for (int i = 0; i < 3; ++i)
        writer.write(cv::Mat(480, 640, CV_8UC3, cv::Scalar::all(60 * i + 40)));
    writer.release();
    writer.release(); // closed: nothing happens

    const ReadBack video = readVideo(path());
    EXPECT_EQ(video.frames, 3);
    EXPECT_EQ(video.size, cv::Size(640, 480));
    expectGrey(video.means[2], 160);
}

TEST_F(VideoWriter, EveryFrameIsBroughtToTheWritersFormatAndSize)
{
    // Sizes above, below and across the set size; 1 to 4 channels; 8-bit, 16-bit and float.
    struct Frame {
        cv::Mat image;
        double expectedGrey;
    };
    // The float frame of 0.5 is expected at 128 grey, so floats from 0 to 1 must come out scaled
    // to 0 to 255 (0.5 × 255 ≈ 127.5). The 2-channel frame is expected at its first channel's 120.
    const Frame frames[] = {
        {cv::Mat(720, 1280, CV_8UC3, cv::Scalar::all(200)), 200},
        {cv::Mat(240, 320, CV_8UC1, cv::Scalar(50)), 50},
        {cv::Mat(300, 800, CV_8UC4, cv::Scalar(90, 90, 90, 0)), 90},
        {cv::Mat(480, 640, CV_8UC2, cv::Scalar(120, 255)), 120},
        {cv::Mat(480, 640, CV_32FC3, cv::Scalar::all(0.5)), 128},
        {cv::Mat(480, 640, CV_16UC3, cv::Scalar::all(40000)), 0}, // flat: no range to stretch
    };
    for (bool color : {true, false}) {
        SCOPED_TRACE(color ? "colour" : "grey");
        {
            vbqVideoWriter writer;
            writer.fileName = path();
            writer.color = color;
            ASSERT_EQ(writer.open(), 1);
            for (const auto& frame : frames)
                writer.write(frame.image);
        } // the destructor finishes the file
        const ReadBack video = readVideo(path());
        ASSERT_EQ(video.frames, static_cast<int>(std::size(frames)));
        EXPECT_EQ(video.size, cv::Size(640, 480));
        // The last frame, 16-bit and flat, is left out of the grey checks; only the frame count
        // and size cover it.
        for (size_t i = 0; i < std::size(frames) - 1; ++i)
            expectGrey(video.means[i], frames[i].expectedGrey);
        // Removing the colour clip lets the grey pass start without a file, so a leftover clip
        // cannot be read back in its place.
        std::filesystem::remove(path());
    }
}

TEST_F(VideoWriter, SixteenBitFramesAreStretched)
{
    // A frame that is half 1000 and half 2000: stretched to the full range, the left half must
    // read near 0 and the right near 255, checked on green at x = 100 and x = 500.
    cv::Mat ramp(480, 640, CV_16UC1, cv::Scalar(1000));
    ramp(cv::Rect(320, 0, 320, 480)).setTo(2000);
    vbqVideoWriter writer;
    writer.fileName = path();
    ASSERT_EQ(writer.open(), 1);
    writer.write(ramp);
    writer.release();
    cv::VideoCapture capture(path(), cv::CAP_FFMPEG);
    cv::Mat frame;
    ASSERT_TRUE(capture.read(frame));
    EXPECT_NEAR(frame.at<cv::Vec3b>(240, 100)[1], 0, 4);
    EXPECT_NEAR(frame.at<cv::Vec3b>(240, 500)[1], 255, 4);
}

TEST_F(VideoWriter, OddSizesAreCutToEven)
{
    vbqVideoWriter writer;
    writer.fileName = path();
    // 641 x 361 must come back as 640 x 360, and the second, 100 x 100 frame must still be written
    // at that size.
    writer.width = 641;
    writer.height = 361;
    writer.fps = 3;
    ASSERT_EQ(writer.open(), 1);
    writer.write(cv::Mat(361, 641, CV_8UC3, cv::Scalar::all(100)));
    writer.write(cv::Mat(100, 100, CV_8UC3, cv::Scalar::all(100)));
    writer.release();
    const ReadBack video = readVideo(path());
    EXPECT_EQ(video.frames, 2);
    EXPECT_EQ(video.size, cv::Size(640, 360));
}

TEST_F(VideoWriter, OpenReportsFailures)
{
    vbqVideoWriter writer;
    writer.fileName = path();
    // A three-letter fourcc makes open return -2 and leaves the writer closed.
    writer.fourcc = "H26";
    EXPECT_EQ(writer.open(), -2);
    EXPECT_FALSE(writer.writer.isOpened());
    // With the codec left to the back end the fourcc text is not looked at.
    writer.chooseCodec = true;
    // The back end's own choice may or may not open, so this only requires that the result is not
    // -2 and that 1 goes with an open writer.
    const int chosen = writer.open();
    EXPECT_NE(chosen, -2);
    EXPECT_EQ(chosen == 1, writer.writer.isOpened());
    writer.release();

    vbqVideoWriter nowhere;
    // A folder that does not exist makes open return 0, and frames written afterwards create no
    // file.
    nowhere.fileName = dir.file("missing/clip.mp4");
    EXPECT_EQ(nowhere.open(), 0);
    nowhere.write(cv::Mat(480, 640, CV_8UC3)); // a closed writer ignores frames
    EXPECT_FALSE(std::filesystem::exists(nowhere.fileName));
}
