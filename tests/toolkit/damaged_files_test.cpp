// Damaged copies of small pictures of every format the program reads, made by a fixed-seed
// mutation run, each read by the image widget in a process of its own: none may crash that
// process, hang it or make it use memory out of proportion.
#include "toolkit/image_box.h"

#include "support/fixtures.h"
#include "support/image_bytes.h"
#include "support/temp_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <random>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kMutantsPerFormat = 30;
constexpr long kMiB = 1024; // ru_maxrss counts KiB
// Memory a load may add to the test process: the largest picture a mutant's header can get
// through the checks is decoded only as far as its data goes.
constexpr long kMemoryAllowance = 1536 * kMiB;
constexpr auto kTimeAllowance = std::chrono::seconds(120);

struct Seed {
    const char* name;
    std::string bytes;
};

std::string encoded(const std::string& extension, const cv::Mat& image, const std::vector<int>& params = {})
{
    std::vector<uchar> bytes;
    EXPECT_TRUE(cv::imencode(extension, image, bytes, params)) << extension;
    return std::string(bytes.begin(), bytes.end());
}

// A minimal DICOM file of a 16 x 12 8-bit monochrome image, in explicit little endian.
std::string dicomSeed()
{
    return PmxTest::dicomBytes(PmxTest::makeGradient(16, 12, CV_8UC1));
}

// A 16 x 12 GIF with a four-colour table, its picture coded as one LZW block.
std::string gifSeed()
{
    std::string out = "GIF89a";
    PmxTest::put16(out, 16);
    PmxTest::put16(out, 12);
    out += std::string("\x81\x00\x00", 3);
    out += std::string("\xff\x00\x00\x00\xff\x00\x00\x00\xff\xff\xff\xff", 12);
    out += std::string("\x21\xf9\x04\x01\x00\x00\x03\x00", 8);
    out += '\x2c';
    out += std::string(4, '\0');
    PmxTest::put16(out, 16);
    PmxTest::put16(out, 12);
    out += '\0';
    out += '\x02';
    // Clear, then 192 pixels of index 1, coded without new table entries as 3-bit codes
    // (every code is a root code, so the table never grows past the code width).
    std::string codes;
    unsigned bits = 0;
    int count = 0;
    const auto code = [&](unsigned value) {
        bits |= value << count;
        count += 3;
        while (count >= 8) {
            codes += static_cast<char>(bits & 0xff);
            bits >>= 8;
            count -= 8;
        }
    };
    for (int i = 0; i < 192; ++i) {
        if (i % 2 == 0)
            code(4); // clear before every pair keeps the codes 3 bits wide
        code(1);
    }
    code(5);
    if (count > 0)
        codes += static_cast<char>(bits & 0xff);
    for (size_t at = 0; at < codes.size(); at += 255) {
        const std::string block = codes.substr(at, 255);
        out += static_cast<char>(block.size());
        out += block;
    }
    return out + std::string("\x00\x3b", 2);
}

std::vector<Seed> seeds()
{
    const cv::Mat colour = PmxTest::makePhotoLike(16, 12);
    const cv::Mat alpha = PmxTest::makeGradient(16, 12, CV_8UC4);
    return {
        {"seed.jpg", encoded(".jpg", colour)},
        {"seed.jp2", encoded(".jp2", PmxTest::makePhotoLike(64, 48))}, // smaller ones cannot be encoded
        {"seed.png", encoded(".png", alpha)},
        {"seed.bmp", encoded(".bmp", colour)},
        {"seed.tif", encoded(".tif", PmxTest::makeGradient(16, 12, CV_16UC3))},
        {"seed.ppm", encoded(".ppm", colour)},
        {"seed.ras", encoded(".ras", colour)},
        {"seed.webp", encoded(".webp", alpha)},
        {"seed.dcm", dicomSeed()},
        {"seed.gif", gifSeed()},
    };
}

// One damaged copy: bytes changed at random, a run overwritten with 0xff, a part repeated,
// or the file cut short; the header bytes are hit as often as the rest.
std::string mutant(const std::string& seed, std::mt19937& random)
{
    std::string bytes = seed;
    const auto anywhere = [&] { return std::uniform_int_distribution<size_t>(0, bytes.size() - 1)(random); };
    const auto inHeader = [&] { return std::uniform_int_distribution<size_t>(0, std::min<size_t>(bytes.size(), 160) - 1)(random); };
    const int kind = std::uniform_int_distribution<int>(0, 3)(random);
    if (kind == 0) {
        const int changes = std::uniform_int_distribution<int>(1, 8)(random);
        for (int i = 0; i < changes; ++i)
            bytes[i % 2 ? anywhere() : inHeader()] = static_cast<char>(random() & 0xff);
    } else if (kind == 1) {
        const size_t at = inHeader();
        bytes.replace(at, std::min<size_t>(4, bytes.size() - at), std::min<size_t>(4, bytes.size() - at), '\xff');
    } else if (kind == 2) {
        const size_t at = anywhere();
        bytes.insert(at, bytes.substr(anywhere(), 64));
    } else {
        bytes.resize(anywhere());
    }
    return bytes;
}

struct Outcome {
    int status = 0;
    long peakKiB = 0;
    bool timedOut = false;
};

// Loads the file into an image widget in a forked process, which ends with 0 (loaded) or 1
// (refused); anything else is a crash.
Outcome loadInOwnProcess(const std::string& file)
{
    const pid_t child = fork();
    if (child == 0) {
        Pmx::Xom_ImageWidget widget(0, 0, 10, 10);
        _exit(widget.loadImage(file, true) ? 0 : 1);
    }
    Outcome outcome;
    const auto deadline = std::chrono::steady_clock::now() + kTimeAllowance;
    rusage usage{};
    while (wait4(child, &outcome.status, WNOHANG, &usage) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            outcome.timedOut = true;
            kill(child, SIGKILL);
            wait4(child, &outcome.status, 0, &usage);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    outcome.peakKiB = usage.ru_maxrss;
    return outcome;
}

class DamagedFiles : public testing::TestWithParam<int> {};

} // namespace

TEST_P(DamagedFiles, NoneCrashesHangsOrRunsAwayWithMemory)
{
    const Seed seed = seeds().at(static_cast<size_t>(GetParam()));
    std::mt19937 random(20240611u + static_cast<unsigned>(GetParam()));
    PmxTest::TempDir dir;
    rusage self{};
    getrusage(RUSAGE_SELF, &self);

    // The seed itself must load, or the run proves little.
    std::ofstream(dir.file(seed.name), std::ios::binary) << seed.bytes;
    EXPECT_EQ(loadInOwnProcess(dir.file(seed.name)).status, 0) << seed.name;

    const std::string extension = std::string(seed.name).substr(4);
    for (int i = 0; i < kMutantsPerFormat; ++i) {
        const std::string file = dir.file("mutant" + std::to_string(i) + extension);
        std::ofstream(file, std::ios::binary) << mutant(seed.bytes, random);
        const Outcome outcome = loadInOwnProcess(file);
        SCOPED_TRACE(file);
        EXPECT_FALSE(outcome.timedOut);
        EXPECT_TRUE(WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) <= 1)
            << "status " << outcome.status;
        EXPECT_LE(outcome.peakKiB, self.ru_maxrss + kMemoryAllowance);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, DamagedFiles, testing::Range(0, 10),
                         [](const testing::TestParamInfo<int>& info) {
                             std::string name = seeds().at(static_cast<size_t>(info.param)).name;
                             return name.substr(5);
                         });
