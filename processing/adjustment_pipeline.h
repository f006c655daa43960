#pragma once

// The engine's steps in their order, each in the form process runs it on the whole picture
// and, where a pixel's result depends only on the pixels near it, in a form that makes the
// result over some rows of the picture from the input over those rows and a few more. The
// engine runs the one form or the other through a visitor: process the whole forms,
// processInParts the row forms band by band, and partFor and stopsSoon only look at them.

#include <array>
#include <functional>
#include <vector>

#include <opencv2/core.hpp>

namespace Pmx {

class vbqImageProcessing;
class vbqSimpleFaceDetector;

// A thread's buffers for the rows of one band, kept from one band to the next: taking fresh
// memory for every band would cost more than the work on it.
class RowBuffers {
public:
    // A matrix of that size and type in buffer `slot` (0 to 3), over the buffer's start: it
    // stands alone, so a filter that reads past its edges finds no other rows there.
    cv::Mat take(int slot, int rows, int cols, int type);

private:
    std::array<cv::Mat, 4> buffers_;
};

// The form of a step by rows.
struct RowStep {
    // How many rows above and below a result row, and columns beside a result pixel, the step
    // reads; for a step on a grid of cells, 0 and `cell` is the cells' side instead: a cell's
    // result needs that cell of the input and the cells around it.
    int reach = 0;
    int cell = 0;
    // Whether a pixel's arithmetic depends on where it falls in its row: a part of the
    // picture must then take whole rows to give the same bits.
    bool wholeRows = false;
    // The type of the result.
    int type = 0;
    // Roughly how many nanoseconds of one core the step spends on a value of the input rows it
    // reads: how long a band takes.
    double cost = 0.0;
    // Writes the result's rows from outTop on into `out`, which is as wide as the picture and
    // holds as many rows as it should get, from `in`, the input's rows from inTop on: at least
    // those the result's rows need. pictureRows is the picture's height; band buffers 2 and 3
    // are the step's to use.
    std::function<void(const cv::Mat& in, int inTop, cv::Mat& out, int outTop, int pictureRows, RowBuffers& buffers)>
        run;
};

// Runs row steps one after another over a picture band by band, on all cores; false when the
// run was told to stop, the picture then unspecified.
class RowRunner {
public:
    virtual ~RowRunner() = default;
    virtual bool run(cv::Mat& picture, const std::vector<RowStep>& steps) = 0;
};

using WholeForm = std::function<void(cv::Mat&)>;
// A step that needs the whole picture but has parts that run by rows; false when told to stop.
using PartsForm = std::function<bool(cv::Mat&, RowRunner&)>;

// Whether a step that takes the whole picture at once is over within a few tens of
// milliseconds on a photo of 24 megapixels.
enum class Duration { brief, lengthy };

// Is shown each enabled step in turn.
class StepVisitor {
public:
    virtual ~StepVisitor() = default;
    // The size and type of the picture as the steps before leave it.
    virtual cv::Size size() const = 0;
    virtual int type() const = 0;
    virtual void whole(const WholeForm& step, Duration duration, const PartsForm& parts = {}) = 0;
    virtual void rows(const WholeForm& step, const RowStep& form) = 0;
};

// Shows the visitor the step by rows on 8-bit pictures, made by `form` for the picture's type;
// on pictures of other depths, whose filters and conversions are not split, as a whole step.
void visitByRowsIfEightBit(StepVisitor& visitor, const WholeForm& whole, Duration otherDepths,
                           const std::function<RowStep(int type)>& form);

// Shows the visitor every step of the record that changes a picture of the kind the visitor
// gives, in process's order, with their sizes in pixels scaled by `scale` as processAtScale
// scales them. The face tracking steps use `faces` (none: they only show as whole steps).
void visitSteps(const vbqImageProcessing& record, vbqSimpleFaceDetector* faces, double scale, StepVisitor& visitor);

// The steps of each kind, visited by visitSteps.
void visitSmoothing(StepVisitor& visitor, int size, int kind, double scale);
void visitSharpening(StepVisitor& visitor, int sigma, double scale);
void visitPhotoEffect(StepVisitor& visitor, int spatialSigma, float rangeSigma, int effect, double scale);
void visitEqualizing(StepVisitor& visitor, double clipLimit);

// A matrix that is part of a larger one becomes a copy of its own: the engine's filters then
// reflect at its edges as at any picture's, and never read the pixels around it.
void takeAsPicture(cv::Mat& image);

// The rows of `in` (from inTop on) that `out` (from outTop on) covers.
inline cv::Mat rowsOf(const cv::Mat& in, int inTop, const cv::Mat& out, int outTop)
{
    return in.rowRange(outTop - inTop, outTop - inTop + out.rows);
}

} // namespace Pmx
