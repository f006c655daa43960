#pragma once

#include "toolkit/image_file.h"
#include "toolkit/notifier.h"

#include <functional>
#include <memory>
#include <string>

namespace Pmx {

class Xom_Image_Viewer;

// How a file becomes the shown picture: a request, then what arrives, never a wait that
// keeps the window from drawing. The file is read in the background (or was read ahead). A
// JPEG larger than it will be drawn shows first as a reduced decode in the picture's place;
// the picture itself then replaces it and becomes the viewer's original and working image. A
// newer request stops the one before it. Meanwhile the status row says which file is read,
// and commands that work on the picture wait for it (runCommand).
class ImageRoad {
public:
    // Told once a request has ended: true when its picture is shown, false when the file could
    // not be read and the picture before it stays as it was.
    using Ending = std::function<void(bool shown)>;

    explicit ImageRoad(Xom_Image_Viewer& viewer);
    ~ImageRoad();
    ImageRoad(const ImageRoad&) = delete;
    ImageRoad& operator=(const ImageRoad&) = delete;

    // Starts loading the file, stopping a request still pending; the picture is shown before
    // this returns when it had been read ahead. Only requests that are not stopped end.
    void request(const std::string& path, Ending ending = {});
    bool pending() const { return reading_ != nullptr; }
    // Runs the event loop until no request is pending; false when the window was closed
    // meanwhile, or when another wait is under way (waits do not pile up).
    bool awaitPicture();
    // Stops the pending request, whose ending is not told.
    void cancel();

private:
    void onNews();
    void showReduced(const ReducedPicture& reduced);
    void finish(const ImageReadResult& read);
    void leaveStandIn();

    Xom_Image_Viewer& viewer_;
    Xom_Notifier notifier_;
    std::shared_ptr<ImageReading> reading_;
    Ending ending_;
    bool standIn_ = false;
    bool awaited_ = false;
    // What a stand-in replaced, put back when the picture cannot be read.
    double zoomBefore_ = 1.0;
    std::string textBefore_;
};

} // namespace Pmx
