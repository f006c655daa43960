// The module loaded on demand: the program's calls into the image codecs, video writing and
// libcurl, behind one table (see platform/on_demand.h for why).
#include "platform/on_demand_module/download.h"
#include "platform/on_demand_module/on_demand_table.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

namespace Pmx::Platform {

namespace {

// Puts cv::VideoWriter behind ModuleVideoWriter, so the program never names the library's type;
// each call passes straight through.
class LibraryVideoWriter : public ModuleVideoWriter {
public:
    bool open(const std::string& fileName, int apiPreference, int fourcc, double fps, const cv::Size& frameSize,
              bool isColor) override
    {
        return writer_.open(fileName, apiPreference, fourcc, fps, frameSize, isColor);
    }
    bool isOpened() const override { return writer_.isOpened(); }
    void write(const cv::Mat& frame) override { writer_.write(frame); }
    void release() override { writer_.release(); }

private:
    cv::VideoWriter writer_;
};

// cv::imwrite takes its image as cv::InputArray, so it cannot fill the table's pointer, which
// takes a cv::Mat; this function does.
bool writeImage(const std::string& path, const cv::Mat& image, const std::vector<int>& params)
{
    return cv::imwrite(path, image, params);
}

std::unique_ptr<ModuleVideoWriter> makeVideoWriter()
{
    return std::make_unique<LibraryVideoWriter>();
}

} // namespace

} // namespace Pmx::Platform

const Pmx::Platform::OnDemandTable* pmx_on_demand_table()
{
    using namespace Pmx::Platform;
    // Made on the first call and kept for the process. The values must follow OnDemandTable's
    // field order, and version and size let the loader refuse a module built from another header.
    static const OnDemandTable table{kOnDemandTableVersion, sizeof(OnDemandTable), cv::imread, writeImage,
                                     cv::haveImageWriter, makeVideoWriter, downloadWithCurl};
    return &table;
}
