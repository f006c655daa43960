#pragma once

#include "support/fixtures.h"
#include "support/image_kinds.h"
#include "support/temp_files.h"
#include "support/viewer_session.h"

#include "toolkit/image_box.h"
#include "viewer/Xom_Image_Viewer.h"

#include <gtest/gtest.h>

namespace PmxTest {

// A shown viewer in a HOME of its own, and a folder for the test's pictures.
class ViewerWithPictures : public testing::Test {
protected:
    // A copy of the picture the viewer shows.
    cv::Mat shown() { return viewer.picture()->getImage(); }

    // Writes the picture into the folder and opens it in the viewer.
    void open(const std::string& name, const cv::Mat& picture)
    {
        writeImageFile(dir.file(name), picture);
        ASSERT_TRUE(loadAndWait(viewer, dir.file(name)));
    }

    // Opens a 30 x 20 picture of each kind the viewer loads in turn and hands check the
    // picture as shown.
    template <class Check>
    void forEachKind(Check check)
    {
        for (const ImageKind& kind : imageKinds(30, 20)) {
            SCOPED_TRACE(kind.name);
            open(kind.name, kind.stored);
            check(kind.name, shown());
        }
    }

    TempDir dir;
    ViewerSession session;
    Pmx::Xom_Image_Viewer& viewer = session.open();
};

} // namespace PmxTest
