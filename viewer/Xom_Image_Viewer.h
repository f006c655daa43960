#pragma once

#include "processing/vbqImageProcessing.h"
#include "toolkit/main_window.h"
#include "toolkit/outer_loop.h"
#include "viewer/image_road.h"
#include "viewer/preview_worker.h"
#include "viewer/stored_data.h"

#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Pmx {

// The height of the status row, with its tool buttons.
constexpr int statusRowHeight = 45;

class Xom_Box;
class Xom_Button;
class Xom_HLayoutLR;
class Xom_ImageBox;
class Xom_InputSlider;
class PixelReadout;

// The viewer's one window: the image box in the middle, the menu bar, the status row with
// its tool buttons, the two side panels, and all state of the running viewer. Every command
// callback gets it as user data; the commands live in commands_*.cpp, grouped by menu.
//
// The shown image (the picture's `image`), `workingImage`, `originalImage` and
// `previewBackup` are never changed in place: an edit computes a new matrix and assigns it.
// So these matrices may share their pixels, and a "copy" of one of them costs nothing until
// somebody would write into it, which nobody does.
class Xom_Image_Viewer : public Xom_MainWindow {
public:
    // How an edit changed the shape of the shown image.
    enum class EditShape {
        Same,     // pixels or channels only: region, zoom and title stay
        Resized,  // new size: the region becomes the whole image, zoom 1, new title
        Cropped,  // as Resized, but the zoom stays
    };

    // How large a picture will be drawn in a viewer of w x h opened now on a work area of the
    // given size, as the stored settings will size and fit it: known before the window is
    // built, for a reduced first frame of the start-up file decoded meanwhile.
    static DrawnSize drawnSizeAtStart(int w, int h, const cv::Size& workArea);

    // The position is not used: the window base starts at (0, 0).
    Xom_Image_Viewer(int x, int y, int w, int h);
    // The same, then opens the start-up file by its rules.
    Xom_Image_Viewer(int x, int y, int w, int h, const std::string& path);
    ~Xom_Image_Viewer() override;

    // Shows the window and gives the new X window the opacity and stacking the viewer keeps.
    void show() override;
    // Closes the window once the commands that write a file or change the desktop are done;
    // meanwhile the status row says so. Asked again meanwhile, it asks whether to close without
    // them.
    void close() override;
    // Closes the window now: the commands still waiting are dropped, the settings stored.
    void closeNow();
    void onDraw() override;
    void onTimer() override;
    int onLeftMouseDown(int x, int y) override;
    int onRightMouseDown(int x, int y) override;
    int onMiddleMouseDown(int x, int y) override;
    int onLeftMouseUp() override;
    int onMiddleMouseUp() override;
    int onMouseWheelUp() override;
    int onMouseWheelDown() override;
    int onLeftMouseDrag(int x, int y) override;
    int onMouseMove(int x, int y) override;
    int onPaste(const std::string& text) override;
    int dispatchEvent(int event) override;

    // Ends a selection in progress without selecting anything: the rubber band goes. Also for
    // a picture that goes while it is being selected on.
    void endSelection();
    // Ends the middle button's showing of the original: the picture it covered comes back,
    // unless another was loaded meanwhile. False when the original was not on show. Commands
    // work on the edited picture, never on the original shown for a moment.
    bool endOriginalPreview();
    // The rubber band of a selection in image pixels; (-1, -1, -1, -1) while it is not a
    // valid region of the shown one.
    cv::Rect selectionRect() const;

    // Settings store.
    void saveSettings();
    void loadWindowSettings();
    void loadColorSettings();
    void setThemeColor(std::uint8_t r, std::uint8_t g, std::uint8_t b);
    std::string recentFileMenuLabel();

    // Builders, called once by the constructor in this order.
    void createMenuBar();
    void createStatusRow();
    // The narrowest window that shows the status row whole, with room for a short message.
    int statusRowWidth() const;
    void createVoidsPanel();
    void createAdjustmentsPanel();

    // The image road. Asks `road` for the file; `ending` is told whether it was shown, unless
    // another file is asked for first. An empty path is told false at once and changes nothing.
    void loadImage(const std::string& path, ImageRoad::Ending ending = {},
                   ImageRoad::Waiting waiting = ImageRoad::Waiting::Dropped);
    // Loads the file as a newly opened one: from the moment it is asked for, the folder is
    // stepped through from it; a file that cannot be read puts back the folder list and place
    // of the picture shown.
    void openFile(const std::string& path, ImageRoad::Ending ending);
    // A picture that comes from no file (a pasted image that could not be stored) replaces the
    // shown one as a request of its own; there is no folder to step through from it.
    void showPictureWithoutFile(const cv::Mat& image);
    // The steps after a file's picture has come into the picture widget: it becomes the
    // original and the working image (a preview of the one before goes), with `stored` (the
    // data as the file holds it) behind it, its description goes to standard output, and it is
    // fitted at zoom 1 and titled.
    void adoptLoadedImage(const cv::Mat& stored);
    void updateTitle();
    void listFolderImages(const std::string& path);
    // A file the program has written (Save As, Make a Copy): when it is in the folder stepped
    // through, and the folder's listing takes it, it joins the list in the listing's order, and
    // stepping goes on from the same place.
    void addWrittenFile(const std::string& path);
    // The picture shown becomes the working image; a preview of the one before goes.
    void syncWorkingImage();
    // Shows the file `step` places after the current one in the folder list (wrapping round)
    // and fits it at zoom 1 once it is read; with an empty list it only fits the current
    // picture again. `ending` is told as by loadImage.
    void stepThroughFolder(int step, ImageRoad::Ending ending = {});
    // Starts reading the file the folder is stepped through to next, so stepping there finds
    // it ready.
    void readAheadOnward();
    // Where the folder is stepped through from once the last request has ended: the shown
    // picture's place in its folder, or where a step that could not be read left it. A file
    // that fails to open goes back there.
    void settleFolderPlace();

    // The closing steps every edit follows: shows the result (an empty result leaves the
    // picture as it was), fits and titles it as its shape asks, makes it the working image,
    // posts the message and redraws.
    void applyEdit(const cv::Mat& result, EditShape shape, const std::string& message, int seconds);
    // Parts of applyEdit for the commands that order them differently.
    void showResult(const cv::Mat& result);
    // Puts an adjusted picture, or the working image again, in the picture's place; while the
    // middle button shows the original, it is what the release brings back.
    void showAdjusted(const cv::Mat& picture);
    void fitWholeImage(bool resetZoom);
    void reportEdit(const std::string& message, int seconds);
    // Turns the shown image by a quarter or half turn and writes it over the file it came
    // from (not a "dcm" file). False when nothing was written: a "dcm" file, a failed write or
    // a picture that came from no file.
    bool rotateBy(double angle);

    // Window opacity, 0..255, set on the X window now and after every later show.
    void applyOpacity(float opacity);
    // Keeps the window above all others, or lets it go back among them, now and after every
    // later show.
    void keepOnTop(bool above);
    // Sets or clears the check mark of the menu bar's item that calls `callback`; nothing
    // happens when no item calls it.
    void setMenuMark(Fl_Callback* callback, bool on);

    Xom_Box* picture() const;
    bool hasImage() const { return !workingImage.empty(); }

    Xom_HLayoutLR* statusRow = nullptr;
    std::vector<Xom_InputSlider*> adjustmentSliders;
    Xom_Button* prevButton = nullptr;
    Xom_Button* playButton = nullptr;
    Xom_Button* nextButton = nullptr;
    Xom_Button* rotateCwButton = nullptr;
    Xom_Button* rotateCcwButton = nullptr;
    Xom_Box* infoBox = nullptr;
    std::vector<std::string> folderFiles;
    int currentIndex = 0;
    double slideshowDelay = 0.5;
    std::string recentPath;
    std::string appTitle;
    std::string windowTitle;
    std::array<std::uint8_t, 3> themeColor{};
    std::array<std::uint8_t, 3> textColor{};
    bool popupMenuEnabled = true;
    float transparency = 1.0f;
    bool cleanView = false;
    bool alwaysOnTop = false;
    bool fullscreenMode = false;
    Xom_ImageBox* imageBox = nullptr;
    int dragX = 0, dragY = 0, dragW = 0, dragH = 0;
    int mouseX = 0, mouseY = 0;
    int pressX = 0, pressY = 0;
    bool selecting = false;
    bool regionUnlocked = true;
    cv::Mat workingImage;
    cv::Mat originalImage;
    cv::Mat previewBackup;
    // The data of the shown picture's file, where the picture shows less of it.
    StoredData storedData;
    vbqImageProcessing processing;
    std::array<Fl_Widget*, 9> voidsSliders{};
    cv::SimpleBlobDetector::Params blobParams;
    ImageRoad road{*this};
    // The adjustments' previews, and their full-size results for Apply and Update.
    PreviewWorker previews{*this};
    // Runs once, from the outer loop, after the window has been drawn with no picture still
    // being read: what the first frame did not need can load then.
    std::function<void()> afterFirstFrame;

private:
    cv::Size regionSize() const;
    // Moves `step` places through the folder list and loads the file there; a file that cannot
    // be read leaves the place on it, so the next step goes past it.
    void stepTo(int step, ImageRoad::Ending ending);
    void settleAfterFailedStep();
    // The slide show's step, which each tick asks the outer loop for.
    void stepOnInSlideShow();

    // Asks whether to close without the writes still waiting: a question is asked from the
    // outer loop only.
    void askToCloseUnwritten();

    AtOuterLoop slideShowStep_{[this] { stepOnInSlideShow(); }};
    AtOuterLoop closeQuestion_{[this] { askToCloseUnwritten(); }};
    AtOuterLoop firstFrameDrawn_{[this] {
        if (afterFirstFrame)
            std::exchange(afterFirstFrame, nullptr)();
    }};

    // The way the folder was last stepped through.
    int lastStep_ = 1;
    // The folder list and position settled by the last request that ended.
    std::vector<std::string> settledFiles_;
    int settledIndex_ = 0;

    // The status row's read-out box follows the mouse and the picture under it.
    std::unique_ptr<PixelReadout> readout_;

    // The opacity and stacking the X window should carry, re-applied after every show.
    unsigned char shownOpacity_ = 255;
    bool onTop_ = false;
    // The original as the middle button put it on show; the release puts the backup back
    // only while this is still what the picture shows.
    cv::Mat previewShown_;
};

// Whether a start-up file is opened: not without an extension, nor a GIF (in any case).
bool opensAtStartup(const std::string& path);

// The place `step` files after `current` in a list of `count`, wrapping round. A position
// outside the list (the list changed under it) counts as before the first file going
// forward and after the last going back. An empty list keeps `current`.
int steppedIndex(int current, int count, int step);

// The colour read-out of pixel (x, y): "RGB (r, g, b)  #rrggbb"; "" outside the image or for
// a channel count other than 1, 3 or 4. Floating-point values count 0..1, as they are shown.
std::string pixelInfoText(const cv::Mat& m, int x, int y);
// "#" and six lower-case hexadecimal digits.
std::string colorToHex(int r, int g, int b);

// The context menu over the picture, its marks in line with the viewer's state and every
// item calling back to it. One menu serves the process.
Fl_Menu_Item* contextMenuFor(Xom_Image_Viewer& viewer);

// The settings store's alpha of a layered window for an opacity 0..1: truncated, 0.5 gives 127.
unsigned char opacityAlpha(float opacity);

} // namespace Pmx
