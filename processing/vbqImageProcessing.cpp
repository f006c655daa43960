/*
 * Runs the engine's steps on a whole picture, each in its whole form, and tells how far around a
 * point those steps read. process and processAtScale hold the object's mutex while visitSteps
 * drives a WholeSteps visitor through every step in order. reach adds up the reach of each filter
 * in use, or gives wholePicture for the settings that need the whole picture. copyParametersTo
 * copies the settings under the same mutex.
 */
#include "processing/vbqImageProcessing.h"

#include "processing/adjustment_pipeline.h"

#include <cmath>

namespace Pmx {

namespace {

// Runs each step's whole form on the picture, as process does.
class WholeSteps : public StepVisitor {
public:
    // size and type read the matrix as the steps so far have left it, so a step that changes the
    // type is seen by the next.
    explicit WholeSteps(cv::Mat& image) : image_(image) {}
    cv::Size size() const override { return image_.size(); }
    int type() const override { return image_.type(); }
    void whole(const WholeForm& step, Duration, const PartsForm&) override { step(image_); }
    void rows(const WholeForm& step, const RowStep&) override { step(image_); }

private:
    cv::Mat& image_;
};

} // namespace

void vbqImageProcessing::process(cv::Mat& image)
{
    processAtScale(image, 1.0);
}

void vbqImageProcessing::processAtScale(cv::Mat& image, double scale)
{
    // copyParametersTo takes the same mutex, so a copy cannot be taken in the middle of a run.
    const std::lock_guard<std::mutex> lock(mutex);
    takeAsPicture(image);
    WholeSteps steps(image);
    visitSteps(*this, &faceDetector, scale, steps);
}

int vbqImageProcessing::reach() const
{
    const bool geometry = (scalePercent > 0 && scalePercent != 100) || (flipMode >= 1 && flipMode <= 3) ||
                          rotationAngle != 0.0 || faceDetection;
    if (geometry || colorConversionCode >= 0 || claheClipLimit > 0.0 || dotSize > 5)
        return wholePicture;
    // The steps run one after another, so their reaches add up. The photo effects' filters
    // fade with distance: three spatial sigmas leave less than a level of their weight.
    double pixels = 0.0;
    // Only an odd size above 2 counts: a size of 5 adds 5 / 2 = 2 pixels, or 12 with smoothingType
    // 4.
    if (smoothingSize > 2 && smoothingSize % 2 == 1)
        pixels += smoothingSize / 2 + (smoothingType == 4 ? 10 : 0);
    for (const int sigma : {smoothnessSigma, detailSigma, pencilSigma, stylizationSigma})
        if (sigma > 0)
            pixels += 3.0 * sigma;
    // The library's Gaussian reaches at most four sigmas.
    if (sharpenSigma > 0)
        pixels += 4.0 * sharpenSigma + 1.0;
    if (emboss)
        pixels += 1.0;
    if (sketchThreshold > 0)
        pixels += 2.0;
    // Rounded up so the reach covers every fraction: smoothingSize 5 with sharpenSigma 2 gives 2 +
    // 9 = 11.
    return static_cast<int>(std::ceil(pixels));
}

void vbqImageProcessing::copyParametersTo(vbqImageProcessing& copy)
{
    // Only this object's mutex is held; the copy's own mutex is not taken.
    const std::lock_guard<std::mutex> lock(mutex);
    copy.smoothingSize = smoothingSize;
    copy.smoothingType = smoothingType;
    copy.sharpenSigma = sharpenSigma;
    copy.smoothnessSigma = smoothnessSigma;
    copy.detailSigma = detailSigma;
    copy.pencilSigma = pencilSigma;
    copy.stylizationSigma = stylizationSigma;
    copy.brightness = brightness;
    copy.contrastGain = contrastGain;
    copy.contrast = contrast;
    copy.saturation = saturation;
    copy.vibrance = vibrance;
    copy.hue = hue;
    copy.gamma = gamma;
    copy.exposure = exposure;
    copy.sepia = sepia;
    copy.clipLevel = clipLevel;
    copy.dotSize = dotSize;
    copy.emboss = emboss;
    copy.rotationAngle = rotationAngle;
    copy.invert = invert;
    copy.scalePercent = scalePercent;
    copy.flipMode = flipMode;
    copy.grayscale = grayscale;
    copy.colorConversionCode = colorConversionCode;
    copy.sketchThreshold = sketchThreshold;
    copy.claheClipLimit = claheClipLimit;
    copy.faceDetection = faceDetection;
}

} // namespace Pmx
