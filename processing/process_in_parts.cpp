// The engine's result made band by band on all cores, bit for bit process's, and what that
// needs: the part of a picture a part of the result depends on, and whether the work comes in
// short enough parts to be stopped between them.

#include "platform/memory.h"
#include "processing/adjustment_pipeline.h"
#include "processing/picture_memory.h"
#include "processing/vbqImageProcessing.h"

#include <opencv2/core/utility.hpp>
#include <opencv2/core/utils/tls.hpp>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <stdexcept>

namespace Pmx {

namespace {

// A band holds at least this many pixels where that leaves a band for each thread.
constexpr int bandPixels = 256 * 1024;

// A part is to last at most this long on one core, by the steps' estimates: half of the time
// between questions the caller asks for, as a busy machine takes longer.
constexpr double partMilliseconds = 25.0;

// Roughly the nanoseconds of one core per value of the steps that take the whole picture at
// once, for how far the work has come: the brief ones pass over the picture once or twice, the
// lengthy ones filter whole lines again and again.
constexpr double briefWholeCost = 1.0;
constexpr double lengthyWholeCost = 100.0;

// A step said to be brief on a photo of 24 megapixels stays so up to twice as many.
constexpr double briefPixels = 48e6;

// The bands at once hold no more than a picture of the run's widest type, which the whole call
// makes at least once besides its result; below this much every thread takes part.
constexpr size_t leastBandsMemory = size_t{64} << 20;

double valuesOf(const cv::Size& picture, int type)
{
    return static_cast<double>(picture.width) * picture.height * CV_MAT_CN(type);
}

// The estimated cost of a step on the whole picture.
double wholeWeight(Duration duration, const cv::Size& picture, int type)
{
    return (duration == Duration::brief ? briefWholeCost : lengthyWholeCost) * valuesOf(picture, type);
}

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
    // A band's cost is perRow x its rows + fixed, in nanoseconds.
    double perRow = 0.0;
    double fixed = 0.0;

    double cost(int pictureRows) const { return perRow * pictureRows + fixed * ((pictureRows + rows - 1) / rows); }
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
    plan.perRow = perRow;
    plan.fixed = fixed;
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

// Roughly the memory a thread's buffers take for bands of `rows` rows: the results of the steps
// before the last (buffers 0 and 1), what the steps take for themselves (2 and 3), and the rows
// the library's filters keep as they go.
size_t bandBytes(const cv::Size& picture, int inputType, const std::vector<RowStep>& steps, int rows)
{
    std::vector<cv::Range> needed(steps.size() + 1);
    const int top = std::max(0, (picture.height - rows) / 2);
    needed.back() = cv::Range(top, std::min(picture.height, top + rows));
    for (size_t k = steps.size(); k-- > 0;)
        needed[k] = inputRows(steps[k], needed[k + 1], picture.height);
    const auto bytes = [&picture](int rowCount, size_t valueBytes) {
        return static_cast<size_t>(rowCount) * static_cast<size_t>(picture.width) * valueBytes;
    };
    size_t results[2] = {0, 0};
    size_t own = 0;
    size_t filter = 0;
    for (size_t k = 0; k < steps.size(); ++k) {
        const int in = k == 0 ? inputType : steps[k - 1].type;
        own = std::max(own, bytes(needed[k].size(), std::max<size_t>(CV_ELEM_SIZE(in), 3)));
        filter = std::max(filter, bytes(2 * steps[k].reach + steps[k].cell + 1, 4 * CV_MAT_CN(in)));
        if (k + 1 < steps.size())
            results[k % 2] = std::max(results[k % 2], bytes(needed[k + 1].size(), CV_ELEM_SIZE(steps[k].type)));
    }
    return results[0] + results[1] + 2 * own + filter;
}

// What the work may still take: what the machine has free less an eighth, and no more than
// takes this process to `ceiling` (0: no ceiling of its own).
size_t spareMemory(size_t ceiling)
{
    const size_t available = availableMemory();
    size_t spare = available > 0 ? available - available / 8 : SIZE_MAX;
    if (ceiling > 0) {
        const size_t resident = residentMemory();
        spare = std::min(spare, ceiling > resident ? ceiling - resident : 0);
    }
    return spare;
}

// How many bands of how many rows go at once.
struct Sharing {
    int rows = 1;
    int threads = 1;
};

// As many bands at once as the memory `spare` holds, up to one a thread; where not even one
// band of the plan fits, one at a time and lower, down to as many rows as its steps read around
// it (lower bands would read mostly rows around them) or a cell.
Sharing shareOut(const cv::Size& picture, int inputType, const std::vector<RowStep>& steps, int rows, size_t spare)
{
    size_t widest = CV_ELEM_SIZE(inputType);
    int cell = 0;
    int around = 0;
    for (const RowStep& step : steps) {
        widest = std::max<size_t>(widest, CV_ELEM_SIZE(step.type));
        cell = std::max(cell, step.cell);
        around += step.reach + step.cell;
    }
    const size_t room = std::min(spare, std::max(leastBandsMemory, static_cast<size_t>(picture.area()) * widest));
    const int lowest = std::min(rows, std::max({1, cell, around}));
    size_t band = bandBytes(picture, inputType, steps, rows);
    while (band > room && rows > lowest) {
        rows = std::max(lowest, rows / 2 / lowest * lowest);
        band = bandBytes(picture, inputType, steps, rows);
    }
    const auto fit = static_cast<int>(std::min<size_t>(room / std::max<size_t>(band, 1), 1024));
    return {rows, std::clamp(fit, 1, std::max(1, cv::getNumThreads()))};
}

// Tells the caller how far the work has come, as the estimated costs of the parts done add up to
// the estimated cost of all: a share that only grows, told from one thread at a time.
class Progress {
public:
    Progress(const std::function<void(double)>& tell, double total) : tell_(tell), total_(total) {}

    void add(double weight)
    {
        if (!tell_)
            return;
        const std::lock_guard<std::mutex> lock(mutex_);
        done_ += weight;
        tellLocked(total_ > 0.0 ? std::min(1.0, done_ / total_) : 0.0);
    }

    void finish()
    {
        if (!tell_)
            return;
        const std::lock_guard<std::mutex> lock(mutex_);
        tellLocked(1.0);
    }

private:
    void tellLocked(double share)
    {
        if (share <= told_)
            return;
        told_ = share;
        tell_(share);
    }

    const std::function<void(double)>& tell_;
    double total_;
    double done_ = 0.0;
    double told_ = 0.0;
    std::mutex mutex_;
};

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

// Runs each run of steps band by band on as many threads as the memory allows, each thread
// taking the next band until none is left.
class Bands : public RowRunner {
public:
    Bands(StopQuestion& stop, Progress& progress, size_t ceiling) : stop_(stop), progress_(progress), ceiling_(ceiling)
    {
    }

    // A run of a step that needs the whole picture but has parts by rows: each such run counts
    // for half of what is left of that step's weight.
    bool run(cv::Mat& picture, const std::vector<RowStep>& steps) override
    {
        const double weight = within_ / 2;
        within_ -= weight;
        return run(picture, steps, weight);
    }

    bool run(cv::Mat& picture, const std::vector<RowStep>& steps, double weight)
    {
        if (stop_.stopped())
            return false;
        if (picture.empty() || steps.empty())
            return true;
        takeAsPicture(picture);
        const size_t resultBytes = picture.total() * CV_ELEM_SIZE(steps.back().type);
        const size_t spare = spareMemory(ceiling_);
        const Sharing sharing = shareOut(picture.size(), picture.type(), steps,
                                         planBands(picture.size(), picture.type(), steps).rows,
                                         spare > resultBytes ? spare - resultBytes : 0);
        const int rows = sharing.rows;
        const int bands = (picture.rows + rows - 1) / rows;
        cv::Mat result;
        result.allocator = pictureAllocator();
        result.create(picture.size(), steps.back().type);
        cv::TLSData<RowBuffers> buffers;
        std::atomic<int> next{0};
        cv::parallel_for_(
            cv::Range(0, sharing.threads),
            [&](const cv::Range&) {
                for (int index = 0; !stop_.stopped() && (index = next++) < bands;) {
                    const cv::Range band(index * rows, std::min(picture.rows, (index + 1) * rows));
                    runBand(picture, steps, band, result, *buffers.get());
                    progress_.add(weight * band.size() / picture.rows);
                }
            },
            sharing.threads);
        if (stop_.stopped())
            return false;
        picture = result;
        return true;
    }

    // The weight of the next step that needs the whole picture but has parts by rows; what its
    // runs leave of it.
    void within(double weight) { within_ = weight; }
    double left() const { return within_; }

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
    Progress& progress_;
    size_t ceiling_;
    double within_ = 0.0;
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

    // The estimated cost of the run on the picture.
    double weight(const cv::Size& picture) const
    {
        return planBands(picture, inputType, steps).cost(picture.height);
    }

    int inputType = 0;
    std::vector<RowStep> steps;
};

// Runs the steps that go by rows in bands, a run of them at a time, and the others whole.
class StepsInParts : public StepVisitor {
public:
    StepsInParts(cv::Mat& image, StopQuestion& stop, Progress& progress, size_t ceiling)
        : image_(image), stop_(stop), progress_(progress), bands_(stop, progress, ceiling)
    {
    }

    cv::Size size() const override { return image_.size(); }
    int type() const override { return run_.steps.empty() ? image_.type() : run_.steps.back().type; }

    void whole(const WholeForm& step, Duration duration, const PartsForm& parts) override
    {
        runWhole(step, wholeWeight(duration, size(), type()), parts);
    }

    void rows(const WholeForm& step, const RowStep& form) override
    {
        if (image_.empty())
            step(image_);
        else if (!run_.join(size(), type(), form) && (!flush() || !run_.join(size(), type(), form)))
            runWhole(step, form.cost * valuesOf(size(), type()), {});
    }

    // Runs what is left; false when told to stop.
    bool finish() { return flush() && !stopped_; }

private:
    void runWhole(const WholeForm& step, double weight, const PartsForm& parts)
    {
        if (!flush() || stop_.stopped()) {
            stopped_ = true;
            return;
        }
        if (!parts) {
            step(image_);
        } else {
            bands_.within(weight);
            if (!parts(image_, bands_)) {
                stopped_ = true;
                return;
            }
            weight = bands_.left();
        }
        progress_.add(weight);
    }

    bool flush()
    {
        if (stopped_)
            return false;
        if (!run_.steps.empty() && !bands_.run(image_, run_.steps, run_.weight(image_.size())))
            stopped_ = true;
        run_.steps.clear();
        return !stopped_;
    }

    cv::Mat& image_;
    StopQuestion& stop_;
    Progress& progress_;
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

// What processInParts does on a picture, without doing it: whether every part is brief (each
// step that needs the whole picture and each run of steps by rows), and the estimated cost of
// all the parts.
class PartsPlan : public StepVisitor {
public:
    PartsPlan(const cv::Size& picture, int type) : picture_(picture), type_(type) {}

    cv::Size size() const override { return picture_; }
    int type() const override { return type_; }

    void whole(const WholeForm&, Duration duration, const PartsForm&) override
    {
        closeRun();
        total_ += wholeWeight(duration, picture_, type_);
        brief_ = brief_ && duration == Duration::brief && picture_.area() <= briefPixels;
    }

    void rows(const WholeForm&, const RowStep& form) override
    {
        if (!run_.join(picture_, type_, form)) {
            closeRun();
            if (!run_.join(picture_, type_, form)) {
                brief_ = false;
                total_ += form.cost * valuesOf(picture_, type_);
            }
        }
        type_ = form.type;
    }

    bool brief() const { return brief_; }

    double total()
    {
        closeRun();
        return total_;
    }

private:
    void closeRun()
    {
        if (!run_.steps.empty())
            total_ += run_.weight(picture_);
        run_.steps.clear();
    }

    cv::Size picture_;
    int type_;
    BriefRuns run_;
    bool brief_ = true;
    double total_ = 0.0;
};

} // namespace

bool vbqImageProcessing::processInParts(cv::Mat& image, const std::function<bool()>& stop,
                                        const std::function<void(double done)>& progress, size_t memoryCeiling)
{
    const std::lock_guard<std::mutex> lock(mutex);
    takeAsPicture(image);
    PartsPlan plan(image.size(), image.type());
    if (progress)
        visitSteps(*this, nullptr, 1.0, plan);
    Progress told(progress, plan.total());
    StopQuestion question(stop);
    StepsInParts steps(image, question, told, memoryCeiling);
    visitSteps(*this, &faceDetector, 1.0, steps);
    if (!steps.finish())
        return false;
    told.finish();
    return true;
}

bool vbqImageProcessing::stopsSoon(const cv::Size& size, int type) const
{
    PartsPlan plan(size, type);
    visitSteps(*this, nullptr, 1.0, plan);
    return plan.brief();
}

cv::Rect vbqImageProcessing::partFor(const cv::Rect& wanted, const cv::Size& whole, int type, double scale) const
{
    PartFinder finder(whole, type);
    visitSteps(*this, nullptr, scale, finder);
    return finder.partFor(wanted);
}

} // namespace Pmx
