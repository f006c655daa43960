// The module loaded on demand. Every case runs in a process of its own, which starts without
// the module; this program links the codecs itself, for reference.
#include "platform/on_demand.h"

#include "support/fixtures.h"
#include "support/program_session.h"
#include "support/temp_files.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include <dlfcn.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using namespace Pmx;
using namespace PmxTest;

TEST(OnDemandModule, CallersDuringALoadWaitForItAndAllFindItLoaded)
{
    EXPECT_FALSE(Platform::onDemandModuleLoaded());
    std::vector<std::thread> callers;
    // The results are chars rather than bools because std::vector<bool> packs its elements into
    // shared bits. Eight threads writing neighbouring bits would race, while each thread here
    // writes only its own char.
    std::vector<char> loaded(8, false);
    for (char& result : loaded)
        callers.emplace_back([&result] { result = Platform::loadOnDemandModule(); });
    for (std::thread& caller : callers)
        caller.join();
    // All eight callers must report success, including those that called while another thread was
    // already loading and had to wait for it.
    EXPECT_EQ(loaded, std::vector<char>(8, true));
    EXPECT_TRUE(Platform::onDemandModuleLoaded());
}

TEST(OnDemandModule, TheBackgroundLoadEndsWithTheModuleLoaded)
{
    EXPECT_FALSE(Platform::onDemandModuleLoaded());
    Platform::loadOnDemandModuleInBackground();
    // The background load is requested twice while the first request may still be running, and the
    // module must still end up loaded.
    Platform::loadOnDemandModuleInBackground();
    // The background load signals nothing to the test, so its end is polled for, for up to 120
    // seconds.
    EXPECT_TRUE(eventually([] { return Platform::onDemandModuleLoaded(); }, 120.0));
}

TEST(OnDemandModule, ImageFilesGoBothWaysAndTheLibrarysExceptionsComeThrough)
{
    const TempDir dir;
    const cv::Mat image = makeGradient(30, 20, CV_16UC3);
    // The image is 16-bit with three channels, written at PNG compression level 1.
    ASSERT_TRUE(Platform::imwrite(dir.file("deep.png"), image, {cv::IMWRITE_PNG_COMPRESSION, 1}));
    EXPECT_TRUE(sameImage(Platform::imread(dir.file("deep.png"), cv::IMREAD_UNCHANGED), image));
    // A second read with the library's own cv::imread shows that the module wrote an ordinary PNG,
    // not just something only it can read back.
    EXPECT_TRUE(sameImage(cv::imread(dir.file("deep.png"), cv::IMREAD_UNCHANGED), image));
    // A missing file gives an empty image rather than an exception, as cv::imread does.
    EXPECT_TRUE(Platform::imread(dir.file("missing.png"), cv::IMREAD_UNCHANGED).empty());
    EXPECT_TRUE(Platform::haveImageWriter(".png"));
    EXPECT_FALSE(Platform::haveImageWriter(".gif"));
    // There is no writer for .gif, and the library's cv::Exception must reach the caller with its
    // type intact.
    EXPECT_THROW(Platform::imwrite(dir.file("picture.gif"), image), cv::Exception);
}

TEST(OnDemandModule, FourCharacterCodesAreTheLibrarysWithoutLoadingIt)
{
    // Each code must equal cv::VideoWriter::fourcc for the same four characters, including the
    // last name, which is not printable text.
    for (const char* name : {"H264", "avc1", "MJPG", "\x7f\x80\xfe\xff"})
        EXPECT_EQ(Platform::VideoWriter::fourcc(name[0], name[1], name[2], name[3]),
                  cv::VideoWriter::fourcc(name[0], name[1], name[2], name[3]))
            << name;
    // Computing the codes must not have loaded the module as a side effect.
    EXPECT_FALSE(Platform::onDemandModuleLoaded());
}

namespace {

// A shared library that is no module of ours: the image library's core, loaded already.
std::string libraryThatIsNoModule()
{
    Dl_info info{};
    // dladdr finds the shared object that holds cv::getTickCount, which this program links. The
    // result is a library that is present and loads, but is not the module.
    EXPECT_NE(dladdr(reinterpret_cast<void*>(&cv::getTickCount), &info), 0);
    // If dladdr fails, dli_fname is null and an empty path is returned instead.
    return info.dli_fname ? info.dli_fname : "";
}

class WithoutTheModule : public testing::TestWithParam<const char*> {};

} // namespace

TEST_P(WithoutTheModule, EveryCallFailsAsTheLibrarysOwnCallFails)
{
    const TempDir dir;
    // "Missing" points the loader at a file name in a fresh empty folder; the other parameter
    // points it at a loadable library that is not the module. Both must lead to the same failures.
    Platform::useOnDemandModuleAt(GetParam() == std::string("Missing") ? dir.file("pmx_on_demand.so")
                                                                        : libraryThatIsNoModule());
    writeImageFile(dir.file("photo.png"), makeGradient(8, 8, CV_8UC3));

    // Every call after this failed load must fail the way the library's own call fails: an empty
    // image, false, and no file written.
    EXPECT_FALSE(Platform::loadOnDemandModule());
    EXPECT_FALSE(Platform::onDemandModuleLoaded());
    EXPECT_TRUE(Platform::imread(dir.file("photo.png"), cv::IMREAD_UNCHANGED).empty());
    EXPECT_FALSE(Platform::imwrite(dir.file("copy.png"), makeGradient(8, 8, CV_8UC3)));
    EXPECT_FALSE(Platform::haveImageWriter(".png"));
    Platform::VideoWriter video;
    EXPECT_FALSE(video.open(dir.file("clip.mp4"), cv::CAP_FFMPEG, Platform::VideoWriter::fourcc('H', '2', '6', '4'),
                            25.0, cv::Size(64, 48), true));
    EXPECT_FALSE(video.isOpened());
    // write and release on a writer that never opened are expected to return without effect.
    video.write(makeGradient(64, 48, CV_8UC3));
    video.release();
    Platform::DownloadRequest request;
    request.url = "http://127.0.0.1:9/feed.xml";
    // The failure is reported as NotPrepared, not as a network error from the unreachable port.
    EXPECT_EQ(Platform::download(request).outcome, Platform::DownloadResult::Outcome::NotPrepared);
    EXPECT_FALSE(std::filesystem::exists(dir.file("copy.png")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("clip.mp4")));
}

// The lambda names each instance after its parameter, so the cases appear as Missing and
// NotAModule.
INSTANTIATE_TEST_SUITE_P(OnDemandModule, WithoutTheModule, testing::Values("Missing", "NotAModule"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });
