#include "viewer/image_road.h"

#include "toolkit/image_box.h"
#include "toolkit/util.h"
#include "viewer/Xom_Image_Viewer.h"

#include <FL/Fl.H>

#include <algorithm>
#include <cmath>

namespace Pmx {

namespace {

// The size a picture will be drawn at in a box of this size, at zoom 1.
DrawnSize drawnIn(const cv::Size& box, int fitMode)
{
    return [box, fitMode](const cv::Size& full) { return fittedSize(full, box, fitMode); };
}

} // namespace

ImageRoad::ImageRoad(Xom_Image_Viewer& viewer) : viewer_(viewer), notifier_([this] { onNews(); }) {}

ImageRoad::~ImageRoad()
{
    cancel();
}

void ImageRoad::request(const std::string& path, Ending ending)
{
    cancel();
    reading_ = startReading(path);
    ending_ = std::move(ending);
    if (reading_->finished()) {
        finish(reading_->result());
        return;
    }
    viewer_.statusBar->showNote("Reading " + getFileName(path) + "...");
    reading_->wantReducedPicture(drawnIn(cv::Size(viewer_.imageBox->w(), viewer_.imageBox->h()), viewer_.imageBox->fitMode));
    reading_->watch([this] { notifier_.notify(); });
}

bool ImageRoad::awaitPicture()
{
    if (!pending())
        return true;
    if (awaited_)
        return false;
    awaited_ = true;
    while (pending() && viewer_.shown())
        Fl::wait(0.1);
    awaited_ = false;
    return viewer_.shown();
}

void ImageRoad::cancel()
{
    if (!reading_)
        return;
    reading_->watch({});
    reading_->cancel();
    reading_.reset();
    ending_ = {};
    leaveStandIn();
    viewer_.statusBar->endNote();
}

void ImageRoad::onNews()
{
    if (!reading_)
        return;
    if (reading_->finished()) {
        finish(reading_->result());
        return;
    }
    const ReducedPicture reduced = reading_->reducedPicture();
    if (!reduced.image.empty() && !standIn_)
        showReduced(reduced);
}

void ImageRoad::showReduced(const ReducedPicture& reduced)
{
    Xom_Box* const picture = viewer_.picture();
    standIn_ = true;
    zoomBefore_ = viewer_.imageBox->zoomFactor;
    textBefore_ = picture->text;
    picture->showStandIn(reduced.image, reduced.fullSize, viewer_.regionUnlocked);
    picture->text.clear();
    viewer_.imageBox->zoomFactor = 1.0;
    viewer_.imageBox->fit(picture->regionSize());
    viewer_.imageBox->refresh();
    // The first frame is out: the next file can start while this one's decode ends.
    viewer_.readAheadOnward();
}

// A stand-in that is not followed by its picture leaves the picture before as it was.
void ImageRoad::leaveStandIn()
{
    if (!standIn_)
        return;
    standIn_ = false;
    Xom_Box* const picture = viewer_.picture();
    picture->dropStandIn();
    picture->text = textBefore_;
    viewer_.imageBox->zoomFactor = zoomBefore_;
    viewer_.imageBox->fit(picture->regionSize());
    viewer_.imageBox->refresh();
}

void ImageRoad::finish(const ImageReadResult& read)
{
    const std::string path = reading_->path();
    reading_->watch({});
    reading_.reset();
    const Ending ending = std::move(ending_);
    ending_ = {};
    viewer_.statusBar->endNote();
    const bool shown = viewer_.picture()->takeImage(path, read, viewer_.regionUnlocked);
    if (shown) {
        standIn_ = false;
        viewer_.adoptLoadedImage();
    } else {
        leaveStandIn();
    }
    if (ending)
        ending(shown);
    viewer_.readAheadOnward();
}

} // namespace Pmx
