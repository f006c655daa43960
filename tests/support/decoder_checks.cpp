/*
 * Runs a descriptor-based decoder and compares it with OpenCV's imread, reporting failures in the
 * current test. decodeFile is the shared step: it opens the file, seeds the matrix, captures
 * stderr and checks that the result agrees with the matrix. The expect helpers build on it, or
 * call the decoder directly for moved offsets, pipes and a closed descriptor.
 */
#include "support/decoder_checks.h"

#include "support/fixtures.h"
#include "support/image_bytes.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <opencv2/imgcodecs.hpp>
#include <unistd.h>

namespace PmxTest {

Decoded decodeFile(const std::string& path, const DescriptorDecoder& decoder)
{
    Decoded result;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0) << path;
    if (fd < 0)
        return result;
    // A non-empty 2 × 2 seed shows whether the decoder touched its output: a success must replace
    // it and a refusal must empty it, as checked against ok below.
    result.image = cv::Mat(2, 2, CV_8UC1, cv::Scalar(7)); // must be replaced or emptied
    testing::internal::CaptureStderr();
    result.ok = decoder(fd, result.image);
    const std::string printed = testing::internal::GetCapturedStderr();
    close(fd);
    EXPECT_EQ(result.ok, !result.image.empty()) << path;
    EXPECT_EQ(printed, "") << path;
    return result;
}

void expectDecodedAs(const std::string& path, const DescriptorDecoder& decoder, const cv::Mat& expected,
                     bool mustRead)
{
    const Decoded decoded = decodeFile(path, decoder);
    if (mustRead) {
        // These ASSERTs end only this helper, so a failure here skips the remaining comparisons
        // for this file.
        ASSERT_FALSE(expected.empty()) << "OpenCV does not read " << path;
        ASSERT_TRUE(decoded.ok) << path;
    }
    EXPECT_EQ(decoded.ok, !expected.empty()) << path;
    EXPECT_EQ(decoded.image.size(), expected.size()) << path;
    EXPECT_EQ(decoded.image.type(), expected.type()) << path;
    EXPECT_TRUE(sameImage(decoded.image, expected)) << path;
}

void expectRefused(const std::string& path, const std::vector<RefusedFile>& files, const DescriptorDecoder& decoder)
{
    for (const RefusedFile& file : files) {
        SCOPED_TRACE(file.name);
        writeBytes(path, file.bytes);
        EXPECT_FALSE(decodeFile(path, decoder).ok);
        EXPECT_EQ(cv::imread(path, cv::IMREAD_UNCHANGED).empty(), !file.otherKind);
    }
}

void expectOffsetUntouched(const std::string& path, const DescriptorDecoder& decoder, const cv::Mat& expected)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << path;
    // With the offset moved to 1234, the decoder must still read the whole image and leave the
    // shared offset at 1234.
    ASSERT_EQ(lseek(fd, 1234, SEEK_SET), 1234);
    cv::Mat image;
    EXPECT_TRUE(decoder(fd, image)) << path;
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 1234) << path;
    close(fd);
    EXPECT_TRUE(sameImage(image, expected)) << path;
}

void expectUnreadableRefused(const DescriptorDecoder& decoder, const std::string& start)
{
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    // The pipe holds the start of a file the decoder would take, yet it cannot seek; the decoder
    // must still refuse, as it must for -1.
    ASSERT_EQ(write(pipeEnds[1], start.data(), start.size()), static_cast<ssize_t>(start.size()));
    cv::Mat image;
    EXPECT_FALSE(decoder(pipeEnds[0], image));
    EXPECT_FALSE(decoder(-1, image));
    EXPECT_TRUE(image.empty());
    close(pipeEnds[0]);
    close(pipeEnds[1]);
}

} // namespace PmxTest
