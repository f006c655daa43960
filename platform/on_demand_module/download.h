#pragma once

#include "platform/on_demand.h"

namespace Pmx::Platform {

// The module's side of download(), with libcurl.
DownloadResult downloadWithCurl(const DownloadRequest& request);

} // namespace Pmx::Platform
