// The engine's result made band by band on all cores, bit for bit process's, and what that
// needs: the part of a picture a part of the result depends on, and whether the work comes in
// short enough parts to be stopped between them.

#include "processing/adjustment_pipeline.h"
#include "processing/vbqImageProcessing.h"

#include <opencv2/core/utility.hpp>
#include <opencv2/core/utils/tls.hpp>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <stdexcept>

namespace Pmx {

namespace {

// A band holds at least this many pixels: a few milliseconds of the cheapest steps.
constexpr int bandPixels = 256 * 1024;

// The rows of the input a step's result over `out` needs.
cv::Range inputRows(const RowStep& step, const cv::Range& out, int pictureRows)
{
    if (step.cell > 0)
        return cv::Range(out.start / step.cell * step.cell,
                         std::min(pictureRows, (out.end + step.cell - 1) / step.cell * step.cell));
    return cv::Range(std::max(0, out.start - step.reach), std::min(pictureRows, out.end + step.reach));
}

// How many rows of the result one band makes: enough that the rows its steps read around it
// cost little beside its own, few enough that every core gets bands, and whole rows of cells.
int bandRows(const cv::Size& picture, const std::vector<RowStep>& steps)
{
    int around = 0;
    int cell = 0;
    for (const RowStep& step : steps) {
        around += step.reach + step.cell;
        cell = std::max(cell, step.cell);
    }
    const int threads = std::max(1, cv::getNumThreads());
    int rows = std::max({(bandPixels + picture.width - 1) / std::max(1, picture.width), 4 * around, 8});
    rows = std::min(rows, (picture.height + threads - 1) / threads);
    if (cell > 0)
        rows = (rows + cell - 1) / cell * cell;
    return std::max(1, rows);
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
        const int rows = bandRows(picture.size(), steps);
        const int bands = (picture.rows + rows - 1) / rows;
        cv::Mat result(picture.size(), steps.back().type);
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

// Runs the steps that go by rows in bands, a run of them at a time, the others whole.
class StepsInParts : public StepVisitor {
public:
    StepsInParts(cv::Mat& image, StopQuestion& stop) : image_(image), stop_(stop), bands_(stop) {}

    cv::Size size() const override { return image_.size(); }
    int type() const override { return pending_.empty() ? image_.type() : pending_.back().type; }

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
        else
            pending_.push_back(form);
    }

    // Runs what is left; false when told to stop.
    bool finish() { return flush() && !stopped_; }

private:
    bool flush()
    {
        if (stopped_)
            return false;
        if (!pending_.empty() && !bands_.run(image_, pending_))
            stopped_ = true;
        pending_.clear();
        return !stopped_;
    }

    cv::Mat& image_;
    StopQuestion& stop_;
    Bands bands_;
    std::vector<RowStep> pending_;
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

// How long the longest part of processInParts takes on a photo, by the steps' own estimates.
class PartLengths : public StepVisitor {
public:
    PartLengths(const cv::Size& picture, int type) : picture_(picture), type_(type) {}

    cv::Size size() const override { return picture_; }
    int type() const override { return type_; }

    void whole(const WholeForm&, Duration duration, const PartsForm&) override
    {
        flush();
        lengthy_ = lengthy_ || duration == Duration::lengthy;
    }

    void rows(const WholeForm&, const RowStep& form) override
    {
        if (pending_.empty())
            runType_ = type_;
        pending_.push_back(form);
        type_ = form.type;
    }

    // Whether every part is over within `milliseconds`.
    bool within(double milliseconds)
    {
        flush();
        return !lengthy_ && longest_ <= milliseconds;
    }

private:
    void flush()
    {
        if (pending_.empty())
            return;
        // A band inside the picture, the steps' rows from the last back to the first.
        std::vector<int> rows(pending_.size() + 1);
        rows.back() = bandRows(picture_, pending_);
        for (size_t k = pending_.size(); k-- > 0;) {
            const RowStep& step = pending_[k];
            rows[k] = step.cell > 0 ? (rows[k + 1] + 2 * step.cell - 1) / step.cell * step.cell
                                    : rows[k + 1] + 2 * step.reach;
            rows[k] = std::min(rows[k], picture_.height);
        }
        double nanoseconds = 0.0;
        int inputType = runType_;
        for (size_t k = 0; k < pending_.size(); ++k) {
            nanoseconds +=
                pending_[k].cost * static_cast<double>(rows[k]) * picture_.width * CV_MAT_CN(inputType);
            inputType = pending_[k].type;
        }
        longest_ = std::max(longest_, nanoseconds / 1e6);
        pending_.clear();
    }

    cv::Size picture_;
    int type_;
    int runType_ = 0;
    std::vector<RowStep> pending_;
    double longest_ = 0.0;
    bool lengthy_ = false;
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
    // Half of the time asked for: a busy machine takes longer than the estimates.
    constexpr double partMilliseconds = 25.0;
    PartLengths lengths(cv::Size(6000, 4000), type);
    visitSteps(*this, nullptr, 1.0, lengths);
    return lengths.within(partMilliseconds);
}

cv::Rect vbqImageProcessing::partFor(const cv::Rect& wanted, const cv::Size& whole, int type, double scale) const
{
    PartFinder finder(whole, type);
    visitSteps(*this, nullptr, scale, finder);
    return finder.partFor(wanted);
}

} // namespace Pmx
