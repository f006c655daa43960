// The engine's result made band by band on all cores, bit for bit process's, and what that
// needs: the part of a picture a part of the result depends on, and whether the work comes in
// short enough parts to be stopped between them.

#include "processing/adjustment_pipeline.h"
#include "processing/picture_memory.h"
#include "processing/vbqImageProcessing.h"

#include <opencv2/core/utility.hpp>
#include <opencv2/core/utils/tls.hpp>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <stdexcept>

namespace Pmx {

namespace {

// A band holds at least this many pixels where that leaves a band for each thread.
constexpr int bandPixels = 256 * 1024;

// A part is to last at most this long on one core, by the steps' estimates: half of the time
// between questions the caller asks for, as a busy machine takes longer.
constexpr double partMilliseconds = 25.0;

// The rows of the input a step's result over `out` needs.
cv::Range inputRows(const RowStep& step, const cv::Range& out, int pictureRows)
{
    if (step.cell > 0)
        return cv::Range(out.start / step.cell * step.cell,
                         std::min(pictureRows, (out.end + step.cell - 1) / step.cell * step.cell));
    return cv::Range(std::max(0, out.start - step.reach), std::min(pictureRows, out.end + step.reach));
}

// How a run of steps goes band by band on a picture.
struct BandPlan {
    int rows = 1;
    // Whether each band is over within partMilliseconds with no more rows read around it than
    // half its own; when not, the steps are better run whole.
    bool brief = false;
};

// Bands of a few hundred kilobytes, which stay in a core's cache from one step to the next, or
// taller where the rows read around a band would cost more than a quarter of its own: at most one
// band for each thread, and lower where such a band would take long, as long as the rows read
// around it stay below half its own.
BandPlan planBands(const cv::Size& picture, int inputType, const std::vector<RowStep>& steps)
{
    // The band's cost is perRow x its rows + fixed, in nanoseconds: each step reads the band's
    // rows and those that the steps after it read around them.
    double perRow = 0.0;
    double fixed = 0.0;
    int around = 0;
    int cell = 0;
    for (size_t k = steps.size(); k-- > 0;) {
        const RowStep& step = steps[k];
        around += step.reach + step.cell;
        cell = std::max(cell, step.cell);
        const double value = step.cost * picture.width * CV_MAT_CN(k == 0 ? inputType : steps[k - 1].type);
        perRow += value;
        fixed += value * std::min(2 * around, picture.height);
    }
    const int threads = std::max(1, cv::getNumThreads());
    const int tallest = (picture.height + threads - 1) / threads;
    const int cached = (bandPixels + picture.width - 1) / std::max(1, picture.width);
    const double budget = partMilliseconds * 1e6;
    BandPlan plan;
    plan.rows = std::min(tallest, std::max(cached, 8 * around));
    if (perRow * plan.rows + fixed <= budget) {
        plan.brief = true;
    } else {
        const int rows = static_cast<int>((budget - fixed) / perRow);
        plan.brief = rows >= std::max(1, 4 * around);
        if (plan.brief)
            plan.rows = rows;
    }
    if (cell > 0)
        plan.rows = (plan.rows + cell - 1) / cell * cell;
    plan.rows = std::max(1, plan.rows);
    return plan;
}

// Asks the caller's question, one thread at a time, until it says stop.
class StopQuestion {
public:
    explicit StopQuestion(const std::function<bool()>& stop) : stop_(stop) {}

    bool stopped()
    {
        if (stopped_ || !stop_)
            return stopped_;
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!stopped_ && stop_())
            stopped_ = true;
        return stopped_;
    }

private:
    const std::function<bool()>& stop_;
    std::mutex mutex_;
    std::atomic<bool> stopped_{false};
};

class Bands : public RowRunner {
public:
    explicit Bands(StopQuestion& stop) : stop_(stop) {}

    bool run(cv::Mat& picture, const std::vector<RowStep>& steps) override
    {
        if (stop_.stopped())
            return false;
        if (picture.empty() || steps.empty())
            return true;
        takeAsPicture(picture);
        const int rows = planBands(picture.size(), picture.type(), steps).rows;
        const int bands = (picture.rows + rows - 1) / rows;
        cv::Mat result;
        result.allocator = pictureAllocator();
        result.create(picture.size(), steps.back().type);
        cv::TLSData<RowBuffers> buffers;
        cv::parallel_for_(
            cv::Range(0, bands),
            [&](const cv::Range& range) {
                for (int band = range.start; band < range.end && !stop_.stopped(); ++band)
                    runBand(picture, steps, cv::Range(band * rows, std::min(picture.rows, (band + 1) * rows)),
                            result, *buffers.get());
            },
            bands);
        if (stop_.stopped())
            return false;
        picture = result;
        return true;
    }

private:
    // The steps one after another over the rows each needs of the one before, the last one
    // into the band of the result.
    static void runBand(const cv::Mat& picture, const std::vector<RowStep>& steps, const cv::Range& band,
                        cv::Mat& result, RowBuffers& buffers)
    {
        std::vector<cv::Range> rows(steps.size() + 1);
        rows.back() = band;
        for (size_t k = steps.size(); k-- > 0;)
            rows[k] = inputRows(steps[k], rows[k + 1], picture.rows);
        cv::Mat in = picture.rowRange(rows.front());
        for (size_t k = 0; k < steps.size(); ++k) {
            const bool last = k + 1 == steps.size();
            cv::Mat out = last ? result.rowRange(band)
                               : buffers.take(static_cast<int>(k % 2), rows[k + 1].size(), picture.cols, steps[k].type);
            const uchar* const written = out.data;
            steps[k].run(in, rows[k].start, out, rows[k + 1].start, picture.rows, buffers);
            if (out.data != written)
                throw std::logic_error("a step by rows wrote a matrix of its own");
            in = out;
        }
    }

    StopQuestion& stop_;
};

// A run of steps by rows whose bands are brief.
class BriefRuns {
public:
    // Whether the step joins the run (or starts one); when false, the run before it is done.
    bool join(const cv::Size& picture, int type, const RowStep& form)
    {
        if (steps.empty())
            inputType = type;
        steps.push_back(form);
        if (planBands(picture, inputType, steps).brief)
            return true;
        steps.pop_back();
        return false;
    }

    int inputType = 0;
    std::vector<RowStep> steps;
};

// Runs the steps that go by rows in bands, a run of them at a time, and the others whole.
class StepsInParts : public StepVisitor {
public:
    StepsInParts(cv::Mat& image, StopQuestion& stop) : image_(image), stop_(stop), bands_(stop) {}

    cv::Size size() const override { return image_.size(); }
    int type() const override { return run_.steps.empty() ? image_.type() : run_.steps.back().type; }

    void whole(const WholeForm& step, Duration, const PartsForm& parts) override
    {
        if (!flush() || stop_.stopped()) {
            stopped_ = true;
            return;
        }
        if (!parts)
            step(image_);
        else if (!parts(image_, bands_))
            stopped_ = true;
    }

    void rows(const WholeForm& step, const RowStep& form) override
    {
        if (image_.empty())
            step(image_);
        else if (!run_.join(size(), type(), form) && (!flush() || !run_.join(size(), type(), form)))
            whole(step, Duration::lengthy, {});
    }

    // Runs what is left; false when told to stop.
    bool finish() { return flush() && !stopped_; }

private:
    bool flush()
    {
        if (stopped_)
            return false;
        if (!run_.steps.empty() && !bands_.run(image_, run_.steps))
            stopped_ = true;
        run_.steps.clear();
        return !stopped_;
    }

    cv::Mat& image_;
    StopQuestion& stop_;
    Bands bands_;
    BriefRuns run_;
    bool stopped_ = false;
};

// The steps from the first that needs the whole picture on do not matter: the part is then the
// whole picture.
class PartFinder : public StepVisitor {
public:
    PartFinder(const cv::Size& picture, int type) : picture_(picture), type_(type) {}

    cv::Size size() const override { return picture_; }
    int type() const override { return steps_.empty() ? type_ : steps_.back().type; }
    void whole(const WholeForm&, Duration, const PartsForm&) override { wholePicture_ = true; }
    void rows(const WholeForm&, const RowStep& form) override
    {
        if (!wholePicture_)
            steps_.push_back(form);
    }

    cv::Rect partFor(const cv::Rect& wanted) const
    {
        const cv::Rect picture(cv::Point(), picture_);
        cv::Rect part = wanted & picture;
        if (part.empty() || wholePicture_)
            return part.empty() ? part : picture;
        int cell = 0;
        for (auto step = steps_.rbegin(); step != steps_.rend(); ++step) {
            if (step->cell > 0) {
                cell = step->cell;
                part = aroundCells(part, cell);
            } else {
                part -= cv::Point(step->reach, step->reach);
                part += cv::Size(2 * step->reach, 2 * step->reach);
            }
            part &= picture;
            if (step->wholeRows) {
                part.x = 0;
                part.width = picture.width;
            }
        }
        // A part's grid of cells starts at its corner: it must be where the picture's has one.
        if (cell > 0) {
            const cv::Point corner(part.x / cell * cell, part.y / cell * cell);
            part = cv::Rect(corner, part.br());
        }
        return part;
    }

private:
    // The cells `part` touches and one cell around them, whose discs may reach into them.
    static cv::Rect aroundCells(const cv::Rect& part, int cell)
    {
        const cv::Point first((part.x / cell - 1) * cell, (part.y / cell - 1) * cell);
        const cv::Point end(((part.br().x - 1) / cell + 2) * cell, ((part.br().y - 1) / cell + 2) * cell);
        return cv::Rect(first, end);
    }

    cv::Size picture_;
    int type_;
    std::vector<RowStep> steps_;
    bool wholePicture_ = false;
};

// Whether every part of processInParts on a picture is brief: each step that needs the whole
// picture and each run of steps by rows.
class PartLengths : public StepVisitor {
public:
    PartLengths(const cv::Size& picture, int type) : picture_(picture), type_(type) {}

    cv::Size size() const override { return picture_; }
    int type() const override { return type_; }

    void whole(const WholeForm&, Duration duration, const PartsForm&) override
    {
        run_.steps.clear();
        brief_ = brief_ && duration == Duration::brief;
    }

    void rows(const WholeForm&, const RowStep& form) override
    {
        if (!run_.join(picture_, type_, form)) {
            run_.steps.clear();
            brief_ = brief_ && run_.join(picture_, type_, form);
        }
        type_ = form.type;
    }

    bool brief() const { return brief_; }

private:
    cv::Size picture_;
    int type_;
    BriefRuns run_;
    bool brief_ = true;
};

} // namespace

bool vbqImageProcessing::processInParts(cv::Mat& image, const std::function<bool()>& stop)
{
    const std::lock_guard<std::mutex> lock(mutex);
    takeAsPicture(image);
    StopQuestion question(stop);
    StepsInParts steps(image, question);
    visitSteps(*this, &faceDetector, 1.0, steps);
    return steps.finish();
}

bool vbqImageProcessing::stopsSoon(int type) const
{
    PartLengths lengths(cv::Size(6000, 4000), type);
    visitSteps(*this, nullptr, 1.0, lengths);
    return lengths.brief();
}

cv::Rect vbqImageProcessing::partFor(const cv::Rect& wanted, const cv::Size& whole, int type, double scale) const
{
    PartFinder finder(whole, type);
    visitSteps(*this, nullptr, scale, finder);
    return finder.partFor(wanted);
}

} // namespace Pmx
