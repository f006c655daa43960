#pragma once

#include "support/event_loop.h"
#include "support/temp_files.h"
#include "viewer/Xom_Image_Viewer.h"

#include <functional>
#include <memory>
#include <sstream>
#include <string>

namespace PmxTest {

// Lets the toolkit handle what is pending now, without waiting for more, in one turn of the
// program's outer loop: the work that loop runs runs too.
void settle();

// Turns the toolkit's loop until the viewer's road is idle: the picture asked for last is in
// or could not be read, and the commands given for it have run or were dropped.
void awaitPicture(Pmx::Xom_Image_Viewer& viewer);

// Turns the toolkit's loop until the adjustments' preview of the latest change is drawn, the
// whole picture made for Apply or Update is shown, and the commands waiting for it have run.
void awaitPreview(Pmx::Xom_Image_Viewer& viewer);

// What the viewer's picture shows now of its place in the image box, drawn offscreen.
cv::Mat drawnPicture(Pmx::Xom_Image_Viewer& viewer);
// The image drawn in the picture's place, region and scale as the picture draws its own.
cv::Mat asDrawn(Pmx::Xom_Image_Viewer& viewer, const cv::Mat& image);

// Loads the file as the viewer's commands do and waits for it: whether it was shown.
bool loadAndWait(Pmx::Xom_Image_Viewer& viewer, const std::string& path);

// A viewer window in a HOME of its own, as `main` builds it. The settings file is written
// when the session ends (or `closeStore` is called), as at the end of the program.
class ViewerSession {
public:
    explicit ViewerSession(int homeFolders = TempHome::None);
    ~ViewerSession();
    ViewerSession(const ViewerSession&) = delete;
    ViewerSession& operator=(const ViewerSession&) = delete;

    // Builds the viewer (960 x 520, as on a 1920 x 1040 work area), opening `path` by the
    // start-up rules when it is not empty, and shows it as `main` does; returns once the
    // start-up file has been read, or at once when told not to wait for it.
    Pmx::Xom_Image_Viewer& open(const std::string& path = {}, bool awaitPicture = true);
    // Destroys the viewer, which saves the settings, and writes the settings file.
    void close();

    Pmx::Xom_Image_Viewer& viewer() { return *viewer_; }
    const TempHome& home() const { return home_; }
    std::string settingsFile() const;

private:
    TempHome home_;
    std::unique_ptr<Pmx::Xom_Image_Viewer> viewer_;
};

// Collects what is written to std::cout while it lives.
class CapturedOutput {
public:
    CapturedOutput();
    ~CapturedOutput();
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;

    std::string text() const { return captured_.str(); }

private:
    std::ostringstream captured_;
    std::streambuf* previous_;
};

} // namespace PmxTest
