#pragma once

#include <opencv2/core.hpp>

#include <string>

class Fl_Widget;

namespace Pmx {

class Xom_Box;

// Whether (x, y) of the window lies on the widget.
bool covers(const Fl_Widget& widget, int x, int y);

// Truncated toward zero, kept inside int even for a picture squeezed to a pixel.
int truncated(double value);

// " x, ypx | wxhpx", as the read-out shows a position and a size.
std::string positionText(int x, int y, int w, int h);

// The status row's read-out of the pixel under the mouse. The mouse writes it while it moves
// over the picture; and whenever the picture drawn changes under a still mouse (a step to
// another file, an edit, a zoom), it is taken again at the mouse's last place before the
// window is drawn, or emptied when that place shows no pixel, so it never describes a
// picture that has gone.
class PixelReadout {
public:
    // `view` is the part of the window the picture is seen through.
    PixelReadout(Xom_Box& box, Xom_Box& picture, const Fl_Widget& view);
    ~PixelReadout();
    PixelReadout(const PixelReadout&) = delete;
    PixelReadout& operator=(const PixelReadout&) = delete;

    // The mouse is at (x, y) of the window: over the picture the read-out shows that pixel;
    // elsewhere it stays as it was.
    void pointAt(int x, int y);

private:
    // What decides which pixel lies under a point.
    struct Drawn {
        const void* pixels = nullptr;
        cv::Size size;
        cv::Rect region;
        cv::Rect place;
        bool standIn = false;
        bool operator==(const Drawn& other) const;
    };

    // Before every drawing: the read-out again when the picture has changed.
    static void follow(void* readout);
    Drawn drawn() const;
    // The read-out for (x, y), or false when no pixel of the picture is seen there.
    bool readAt(int x, int y, std::string& text) const;
    void show(const std::string& text);

    Xom_Box& box_;
    Xom_Box& picture_;
    const Fl_Widget& view_;
    Drawn readFrom_;
    cv::Point mouse_;
};

} // namespace Pmx
