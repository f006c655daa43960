#pragma once

// What the module loaded on demand offers the program: one table of functions, handed out by
// its one entry point. Both sides are built from this header; the version changes whenever
// the table or a type it uses changes, so a module of another build is refused.

#include "platform/on_demand.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Pmx::Platform {

// The library's video writer, made by the module.
class ModuleVideoWriter {
public:
    virtual ~ModuleVideoWriter() = default;
    virtual bool open(const std::string& fileName, int apiPreference, int fourcc, double fps,
                      const cv::Size& frameSize, bool isColor) = 0;
    virtual bool isOpened() const = 0;
    virtual void write(const cv::Mat& frame) = 0;
    virtual void release() = 0;
};

constexpr uint32_t kOnDemandTableVersion = 1;

struct OnDemandTable {
    uint32_t version;
    uint32_t size;
    cv::Mat (*imread)(const std::string& path, int flags);
    bool (*imwrite)(const std::string& path, const cv::Mat& image, const std::vector<int>& params);
    bool (*haveImageWriter)(const std::string& fileName);
    std::unique_ptr<ModuleVideoWriter> (*makeVideoWriter)();
    DownloadResult (*download)(const DownloadRequest& request);
};

using OnDemandEntry = const OnDemandTable* (*)();
constexpr char kOnDemandEntryName[] = "pmx_on_demand_table";

} // namespace Pmx::Platform

// The one symbol the module exports.
extern "C" __attribute__((visibility("default"))) const Pmx::Platform::OnDemandTable* pmx_on_demand_table();
