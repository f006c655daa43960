#pragma once

#include "viewer/Xom_Image_Viewer.h"

#include <opencv2/core.hpp>

#include <string>
#include <vector>

// What the edit and batch commands share: the shown image, the choosers they ask with, the
// size dialog of Resize and Batch Resize, and whole numbers from dialog values.
namespace Pmx {

// The extensions the batch and video commands take beside the common image formats.
inline const std::vector<std::string> dicomExtensions = {"dcm", "dicom"};

// The shown image, sharing its pixels: edits compute new matrices from it and never write
// into it.
cv::Mat shownImage(const Xom_Image_Viewer& viewer);

// Whether the shown picture may be written to path, its own file or another: writing fewer
// bits per channel than its file holds (an edited picture of a deeper file, or any picture to
// a name of a format that stores fewer) is done only after the person says Yes to a question
// that names the loss. A picture of no file needs no answer.
bool mayWritePicture(Xom_Image_Viewer& viewer, const std::string& path);
bool mayWriteOverOwnFile(Xom_Image_Viewer& viewer);

// Writes the shown picture to path, its own file or another, compressing a PNG at level 5: the
// file's data while the picture is the one read (turned as it was turned) and a file of that
// name keeps its depth, else the picture as shown. A failed write leaves a file at path as it
// was.
bool writePicture(Xom_Image_Viewer& viewer, const std::string& path);
bool writeOverOwnFile(Xom_Image_Viewer& viewer);

// The folder picked in the directory chooser with this title; "" when none was picked.
std::string chooseFolder(const std::string& title);

// The file picked in the Open chooser titled "Open File" (every format the viewer reads);
// "" when none was picked.
std::string chooseImageFile();

// The value truncated toward zero and kept within minimum..maximum; NaN gives minimum.
int wholeNumber(double value, int minimum, int maximum);

// Asks under this title for a width and a height (640 and 480 to start, 1 to 999999) and
// whether to keep the aspect ratio (checked to start). False when cancelled.
bool askNewSize(const char* title, cv::Size& size, bool& keepAspect);

// Whether folder holds image files for the batch commands; when it holds none, noneText is
// posted for seconds. The batch jobs report everything else themselves.
bool findImageFiles(Xom_Image_Viewer& viewer, const std::string& folder, const char* noneText, int seconds);

} // namespace Pmx
