#pragma once

#include <functional>
#include <mutex>

#include <opencv2/core.hpp>

#include "processing/vbqSimpleFaceDetector.h"

namespace Pmx {

// The adjustment engine: one record of adjustment parameters, applied to an image in a
// fixed order by one call to process. Callers write a parameter under the mutex, then
// run process on their image; process holds the mutex from start to end.
class vbqImageProcessing {
public:
    vbqImageProcessing() = default;
    virtual ~vbqImageProcessing() = default;

    // Transforms image; a step may replace it by a matrix of another size, type or channel
    // count. Pixels that another matrix shares are never written: a step then writes a new
    // matrix, so a caller may pass a header of an image it keeps and pay for no copy. A
    // matrix that is part of a larger one is taken as a picture of its own: no step reads the
    // pixels around it.
    virtual void process(cv::Mat& image);

    // Gives process's result, bit for bit, for every record and picture, made in parts on all
    // cores: each run of steps whose result at a pixel depends only on the pixels near it
    // (blur and smoothing sizes, sharpness, emboss, the sketch, the tone and colour steps,
    // invert, grey) goes band by band, each band with the rows its steps read around it; the
    // dots go by rows of their cells, equalize by rows around its one call on the whole luma.
    // The steps that need the whole picture at once (the edge-preserving photo effects, the
    // geometry, a colour conversion, the face steps) run as process runs them. `stop`, when
    // given, is asked before each band and each step, from any of the threads that make the
    // bands (one at a time); once it answers true the call returns false within a band's work,
    // the image then unspecified. `progress`, when given, is told the share of the work done,
    // from 0 to 1, as bands and steps end, by their estimated costs: a share that only grows,
    // told from one thread at a time, 1 once the result is made. As many bands go at once as
    // there are threads, or fewer where their memory would not fit in what the machine has
    // free, nor below `memoryCeiling` on this process's resident memory (0: no ceiling of its
    // own), nor exceed a picture's (the whole call makes one besides its result); lower bands
    // one at a time where not even one fits. True when the result is made. A result made by
    // bands lives in memory that a picture let go hands on to the next (pictureAllocator).
    // Holds the mutex throughout.
    bool processInParts(cv::Mat& image, const std::function<bool()>& stop = {},
                        const std::function<void(double done)>& progress = {}, size_t memoryCeiling = 0);

    // Whether processInParts, with the record as it stands, asks `stop` every few tens of
    // milliseconds at most on a picture of this size and type: false when a step runs as one
    // long call (the photo effects, a scale, a free rotation, the face steps, any whole step on
    // a picture of over 48 megapixels) or its bands are long (a large sharpness sigma, a wide
    // picture). Read under the mutex or on a copy.
    bool stopsSoon(const cv::Size& size, int type) const;

    // The part of a picture of size `whole` and type `type` that, run alone through
    // processAtScale(part, scale), gives over `wanted` (in the picture's pixels) what the run
    // of the whole picture gives there, bit for bit: `wanted` with the pixels its steps read
    // around it, or grown to whole cells of the dots' grid; the whole picture where a step
    // needs all of it (geometry, equalize, the photo effects, the dots at another scale); an
    // empty rectangle for a `wanted` outside the picture. Read under the mutex or on a copy.
    cv::Rect partFor(const cv::Rect& wanted, const cv::Size& whole, int type, double scale = 1.0) const;

    // As process, on the picture scaled by `scale` (a preview of it as a screen draws it):
    // every size in pixels of a spatial step (blur and smoothing sizes, sigmas, the photo
    // effects' spatial sigma, the sketch's blur, the dots' cells) is scaled alike, so that the
    // result looks like the full result scaled so; the pencil sketch, whose look its sigma does
    // not scale, keeps it. The geometry steps (scale, flip, rotation, face tracking) and the
    // per-pixel steps are those of process. At scale 1 it is process.
    void processAtScale(cv::Mat& image, double scale);

    // How far, in pixels of the picture, a pixel of process's result depends on its
    // neighbours; wholePicture when a step sees the whole picture (the geometry steps, the
    // colour conversion, equalize's tiles, the dots' grid). Read under the mutex or on a copy.
    int reach() const;
    static constexpr int wholePicture = -1;

    // Writes every parameter (all but the face detector and the mutex) into `copy`, read under
    // this engine's mutex and written without the copy's: work on another thread takes a record
    // of its own.
    void copyParametersTo(vbqImageProcessing& copy);

    // Calls `visit` with a pointer to each parameter member (all but the face detector and the
    // mutex), in declaration order: one list for copying, comparing and sending a record.
    template <class Visit>
    static void forEachParameter(Visit&& visit)
    {
        using E = vbqImageProcessing;
        visit(&E::smoothingSize), visit(&E::smoothingType), visit(&E::sharpenSigma), visit(&E::smoothnessSigma);
        visit(&E::detailSigma), visit(&E::pencilSigma), visit(&E::stylizationSigma), visit(&E::brightness);
        visit(&E::contrastGain), visit(&E::contrast), visit(&E::saturation), visit(&E::vibrance);
        visit(&E::hue), visit(&E::gamma), visit(&E::exposure), visit(&E::sepia), visit(&E::clipLevel);
        visit(&E::dotSize), visit(&E::emboss), visit(&E::rotationAngle), visit(&E::invert);
        visit(&E::scalePercent), visit(&E::flipMode), visit(&E::grayscale), visit(&E::colorConversionCode);
        visit(&E::sketchThreshold), visit(&E::claheClipLimit), visit(&E::faceDetection);
    }

    // Filters and photo effects. A scale other than 1 scales the sizes in pixels, as
    // processAtScale does.
    static void smooth(cv::Mat& image, int size, int kind, double scale = 1.0);
    static void sharpen(cv::Mat& image, int sigma, double imageWeight, double blurWeight, double scale = 1.0);
    static void applyPhotoEffect(cv::Mat& image, int spatialSigma, float rangeSigma, int effect,
                                 double scale = 1.0);
    static void equalizeClahe(cv::Mat& image, double clipLimit, cv::Size tileGrid);

    // Tone.
    static void adjustBrightness(cv::Mat& image, int strength);
    static void adjustContrastGain(cv::Mat& image, int strength);
    static void adjustContrast(cv::Mat& image, int strength);
    static void adjustExposure(cv::Mat& image, int strength);
    static void adjustGamma(cv::Mat& image, int strength);
    static void clipLevels(cv::Mat& image, int strength);

    // Colour.
    static void adjustSaturation(cv::Mat& image, int strength);
    static void adjustVibrance(cv::Mat& image, int strength);
    static void adjustHue(cv::Mat& image, int strength);
    static void applySepia(cv::Mat& image, int strength);

    int smoothingSize = 0;
    int smoothingType = 0;
    int sharpenSigma = 0;
    int smoothnessSigma = 0;
    int detailSigma = 0;
    int pencilSigma = 0;
    int stylizationSigma = 0;
    int brightness = 0;
    int contrastGain = 0;
    int contrast = 0;
    int saturation = 0;
    int vibrance = 0;
    int hue = 0;
    int gamma = 0;
    int exposure = 0;
    int sepia = 0;
    int clipLevel = 0;
    int dotSize = 0;
    bool emboss = false;
    double rotationAngle = 0.0;
    bool invert = false;
    int scalePercent = 100;
    int flipMode = 0;
    bool grayscale = false;
    int colorConversionCode = -1;
    int sketchThreshold = 0;
    double claheClipLimit = 0.0;
    bool faceDetection = false;
    // Tracks a face while faceDetection is set; its cascade must be loaded for faces to be found.
    vbqSimpleFaceDetector faceDetector;
    std::mutex mutex;
};

} // namespace Pmx
