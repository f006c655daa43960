#include "toolkit/image_box.h"

#include "toolkit/callback_guard.h"
#include "toolkit/clip_scope.h"
#include "toolkit/image_file.h"
#include "toolkit/toolkit_lock.h"

#include <FL/Fl.H>
#include <FL/Fl_Device.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <algorithm>
#include <cmath>
#include <iostream>
#include <opencv2/imgproc.hpp>
#include <utility>

namespace Pmx {

namespace {

constexpr Fl_Align kInsideAlign = FL_ALIGN_INSIDE | FL_ALIGN_TEXT_OVER_IMAGE | FL_ALIGN_CLIP | FL_ALIGN_WRAP;
constexpr Fl_Color kLightFace = 0xeef3fa00;
// Bounds of the scroll box's accumulated zoom factor; zoom clamps the product, so repeated wheel
// steps stop at 1x and 13x.
constexpr double kMinZoom = 1.0;
constexpr double kMaxZoom = 13.0;

// Smallest and largest sample over all channels.
std::pair<double, double> sampleRange(const cv::Mat& image)
{
    double lowest = 0.0;
    double highest = 0.0;
    // reshape(1) gives a one-channel view of all samples, since minMaxLoc takes a single channel
    // only.
    cv::minMaxLoc(image.reshape(1), &lowest, &highest);
    return {lowest, highest};
}

// 8-bit samples from the image's own extremes over all channels: the minimum becomes 0 and
// the maximum 255; an image of one value becomes 0.
cv::Mat stretchedBetweenExtremes(const cv::Mat& image)
{
    const auto [lowest, highest] = sampleRange(image);
    const double range = highest - lowest;
    cv::Mat stretched;
    // Example: samples 1000..3000 give scale 255/2000 = 0.1275 and offset -127.5, so 1000 becomes
    // 0 and 3000 becomes 255; a range of 0 takes the zeros branch instead of dividing by it.
    if (range > 0.0)
        image.convertTo(stretched, CV_8U, 255.0 / range, -lowest * 255.0 / range);
    else
        stretched = cv::Mat::zeros(image.size(), CV_MAKETYPE(CV_8U, image.channels()));
    return stretched;
}

// 8-bit samples and at most four channels, which is what the toolkit draws. A 16-bit image
// is scaled by 255 over its range; other integer depths are stretched between their
// extremes and floating point is taken as 0..1.
cv::Mat displayable(const cv::Mat& region)
{
    cv::Mat pixels = region;
    // Only the first three channels are kept; the rest are dropped.
    if (pixels.channels() > 4) {
        cv::Mat firstThree(region.size(), CV_MAKETYPE(region.depth(), 3));
        const int pairs[] = {0, 0, 1, 1, 2, 2};
        cv::mixChannels(&region, 1, &firstThree, 1, pairs, 3);
        pixels = firstThree;
    }
    cv::Mat converted;
    switch (pixels.depth()) {
    case CV_8U:
        return pixels;
    case CV_16U:
    case CV_16S: {
        const auto [lowest, highest] = sampleRange(pixels);
        // The scale has no offset: 0..4095 maps through 255/4095, so 4095 becomes 255 and 0 stays
        // 0; an image of one value gets factor 0 and turns black.
        pixels.convertTo(converted, CV_8U, highest > lowest ? 255.0 / (highest - lowest) : 0.0);
        return converted;
    }
    case CV_8S:
    case CV_32S:
        return stretchedBetweenExtremes(pixels);
    default:
        // Floating point is multiplied by 255, and the conversion saturates anything outside 0..1
        // to 0 or 255.
        pixels.convertTo(converted, CV_8U, 255.0);
        return converted;
    }
}

// The source pixels [begin, end) whose scaling covers the destination pixels [from, to)
// when `count` source pixels become `scaledCount`, with enough margin that interpolation
// at the cut edges never shows; they scale to `size` pixels placed at `offset`.
struct Span {
    int begin;
    int end;
    int size;
    int offset;
};

// Example: 1000 source columns shrunk to 250 (0.25 per source), destination 100..200: margin 2 + 4
// = 6, begin 400 - 6 = 394, end 800 + 6 = 806, offset lround(98.5) = 99, size lround(201.5) - 99 =
// 103, so destination 99..202 is made and 100..200 is cut from it.
Span coveringSpan(int count, int scaledCount, int from, int to)
{
    const double perSource = static_cast<double>(scaledCount) / count;
    const int margin = 2 + static_cast<int>(std::ceil(1.0 / perSource));
    const int begin = std::max(0, static_cast<int>(std::floor(from / perSource)) - margin);
    const int end = std::min(count, static_cast<int>(std::ceil(to / perSource)) + margin);
    const int offset = static_cast<int>(std::lround(begin * perSource));
    const int size = std::max(1, static_cast<int>(std::lround(end * perSource)) - offset);
    return {begin, end, size, offset};
}

// OpenCV's BGR(A) order becomes the RGB(A) order FLTK's drawing takes; one or two channels pass
// through as they are.
cv::Mat toToolkitOrder(const cv::Mat& bgr)
{
    cv::Mat rgb;
    if (bgr.channels() == 4)
        cv::cvtColor(bgr, rgb, cv::COLOR_BGRA2RGBA);
    else if (bgr.channels() == 3)
        cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
    else
        rgb = bgr;
    return rgb;
}

// The part of `target` that can show: inside the window (the screen for a widget without
// one) and the current clip. X11 coordinates are 16-bit, and a zoomed picture can be far
// larger than that.
cv::Rect visiblePart(const Fl_Widget& widget, const cv::Rect& target)
{
    const Fl_Window* const window = widget.window();
    // Drawing coordinates are window-relative, so the bounds start at 0, 0.
    const cv::Rect bounds = window ? cv::Rect(0, 0, window->w(), window->h()) : cv::Rect(0, 0, Fl::w(), Fl::h());
    const cv::Rect inside = target & bounds;
    if (inside.empty())
        return {};
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    // fl_clip_box gives the intersection of the rectangle with the current clip region.
    fl_clip_box(inside.x, inside.y, inside.width, inside.height, x, y, w, h);
    return cv::Rect(x, y, w, h) & inside;
}

// The part of `target` that shows once the whole window is drawn: inside the window and the
// widget's parents, whatever part of it one draw repaints.
cv::Rect shownPart(const Fl_Widget& widget, const cv::Rect& target)
{
    const Fl_Window* const window = widget.window();
    cv::Rect shown = target & (window ? cv::Rect(0, 0, window->w(), window->h()) : cv::Rect(0, 0, Fl::w(), Fl::h()));
    // Each parent up to the window narrows the part; the window itself is covered by the first
    // bound.
    for (const Fl_Widget* parent = widget.parent(); parent && parent != window; parent = parent->parent())
        shown &= cv::Rect(parent->x(), parent->y(), parent->w(), parent->h());
    return shown;
}

// Four channels are drawn as an image so their alpha blends over what is already there.
void drawPixels(const cv::Mat& rgb, const cv::Point& at)
{
    // The row stride is passed because scaledPart can return a view cut from a larger matrix,
    // whose rows are not contiguous.
    const int lineSize = static_cast<int>(rgb.step);
    if (rgb.channels() == 4) {
        Fl_RGB_Image picture(rgb.ptr<uchar>(), rgb.cols, rgb.rows, 4, lineSize);
        picture.draw(at.x, at.y);
    } else {
        fl_draw_image(rgb.ptr<uchar>(), at.x, at.y, rgb.cols, rgb.rows, rgb.channels(), lineSize);
    }
}

// The part of a stand-in that shows `region` of the picture of `fullSize` it stands for.
cv::Rect standInPart(const cv::Mat& standIn, const cv::Size& fullSize, const cv::Rect& region)
{
    const double sx = static_cast<double>(standIn.cols) / fullSize.width;
    const double sy = static_cast<double>(standIn.rows) / fullSize.height;
    const int left = static_cast<int>(std::floor(region.x * sx));
    const int top = static_cast<int>(std::floor(region.y * sy));
    const int right = std::max(left + 1, static_cast<int>(std::ceil(region.br().x * sx)));
    const int bottom = std::max(top + 1, static_cast<int>(std::ceil(region.br().y * sy)));
    return cv::Rect(left, top, right - left, bottom - top) & cv::Rect(0, 0, standIn.cols, standIn.rows);
}

// Whether drawing goes to the screen, not into an offscreen image, a print or the clipboard.
bool drawingOnScreen()
{
    return Fl_Surface_Device::surface() == Fl_Display_Device::display_device();
}

// True when the preview's place spans all of the part, in which case the picture under it is not
// drawn.
bool covers(const cv::Rect2d& place, const cv::Rect& part)
{
    return place.x <= part.x && place.y <= part.y && place.br().x >= part.br().x && place.br().y >= part.br().y;
}

} // namespace

// Identity of a matrix view, not equality of pixels: a copy with the same content is a different
// matrix.
bool sameMatrix(const cv::Mat& a, const cv::Mat& b)
{
    return a.data == b.data && a.size == b.size && a.type() == b.type() && a.step[0] == b.step[0];
}

bool operator==(const DrawnView& a, const DrawnView& b)
{
    return a.region == b.region && a.size == b.size && a.visible == b.visible;
}

bool operator!=(const DrawnView& a, const DrawnView& b)
{
    return !(a == b);
}

// Returns the pixels of the `visible` part of `source` as if it were resized whole to `full`.
cv::Mat scaledPart(const cv::Mat& source, const cv::Size& full, const cv::Rect& visible)
{
    const bool shrinking = full.width < source.cols || full.height < source.rows;
    cv::Mat scaled;
    // Whole picture visible: one resize, INTER_AREA when either side shrinks.
    if (visible == cv::Rect(cv::Point(), full)) {
        cv::resize(source, scaled, full, 0, 0, shrinking ? cv::INTER_AREA : cv::INTER_LINEAR);
        return scaled;
    }
    if (!shrinking) {
        // The same sample positions as resizing the whole: pixel centres map onto pixel centres.
        const double sx = static_cast<double>(source.cols) / full.width;
        const double sy = static_cast<double>(source.rows) / full.height;
        // Example: 100 source columns enlarged to 400 (sx 0.25) with visible.x 40: output column 0
        // samples source (40.5) * 0.25 - 0.5 = 9.625, the same place resizing the whole gives for
        // column 40.
        const cv::Matx23d toSource(sx, 0.0, (visible.x + 0.5) * sx - 0.5, 0.0, sy, (visible.y + 0.5) * sy - 0.5);
        cv::warpAffine(source, scaled, toSource, visible.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                       cv::BORDER_REPLICATE);
        return scaled;
    }
    // Shrinking on either side: only a covering span of the source is resized, then the visible
    // part is cut out by the span offsets.
    const Span columns = coveringSpan(source.cols, full.width, visible.x, visible.x + visible.width);
    const Span rows = coveringSpan(source.rows, full.height, visible.y, visible.y + visible.height);
    cv::resize(source(cv::Range(rows.begin, rows.end), cv::Range(columns.begin, columns.end)), scaled,
               cv::Size(columns.size, rows.size), 0, 0, cv::INTER_AREA);
    return scaled(cv::Rect(visible.x - columns.offset, visible.y - rows.offset, visible.width, visible.height));
}

void warmUpDrawing()
{
    // Runs the whole-picture shrink of scaledPart and the BGR-to-RGB conversion once on a mid-grey
    // 750 x 500 picture; the result is discarded.
    const cv::Mat picture(500, 750, CV_8UC3, cv::Scalar::all(128));
    toToolkitOrder(scaledPart(picture, cv::Size(630, 420), cv::Rect(0, 0, 630, 420)));
}

cv::Mat stretchTo8Bit(const cv::Mat& image)
{
    // Empty and non-16-bit images are returned as the same matrix, not converted.
    if (image.empty() || (image.depth() != CV_16U && image.depth() != CV_16S))
        return image;
    return stretchedBetweenExtremes(image);
}

// The given x and y are ignored; the widget starts at 0, 0 and its parent places it.
Xom_ImageWidget::Xom_ImageWidget(int, int, int w, int h) : Fl_Widget(0, 0, w, h, nullptr)
{
    align(kInsideAlign);
}

bool Xom_ImageWidget::loadImage(const std::string& file, bool resetRoi)
{
    // An empty name fails without reading anything.
    return !file.empty() && takeImage(file, awaitImageFile(file), resetRoi);
}

bool Xom_ImageWidget::takeImage(const std::string& file, const ImageReadResult& read, bool resetRoi)
{
    try {
        if (read.image.empty()) {
            std::cout << "Exception reading image from disk: " << read.failure << "\n";
            return false;
        }
        // Conversion and the path copy happen before the lock is taken; on failure nothing in the
        // widget changes and the message goes to standard output.
        const cv::Mat loaded = stretchTo8Bit(read.image);
        std::string newPath = file;
        ToolkitLock lock;
        standIn_.release();
        path = std::move(newPath);
        image = loaded;
        // Without a reset the old roi is kept even if it no longer fits; shownRegion then falls
        // back to the whole image.
        if (resetRoi)
            roi = cv::Rect(0, 0, loaded.cols, loaded.rows);
        return true;
    } catch (const cv::Exception& e) {
        std::cout << "Exception reading image from disk: " << e.what() << "\n";
    } catch (...) {
        std::cout << "Exception in reading image from disk!" << "\n";
    }
    return false;
}

void Xom_ImageWidget::showStandIn(const cv::Mat& reduced, const cv::Size& fullSize, bool resetRoi)
{
    const cv::Rect whole(cv::Point(), fullSize);
    ToolkitLock lock;
    standIn_ = reduced;
    standInFullSize_ = fullSize;
    // The current roi is kept only when it lies inside the full size and is at least 2 x 2; roi
    // itself is not changed.
    standInRegion_ = !resetRoi && (roi & whole) == roi && roi.width >= 2 && roi.height >= 2 ? roi : whole;
}

void Xom_ImageWidget::dropStandIn()
{
    ToolkitLock lock;
    standIn_.release();
}

cv::Rect Xom_ImageWidget::region() const
{
    ToolkitLock lock;
    return roi;
}

cv::Size Xom_ImageWidget::regionSize() const
{
    ToolkitLock lock;
    return standIn_.empty() ? roi.size() : standInRegion_.size();
}

bool Xom_ImageWidget::saveImage(const std::string& file, const std::vector<int>& params)
{
    if (file.empty())
        return false;
    ToolkitLock lock;
    // Saves the whole image, not the region.
    return saveImageFile(file, image, params);
}

cv::Mat Xom_ImageWidget::getImage()
{
    ToolkitLock lock;
    cv::Mat copy;
    // A deep copy, so the caller may change it freely.
    image.copyTo(copy);
    return copy;
}

cv::Mat Xom_ImageWidget::getRoiImage()
{
    ToolkitLock lock;
    // A view into the image sharing its data; images of more than two dimensions are returned
    // whole.
    return image.dims <= 2 ? image(shownRegion()) : image;
}

cv::Rect Xom_ImageWidget::shownRegion() const
{
    // Written as width <= cols - x so the sum cannot overflow. Example: a 100 x 80 image and roi
    // (90, 0, 20, 10) fails since 20 > 10, so the whole image is used.
    const bool valid = roi.x >= 0 && roi.y >= 0 && roi.width >= 2 && roi.height >= 2 &&
                       roi.width <= image.cols - roi.x && roi.height <= image.rows - roi.y;
    return valid ? roi : cv::Rect(0, 0, image.cols, image.rows);
}

void Xom_ImageWidget::startPreview(const cv::Mat& base, std::function<void(const DrawnView&)> wanted)
{
    // For the same base only the callback changes and the made pixels stay; a new base starts a
    // visible preview with no pixels.
    if (preview_ && sameMatrix(preview_->base, base)) {
        preview_->wanted = std::move(wanted);
        return;
    }
    preview_ = Preview{base, std::move(wanted), {}, {}, false};
}

void Xom_ImageWidget::showPreview(const DrawnView& view, const cv::Mat& pixels)
{
    // Pixels arriving with no preview started are dropped.
    if (!preview_)
        return;
    preview_->view = view;
    preview_->pixels = pixels;
}

void Xom_ImageWidget::dropPreview()
{
    preview_.reset();
}

void Xom_ImageWidget::hidePreview(bool hidden)
{
    if (preview_)
        preview_->hidden = hidden;
}

bool Xom_ImageWidget::previewing() const
{
    return preview_ && !preview_->hidden && standIn_.empty() && sameMatrix(preview_->base, image);
}

cv::Rect2d Xom_ImageWidget::previewPlace(const DrawnView& view) const
{
    // Requires preview_ to be set; callers check through previewing.
    const DrawnView& made = preview_->view;
    if (made.region == view.region && made.size == view.size)
        return cv::Rect2d(made.visible);
    // Through the image: where the pixels were drawn then, where that part is drawn now.
    const double thenX = static_cast<double>(made.region.width) / made.size.width;
    const double thenY = static_cast<double>(made.region.height) / made.size.height;
    const double nowX = static_cast<double>(view.size.width) / view.region.width;
    const double nowY = static_cast<double>(view.size.height) / view.region.height;
    const double left = (made.region.x + made.visible.x * thenX - view.region.x) * nowX;
    const double top = (made.region.y + made.visible.y * thenY - view.region.y) * nowY;
    // Example: made with region width 1000 drawn 500 wide (thenX 2), now region x 0 width 1000
    // drawn 1000 wide (nowX 1): made.visible.x 100 is image column 200 and lands at 200; width 50
    // becomes 100.
    return {left, top, made.visible.width * thenX * nowX, made.visible.height * thenY * nowY};
}

void Xom_ImageWidget::drawPreview(const DrawnView& view, const cv::Point& origin) const
{
    const cv::Mat& pixels = preview_->pixels;
    const DrawnView& made = preview_->view;
    cv::Mat shown;
    cv::Rect covered;
    if (made.region == view.region && made.size == view.size) {
        // Drawn at the scale they were made for: the pixels themselves, moved with scrolling.
        covered = made.visible & view.visible;
        if (covered.empty())
            return;
        // The pixels start at made.visible, so the crop is shifted by its top-left.
        shown = pixels(covered - made.visible.tl());
    } else {
        // Scaled with the view until pixels made for it come.
        const cv::Rect2d place = previewPlace(view);
        // Rounded outward to whole pixels, then clipped to what shows.
        covered = cv::Rect(cv::Point(static_cast<int>(std::floor(place.x)), static_cast<int>(std::floor(place.y))),
                           cv::Point(static_cast<int>(std::ceil(place.br().x)), static_cast<int>(std::ceil(place.br().y)))) &
                  view.visible;
        if (covered.empty())
            return;
        const double sx = pixels.cols / place.width;
        const double sy = pixels.rows / place.height;
        const cv::Matx23d toPixels(sx, 0.0, (covered.x + 0.5 - place.x) * sx - 0.5, 0.0, sy,
                                   (covered.y + 0.5 - place.y) * sy - 0.5);
        cv::warpAffine(pixels, shown, toPixels, covered.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                       cv::BORDER_REPLICATE);
    }
    const cv::Point at = origin + covered.tl();
    const ClipScope clip(at.x, at.y, covered.width, covered.height);
    drawPixels(toToolkitOrder(displayable(shown)), at);
}

void Xom_ImageWidget::drawImage(int x, int y, int w, int h)
{
    const cv::Mat& drawn = standIn_.empty() ? image : standIn_;
    if (drawn.empty() || drawn.dims > 2 || w < 1 || h < 1)
        return;
    const cv::Rect target(x, y, w, h);
    const cv::Rect visible = visiblePart(*this, target);
    if (visible.empty())
        return;
    const cv::Rect part = standIn_.empty() ? shownRegion() : standInPart(standIn_, standInFullSize_, standInRegion_);
    if (part.empty())
        return;
    // The visible part is kept relative to the target's top-left, as in previewPlace.
    const DrawnView view{part, target.size(), visible - target.tl()};
    const bool previewed = previewing();
    const bool withPixels = previewed && !preview_->pixels.empty();
    // Under pixels that cover all that shows, the picture need not be drawn.
    if (!withPixels || !covers(previewPlace(view), view.visible)) {
        // Only the region is converted, and only its visible part scaled.
        const cv::Mat pixels = toToolkitOrder(scaledPart(displayable(drawn(part)), target.size(), view.visible));
        const ClipScope clip(visible.x, visible.y, visible.width, visible.height);
        drawPixels(pixels, visible.tl());
    }
    if (withPixels)
        drawPreview(view, target.tl());
    // Offscreen or printed draws do not report a view.
    if (previewed && drawingOnScreen()) {
        // For all that shows: a draw of an uncovered part alone must not narrow the preview
        // to that part.
        const auto wanted = preview_->wanted;
        wanted({part, target.size(), shownPart(*this, target) - target.tl()});
    }
}

void Xom_ImageWidget::draw()
{
    guardedCall([this] { drawImage(x(), y(), w(), h()); });
}

Xom_Box::Xom_Box(int x, int y, int w, int h)
    : Xom_ImageWidget(x, y, w, h), maxWidth(Fl::w() + 10000000), maxHeight(Fl::h() + 10000000)
{
    box(FL_FLAT_BOX);
}

void Xom_Box::draw()
{
    guardedCall([this] {
        if (useFixedX)
            position(fixedX, y());
        if (useFixedY)
            position(x(), fixedY);
        // Each draw applies the fixed positions and clamps the size to the minimum and maximum.
        size(std::min(std::max(w(), minWidth), maxWidth), std::min(std::max(h(), minHeight), maxHeight));

        const int innerX = x() + marginLeft;
        const int innerY = y() + marginTop;
        const int innerW = w() - marginLeft - marginRight;
        const int innerH = h() - marginTop - marginBottom;
        // The box is drawn inside the margins, the image over the whole widget.
        draw_box(box(), innerX, innerY, innerW, innerH, color());
        drawImage(x(), y(), w(), h());
        if (showFrame && frameRect.width > 0 && frameRect.height > 0)
            draw_box(FL_BORDER_FRAME, frameRect.x, frameRect.y, frameRect.width, frameRect.height, frameColor);
        if (text.empty() || !showText)
            return;
        fl_font(textFont, textSize);
        fl_color(textColor);
        fl_draw(text.c_str(), innerX, innerY, innerW, innerH, textAlign, nullptr, 1);
        if (!autoSize)
            return;
        int measuredW = 0;
        int measuredH = 0;
        // Measured with the same symbol handling as the draw above.
        fl_measure(text.c_str(), measuredW, measuredH, 1);
        if (measuredW != innerW || measuredH != innerH)
            size(measuredW + marginLeft + marginRight, measuredH + marginTop + marginBottom);
    });
}

Xom_ImageScrollBox::Xom_ImageScrollBox(int x, int y, int w, int h, const char* label)
    : Fl_Scroll(x, y, w, h, label)
{
    begin();
    // The only child; its size and place come from fit.
    auto* const picture = new Xom_Box(0, 0, 250, 100);
    picture->color(kLightFace);
    picture->frameColor = 0xffff0000;
    imageWidget = picture;
    end();
    scrollbar_size(15);
    type(Fl_Scroll::BOTH);
    box(FL_FLAT_BOX);
    color(kLightFace);
    selection_color(kLightFace);
    align(kInsideAlign);
    user_data(this);
    resizable(imageWidget);
}

cv::Size Xom_ImageScrollBox::regionSize() const
{
    return imageWidget->regionSize();
}

cv::Size fittedSize(const cv::Size& region, const cv::Size& box, int fitMode)
{
    // Mode 1 stretches to the box, 0 keeps the aspect, any other mode keeps the region's own size;
    // an empty region is returned unchanged.
    if (fitMode == 1)
        return box;
    if (fitMode != 0 || region.width < 1 || region.height < 1)
        return region;
    // Example: region 400 x 300 in a 200 x 200 box gives 150 at full width, so 200 x 150; region
    // 300 x 400 gives 266.7, too tall, so 150 x 200.
    const double heightAtFullWidth = static_cast<double>(region.height) / region.width * box.width;
    if (box.height >= heightAtFullWidth)
        return {box.width, static_cast<int>(heightAtFullWidth)};
    return {static_cast<int>(static_cast<double>(region.width) / region.height * box.height), box.height};
}

void Xom_ImageScrollBox::fit(const cv::Size& region)
{
    const int boxW = w();
    const int boxH = h();
    // An empty region keeps the current size but still recentres it.
    if (region.width >= 1) {
        const cv::Size target = fittedSize(region, cv::Size(boxW, boxH), fitMode);
        imageWidget->size(static_cast<int>(target.width * zoomFactor), static_cast<int>(target.height * zoomFactor));
    }
    // A picture larger than the box gets a negative offset, centred both ways.
    imageWidget->position(x() + (boxW - imageWidget->w()) / 2, y() + (boxH - imageWidget->h()) / 2);
}

void Xom_ImageScrollBox::zoom(double factor)
{
    const cv::Size region = regionSize();
    if (region.width == 0 || region.height == 0)
        return;
    // The factor accumulates, each call multiplying it.
    zoomFactor = std::clamp(zoomFactor * factor, kMinZoom, kMaxZoom);
    fit(region);
}

void Xom_ImageScrollBox::refresh()
{
    imageWidget->redraw();
    redraw();
}

void Xom_ImageScrollBox::setSize(int w, int h)
{
    resize(x(), y(), w, h);
}

void Xom_ImageScrollBox::resize(int x, int y, int w, int h)
{
    Fl_Scroll::resize(x, y, w, h);
    // Every resize refits, so the picture follows the box.
    fit(regionSize());
}

void Xom_ImageScrollBox::setCursor(Fl_Cursor cursor)
{
    // The cursor is remembered even when there is no window yet.
    cursor_ = cursor;
    if (Fl_Window* const win = window())
        win->cursor(cursor);
}

void Xom_ImageScrollBox::pan(int mouseX, int mouseY)
{
    // A scrollbar size of 0 means the toolkit-wide size.
    const int bar = scrollbar_size() ? scrollbar_size() : Fl::scrollbar_size();
    const int visibleW = w() - (scrollbar.visible() ? bar : 0);
    const int visibleH = h() - (hscrollbar.visible() ? bar : 0);
    const int pictureW = imageWidget->w();
    const int pictureH = imageWidget->h();
    const bool wider = pictureW > visibleW;
    const bool taller = pictureH > visibleH;
    if (wider || taller) {
        // An oversized picture always covers the visible area.
        const int newX = wider ? std::max(x() + visibleW - pictureW, std::min(x(), mouseX + pressDx_))
                               : x() + (visibleW - pictureW) / 2;
        const int newY = taller ? std::max(y() + visibleH - pictureH, std::min(y(), mouseY + pressDy_))
                                : y() + (visibleH - pictureH) / 2;
        imageWidget->position(newX, newY);
        // The cursor shows which axes can move.
        setCursor(wider && taller ? FL_CURSOR_MOVE : wider ? FL_CURSOR_WE : FL_CURSOR_NS);
    }
    refresh();
}

int Xom_ImageScrollBox::handle(int event)
{
    return guardedCall([this, event] {
        // Fl_Scroll sees every event first, so scrollbars and the child still get theirs.
        const int inherited = Fl_Scroll::handle(event);
        switch (event) {
        case FL_PUSH:
            take_focus();
            if (Fl::event_button() != FL_LEFT_MOUSE)
                return inherited;
            // The picture's corner relative to the press point; pan adds it back so the grabbed
            // spot stays under the mouse.
            pressDx_ = imageWidget->x() - Fl::event_x();
            pressDy_ = imageWidget->y() - Fl::event_y();
            return 1;
        case FL_RELEASE:
            if (Fl::event_button() != FL_LEFT_MOUSE)
                return inherited;
            pressDx_ = 0;
            pressDy_ = 0;
            setCursor(FL_CURSOR_DEFAULT);
            return 1;
        case FL_DRAG:
            if (!(Fl::event_state() & FL_BUTTON1))
                return inherited;
            pan(Fl::event_x(), Fl::event_y());
            return 1;
        case FL_FOCUS:
        case FL_UNFOCUS:
            // Taking focus events lets take_focus on a press succeed.
            return 1;
        default:
            return inherited;
        }
    });
}

Xom_ImageBox::Xom_ImageBox(int x, int y, int w, int h, const char* label) : Xom_ImageScrollBox(x, y, w, h, label)
{
    // No scrollbars: the picture moves only by dragging, and the wheel zooms.
    scrollbar_size(0);
    type(Fl_Scroll::ALWAYS_ON);
    scrollbar.hide();
    hscrollbar.hide();
}

int Xom_ImageBox::handle(int event)
{
    const int inherited = Xom_ImageScrollBox::handle(event);
    const int step = Fl::event_dy();
    // Only single wheel steps zoom; a positive step zooms by zoomOutFactor, and the event still
    // went to the scroll box first.
    if (event != FL_MOUSEWHEEL || (step != 1 && step != -1))
        return inherited;
    return guardedCall([this, step] {
        zoom(step > 0 ? zoomOutFactor : zoomInFactor);
        refresh();
        return 1;
    });
}

} // namespace Pmx
