#pragma once

#include <functional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

class Fl_RGB_Image;

namespace Pmx {

class Xom_StatusBar;

// ---- Rotation, toolkit images, image files and folder listing --------------------------

// The image turned by angle degrees (positive turns counter-clockwise on screen). 0 gives
// the source itself; 90, 180 and 270 are exact quarter turns; any other angle is a rotation
// with the given interpolation (Lanczos unless said otherwise) onto a canvas that holds the
// whole turned image, uncovered corners black (and transparent with four channels).
cv::Mat rotateImage(const cv::Mat& image, double angle, int interpolation = cv::INTER_LANCZOS4);

// Copies the packed pixels of a toolkit image of depth 1, 3 or 4 into destination, which
// must already have its height as rows, its width as columns and d() 8-bit channels; with
// exchange set, red-green-blue(-alpha) becomes blue-green-red(-alpha). Anything else (depth
// 0 or 2, a destination of another shape) copies nothing.
void copyFlImageToMat(const Fl_RGB_Image* image, cv::Mat& destination, bool exchange);

// A CV_8UC1, CV_8UC3 or CV_8UC4 matrix in blue-green-red(-alpha) order, or an empty matrix
// for a toolkit image of another depth.
cv::Mat flImageToMat(const Fl_RGB_Image* image);

// True when the lower-cased extension names a format the program reads.
bool isImageFile(const std::string& path);

// Whether OpenCV's writer for a file of this name stores samples of this depth as they are:
// TIFF at every depth, PNG, PGM, PPM and JPEG 2000 also at 16 bits, the other formats at 8
// bits only. Other depths it cuts down to 8 bits, which keeps nothing of 16-bit data.
bool writerKeepsDepth(const std::string& path, int depth);

// The files (not folders) of folder whose names contain a '.', sorted by path, joined with
// '/'; with extensions given, only those whose lower-cased extension is one of them. A
// missing or unreadable folder gives an empty list.
std::vector<std::string> listFiles(const std::string& folder,
                                   const std::vector<std::string>& extensions);

// listFiles with the common image extensions followed by extra.
std::vector<std::string> listImageFiles(const std::string& folder,
                                        const std::vector<std::string>& extra);

// The image with its colours turned round: the complement of integer values (255 - v for
// 8 bits), 1 - v for floating point; a fourth (alpha) channel keeps its values at every depth.
cv::Mat invertColours(const cv::Mat& image);

// False when an image of this size and type could not be allocated (or opened again by
// the library): more than 2^30 pixels, or more than half of the machine's memory.
bool fitsInMemory(cv::Size size, int type);

// ---- Sizes and ranges of edited images ---------------------------------------------------

// The size an image of size `image` is resized to for a requested box: the box itself, or
// with keepAspect the largest size of the image's proportions inside the box (one side
// equal to it, the other truncated). A side that would truncate to 0 is 1.
cv::Size fittedSize(cv::Size image, cv::Size box, bool keepAspect);

// The image resized to exactly size: area interpolation when it shrinks in either
// direction, cubic otherwise.
cv::Mat resizedImage(const cv::Mat& image, cv::Size size);

// The image stretched linearly over all its channels, its smallest value to 0 and its
// largest to the top of the range the viewer shows (255, or 1 for floating point); an image
// of one value becomes 0.
cv::Mat stretchedToFullRange(const cv::Mat& image);

// ---- Automatic levels and blending -----------------------------------------------------

// Stretches the grey-level range of an 8-bit image of 1, 3 or 4 channels to 0..255 with one
// scale and offset for every colour channel; alpha is kept. clipPercent of all pixels, half
// at each end, is left out of the range search. A negative clip leaves dst as it was; an
// image whose range is flat, or of another depth or channel count, is copied unchanged.
void autoBrightnessContrast(const cv::Mat& src, cv::Mat& dst, float clipPercent);

// Lays overlay, matched to base's channel count, over a copy of base with weight alpha at a
// position (0 top left, 1 bottom left, 2 bottom right, 3 top right, any other the centre;
// the corners keep a margin of one pixel). An overlay of base's size covers it exactly.
// Returns an empty matrix for an empty base or overlay, or channel counts other than 1, 3
// and 4; an overlay that does not fit raises the library's error.
cv::Mat blendImage(const cv::Mat& base, const cv::Mat& overlay, double alpha, int position);

// Where blendImage lays an overlay of size overlay on a base of size base; it may reach
// outside the base, which blendImage refuses.
cv::Rect overlayRegion(cv::Size base, cv::Size overlay, int position);

// ---- Batch resize and batch invert -----------------------------------------------------
// Each writes the transformed image files of folder into a new sub-folder named by the job
// and the local time, posts its progress on statusBar (when not null) and returns how many
// images it wrote and how many files it could not read, transform or write; it skips what
// is not a regular file. The source files are never changed. Each file that fails is
// reported on the status bar, and the job ends with batchClosingText for 30 seconds; an
// output folder that cannot be made is reported as "Couldn't create the new directory!".
// Run from a window (a status bar given), each file is read, transformed and written while
// the window goes on drawing, and the job stops as soon as the window closes: the reading is
// stopped, a transform under way abandoned, and only a file being written is finished. Every
// file is written whole or not at all (Platform::replaceFile).

// What a batch job did.
struct BatchResult {
    int written = 0;
    int failed = 0;
    int narrowed = 0; // of those written, 16-bit pictures written at 8 bits
};

// The output folder of a batch job inside folder: prefix ("Resized-", "Inverted-",
// "Processed-") and the local time "%Y-%m-%d %X" with every ':' replaced by '-'.
std::string batchOutputFolder(const std::string& folder, const std::string& prefix);

// The name a batch result of path is written under: the source's name, with ".jpg"
// appended for a DICOM source, which is written as JPEG.
std::string batchOutputName(const std::string& path);

// The closing text of a batch job whose results were done ("resized", "inverted",
// "processed"): "N images have been resized and saved successfully!", or when some failed
// "N images have been resized and saved, M could not be read or written!". When deeper
// pictures were written at 8 bits, ", K of them at 8 bits per channel instead of 16" follows
// "saved" ("successfully" first; a semicolon before the failures).
std::string batchClosingText(const BatchResult& result, const std::string& done);

BatchResult batchResize(const std::string& folder, int width, int height, bool keepAspect,
                        const std::vector<std::string>& extra, Xom_StatusBar* statusBar);

BatchResult batchInvert(const std::string& folder, const std::vector<std::string>& extra,
                        Xom_StatusBar* statusBar);

// Every image (16-bit ones stretched to 8 bits) through process, written with PNG
// compression 5 into a new "Processed-" folder; the viewer runs its adjustments this way.
// Batch resize and batch invert keep each picture's depth where the output's format holds
// it, and stretch a 16-bit picture to 8 bits where it does not (a DICOM source, written as
// JPEG).
BatchResult batchProcess(const std::string& folder, const std::vector<std::string>& extra,
                         const std::function<void(cv::Mat&)>& process, Xom_StatusBar* statusBar);

} // namespace Pmx
