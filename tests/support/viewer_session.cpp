/*
 * Drives a viewer inside the test process: helpers turn the outer loop until reading or previews
 * finish and render the image box offscreen for comparison. ViewerSession owns one viewer in a
 * temporary HOME and closes it and the settings store when it goes. CapturedOutput swaps
 * std::cout's buffer and puts the old one back.
 */
#include "support/viewer_session.h"

#include "support/rendering.h"
#include "toolkit/image_box.h"
#include "toolkit/outer_loop.h"
#include "viewer/settings_store.h"

#include <FL/Fl.H>

#include <iostream>
#include <memory>

namespace PmxTest {

void settle()
{
    Pmx::OuterLoop::turn(0.0);
}

void awaitPicture(Pmx::Xom_Image_Viewer& viewer)
{
    // The wait also stops once the viewer is no longer shown, so a window closed meanwhile does
    // not hang it.
    while (!viewer.road.idle() && viewer.shown())
        Pmx::OuterLoop::turn(0.1);
}

void awaitPreview(Pmx::Xom_Image_Viewer& viewer)
{
    // The preview is asked for when the picture is drawn.
    Fl::flush();
    while ((viewer.previews.pending() || !viewer.road.idle()) && viewer.shown())
        Pmx::OuterLoop::turn(0.1);
    // This second flush draws what arrived during the wait.
    Fl::flush();
}

namespace {

// The part of the picture inside the image box, in the picture's own pixels.
cv::Rect shownPart(const Pmx::Xom_Image_Viewer& viewer)
{
    const Pmx::Xom_Box& picture = *viewer.picture();
    const Pmx::Xom_ImageBox& box = *viewer.imageBox;
    const cv::Rect place(picture.x(), picture.y(), picture.w(), picture.h());
    // Intersects the picture's place with the box and shifts the result to the picture's origin: a
    // 1200 x 500 picture at (-100, 0) in a 960 x 520 box at (0, 0) gives (100, 0, 960, 500).
    return (place & cv::Rect(box.x(), box.y(), box.w(), box.h())) - place.tl();
}

} // namespace

cv::Mat drawnPicture(Pmx::Xom_Image_Viewer& viewer)
{
    Pmx::Xom_ImageBox& box = *viewer.imageBox;
    const cv::Mat drawn = render(box, cv::Size(box.w(), box.h()));
    const cv::Point offset(viewer.picture()->x() - box.x(), viewer.picture()->y() - box.y());
    // Adding the picture's offset inside the box puts the part into the rendered box's
    // coordinates; clone detaches it from the rendering.
    return drawn(shownPart(viewer) + offset).clone();
}

cv::Mat asDrawn(Pmx::Xom_Image_Viewer& viewer, const cv::Mat& image)
{
    const Pmx::Xom_Box& picture = *viewer.picture();
    return Pmx::scaledPart(image(picture.region()), cv::Size(picture.w(), picture.h()), shownPart(viewer));
}

bool loadAndWait(Pmx::Xom_Image_Viewer& viewer, const std::string& path)
{
    // The flag is shared, so the callback's copy stays valid even if the callback runs after this
    // returns.
    const auto shown = std::make_shared<bool>(false);
    viewer.loadImage(path, [shown](bool loaded) { *shown = loaded; });
    awaitPicture(viewer);
    return *shown;
}

ViewerSession::ViewerSession(int homeFolders)
    : home_(homeFolders)
{
}

ViewerSession::~ViewerSession()
{
    close();
}

Pmx::Xom_Image_Viewer& ViewerSession::open(const std::string& path, bool awaitPicture)
{
    viewer_ = std::make_unique<Pmx::Xom_Image_Viewer>(0, 0, 960, 520, path);
    viewer_->show();
    viewer_->wait_for_expose();
    // The start-up file is read in the background; most tests start once it has come.
    if (awaitPicture)
        PmxTest::awaitPicture(*viewer_);
    Fl::flush();
    return *viewer_;
}

void ViewerSession::close()
{
    viewer_.reset();
    settle();
    Pmx::settingsStore.close();
}

std::string ViewerSession::settingsFile() const
{
    return (home_.path() / ".fltk" / "PELMOX" / "Pelmox-Photo-Viewer.prefs").string();
}

CapturedOutput::CapturedOutput()
    : previous_(std::cout.rdbuf(captured_.rdbuf()))
{
}

CapturedOutput::~CapturedOutput()
{
    std::cout.rdbuf(previous_);
}

} // namespace PmxTest
