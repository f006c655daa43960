#include "viewer/image_files.h"

#include "toolkit/image_box.h"

#include <opencv2/imgcodecs.hpp>

namespace Pmx {

cv::Mat readImageFile(const std::string& path)
{
    try {
        return stretchTo8Bit(cv::imread(path, cv::IMREAD_UNCHANGED));
    } catch (const cv::Exception&) {
        return {};
    }
}

} // namespace Pmx
