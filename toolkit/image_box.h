#pragma once

#include <FL/Enumerations.H>
#include <FL/Fl_Scroll.H>
#include <FL/Fl_Widget.H>
#include <opencv2/core.hpp>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Pmx {

struct ImageReadResult;

// The size a region is drawn at, zoom 1, in a box: fitted keeping its proportions (fit mode 0),
// stretched over the box (1) or as it is (any other).
cv::Size fittedSize(const cv::Size& region, const cv::Size& box, int fitMode);

// Scales and converts a picture the size of a first frame as drawing does: run on a thread of
// its own at start-up, so that the first frame does not wait for the library to bring that
// code in and make its threads.
void warmUpDrawing();

// What an image widget draws of its picture: the region of the image, the size that region is
// drawn at, and the part of the drawing that shows, counted from its top left corner.
struct DrawnView {
    cv::Rect region;
    cv::Size size;
    cv::Rect visible;
};

bool operator==(const DrawnView& a, const DrawnView& b);
bool operator!=(const DrawnView& a, const DrawnView& b);

// The part `visible` of `source` scaled to `size`, as drawing scales what it draws: area
// interpolation when shrinking in either direction, linear otherwise. Only that part is
// computed, so a picture zoomed far beyond the window costs no more than the window.
cv::Mat scaledPart(const cv::Mat& source, const cv::Size& size, const cv::Rect& visible);

// Whether the two are one matrix: the same pixels, in the same shape and type.
bool sameMatrix(const cv::Mat& a, const cv::Mat& b);

// Stretches a 16-bit image to 8 bits between its own extremes over all channels, so its
// minimum becomes 0 and its maximum 255; an image of one value becomes 0. Other depths
// come back unchanged (the same pixels).
cv::Mat stretchTo8Bit(const cv::Mat& image);

// Holds the shown image, the file it came from and a region of interest in it, reads and
// writes image files, and draws the region scaled to a rectangle. Owners write `image`
// and `roi` directly, under the toolkit's global lock.
class Xom_ImageWidget : public Fl_Widget {
public:
    Xom_ImageWidget(int x, int y, int w, int h);
    ~Xom_ImageWidget() override = default;

    // Reads the file through the safe reader (a GIF, by extension, through FLTK, anything else
    // through OpenCV with all its channels and depth) and stretches a 16-bit image to 8 bits.
    // False, and nothing changed, when nothing could be read; the reason is printed. The event
    // loop goes on while the file is read.
    bool loadImage(const std::string& path, bool resetRoi);
    // The same with a file read already.
    bool takeImage(const std::string& path, const ImageReadResult& read, bool resetRoi);
    // Draws `reduced` in place of the image, scaled as the picture of `fullSize` it stands for
    // would be, until that picture comes (takeImage) or dropStandIn: the first frame of a
    // picture still being read. Its region is the one the picture will have.
    void showStandIn(const cv::Mat& reduced, const cv::Size& fullSize, bool resetRoi);
    void dropStandIn();
    bool showsStandIn() const { return !standIn_.empty(); }
    // The region of interest, read under the toolkit's lock.
    cv::Rect region() const;
    // The size of the region drawn: the stand-in's while one is shown.
    cv::Size regionSize() const;
    // Writes `image`, the format chosen by the file name's extension.
    bool saveImage(const std::string& path, const std::vector<int>& params);
    // A copy of the image with its own pixels.
    cv::Mat getImage();
    // The region (the whole image when the region is not valid), sharing the pixels.
    cv::Mat getRoiImage();
    // A preview made from the image `base`: while the widget shows that image, the pixels given
    // by showPreview are drawn over it where they fall (scaled while the view differs from the
    // one they were made for), and every drawing on the screen tells `wanted` what it draws, so
    // that the preview can follow scrolling and zooming. The pixels of an earlier preview of
    // the same image stay until new ones come. While another image is shown, the preview
    // waits. On the user-interface thread only, as drawing.
    void startPreview(const cv::Mat& base, std::function<void(const DrawnView&)> wanted);
    // The preview's pixels for the part `view.visible` of the drawing `view`.
    void showPreview(const DrawnView& view, const cv::Mat& pixels);
    void dropPreview();
    // Hides the preview, or shows it again: for the original picture shown for a moment,
    // whose pixels may be those the preview was made from.
    void hidePreview(bool hidden);
    // Whether a preview of the image shown is on, with its pixels or still without.
    bool previewing() const;
    // Draws the region scaled to exactly the given rectangle.
    void drawImage(int x, int y, int w, int h);
    void draw() override;

    std::string path;
    cv::Mat image;
    cv::Rect roi;

private:
    struct Preview {
        cv::Mat base;
        std::function<void(const DrawnView&)> wanted;
        DrawnView view;
        cv::Mat pixels; // empty until the first come
        bool hidden = false;
    };

    cv::Rect shownRegion() const;
    // Where the preview's pixels fall in the drawing `view`, from its top left corner.
    cv::Rect2d previewPlace(const DrawnView& view) const;
    // Draws them there, the drawing's top left corner at `origin`.
    void drawPreview(const DrawnView& view, const cv::Point& origin) const;

    std::optional<Preview> preview_;
    cv::Mat standIn_;
    cv::Size standInFullSize_;
    cv::Rect standInRegion_; // in the coordinates of the picture it stands for
};

// An image widget that also draws a flat box, a frame rectangle and a text, and keeps
// size limits and a fixed position.
class Xom_Box : public Xom_ImageWidget {
public:
    Xom_Box(int x, int y, int w, int h);

    void draw() override;

    int textSize = 12;
    Fl_Font textFont = FL_HELVETICA;
    Fl_Color textColor = FL_FOREGROUND_COLOR;
    Fl_Align textAlign = FL_ALIGN_INSIDE | FL_ALIGN_TEXT_OVER_IMAGE | FL_ALIGN_CLIP | FL_ALIGN_WRAP;
    bool showText = true;
    std::string text;
    bool autoSize = false;
    int marginLeft = 0;
    int marginRight = 0;
    int marginTop = 0;
    int marginBottom = 0;
    int minWidth = 1;
    int minHeight = 1;
    int maxWidth;
    int maxHeight;
    int fixedX = 0;
    int fixedY = 0;
    bool useFixedX = false;
    bool useFixedY = false;
    bool showFrame = false;
    struct Rect {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
    } frameRect;
    Fl_Color frameColor = 0x00ff0000;
};

// A scroll group holding one image widget, which it sizes from the region of interest by
// the fit mode and the zoom, centres, and lets the user pan with the left mouse button.
class Xom_ImageScrollBox : public Fl_Scroll {
public:
    Xom_ImageScrollBox(int x, int y, int w, int h, const char* label = nullptr);

    int handle(int event) override;
    void resize(int x, int y, int w, int h) override;
    virtual void setSize(int w, int h);
    virtual void refresh();

    void fit(const cv::Size& regionSize);
    void zoom(double factor);

    // The cursor the last press, drag or release chose.
    Fl_Cursor dragCursor() const { return cursor_; }

    Xom_ImageWidget* imageWidget;
    double zoomInFactor = 1.125;
    double zoomOutFactor = 0.875;
    int fitMode = 0;
    double zoomFactor = 1.0;

private:
    cv::Size regionSize() const;
    void pan(int mouseX, int mouseY);
    void setCursor(Fl_Cursor cursor);

    int pressDx_ = 0;
    int pressDy_ = 0;
    Fl_Cursor cursor_ = FL_CURSOR_DEFAULT;
};

// The scroll box without scroll bars, zooming with the mouse wheel.
class Xom_ImageBox : public Xom_ImageScrollBox {
public:
    Xom_ImageBox(int x, int y, int w, int h, const char* label = nullptr);

    int handle(int event) override;
};

} // namespace Pmx
