/*
 * Makes large test photos by running ImageMagick's convert as a child process. cameraJpeg gives
 * the default encoding list, whose first entry is the noise strength. writeCameraLikePhoto builds
 * the convert command from such a list, and writeCameraJpeg writes one photo and decodes it with
 * OpenCV.
 */
#include "support/camera_photo.h"

#include <opencv2/imgcodecs.hpp>

#include <stdexcept>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace PmxTest {

const std::vector<std::string>& cameraJpeg()
{
    static const std::vector<std::string> encoding = {"0.5", "-quality", "92", "-sampling-factor", "2x2"};
    return encoding;
}

void writeCameraLikePhoto(const std::string& path, const cv::Vec3b& patch, const std::vector<std::string>& encoding)
{
    std::vector<std::string> argv = {"convert", "rose:", "-resize", "6000x4000!"};
    // Only a path ending in ".png" gets no noise; any other path gets Gaussian noise at the list's
    // first entry.
    if (path.size() < 4 || path.substr(path.size() - 4) != ".png")
        argv.insert(argv.end(), {"-attenuate", encoding.front(), "+noise", "Gaussian"});
    // The patch is in OpenCV's BGR order, so its channels are reversed for rgb(): (40, 90, 210)
    // becomes rgb(210,90,40).
    const std::string colour = "rgb(" + std::to_string(patch[2]) + "," + std::to_string(patch[1]) + "," +
                               std::to_string(patch[0]) + ")";
    argv.insert(argv.end(), {"-fill", colour, "-draw", "rectangle 2600,1600 3400,2400"});
    argv.insert(argv.end(), encoding.begin() + 1, encoding.end());
    argv.push_back(path);
    pid_t pid = -1;
    std::vector<char*> args;
    for (auto& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    int status = 0;
    // Throws when the spawn fails, the wait returns another pid, or convert ends with a non-zero
    // status.
    if (posix_spawnp(&pid, "convert", nullptr, nullptr, args.data(), environ) != 0 || waitpid(pid, &status, 0) != pid ||
        status != 0)
        throw std::runtime_error("ImageMagick could not make " + path);
}

cv::Mat writeCameraJpeg(const std::string& path)
{
    writeCameraLikePhoto(path, cv::Vec3b(40, 90, 210), cameraJpeg());
    const cv::Mat photo = cv::imread(path, cv::IMREAD_UNCHANGED);
    if (photo.empty())
        throw std::runtime_error("cannot read " + path);
    return photo;
}

} // namespace PmxTest
