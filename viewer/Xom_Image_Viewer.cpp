#include "viewer/Xom_Image_Viewer.h"

#include "platform/update_checker.h"
#include "platform/window_look.h"
#include "platform/window_opacity.h"
#include "processing/image_utils.h"
#include "toolkit/chooser_start.h"
#include "toolkit/image_file.h"
#include "toolkit/image_box.h"
#include "toolkit/screen_fit.h"
#include "toolkit/toolkit_lock.h"
#include "toolkit/util.h"
#include "viewer/folder_listing.h"
#include "viewer/pixel_readout.h"
#include "viewer/questions.h"
#include "viewer/settings_store.h"
#include "viewer/view_helpers.h"

#include <FL/Fl.H>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <utility>

namespace fs = std::filesystem;

namespace Pmx {

namespace {

constexpr std::array<std::uint8_t, 3> defaultTheme{74, 84, 89};
constexpr std::array<std::uint8_t, 3> defaultText{255, 255, 255};
constexpr Fl_Color promptColour = 0x82828200;
constexpr int promptSize = 36;
constexpr float minimumTransparency = 0.1f;
constexpr int minimumSide = 100;
constexpr int marginAbove = 1;
constexpr int marginBelow = 1;
constexpr float maximumTransparency = 1.0f;
constexpr char appcastUrl[] = "https://www.pelmox.com/updates/pelmox-photo-viewer/appcast.xml";

// The packed colour of three bytes; all zero is the toolkit's black index.
Fl_Color packed(const std::array<std::uint8_t, 3>& rgb)
{
    return fl_rgb_color(rgb[0], rgb[1], rgb[2]);
}

// Three stored ints, each absent one keeping its default; only their low 8 bits count.
std::array<std::uint8_t, 3> readColour(const char* const (&keys)[3], const std::array<std::uint8_t, 3>& defaults)
{
    std::array<std::uint8_t, 3> colour{};
    for (size_t i = 0; i < 3; ++i)
        colour[i] = static_cast<std::uint8_t>(settingsStore.readInt(keys[i], defaults[i]) & 0xff);
    return colour;
}

void writeColour(const char* const (&keys)[3], const std::array<std::uint8_t, 3>& colour)
{
    for (size_t i = 0; i < 3; ++i)
        settingsStore.preferences().set(keys[i], static_cast<int>(colour[i]));
}

constexpr const char* themeKeys[3] = {"ThemeR", "ThemeG", "ThemeB"};
constexpr const char* textKeys[3] = {"TextR", "TextG", "TextB"};
constexpr const char* backgroundKeys[3] = {"BackGR", "BackGG", "BackGB"};

} // namespace

bool opensAtStartup(const std::string& path)
{
    const std::string extension = toLowerCase(getFileExtension(path));
    return !extension.empty() && extension != "gif";
}

int steppedIndex(int current, int count, int step)
{
    if (count <= 0)
        return current;
    if (current < 0 || current >= count)
        return step > 0 ? 0 : count - 1;
    return ((current + step) % count + count) % count;
}

unsigned char opacityAlpha(float opacity)
{
    return static_cast<unsigned char>(std::clamp(opacity, 0.0f, 1.0f) * 255.0f);
}

DrawnSize Xom_Image_Viewer::drawnSizeAtStart(int w, int h, const cv::Size& workArea)
{
    // As loadWindowSettings sizes the window; the menu bar and the status row take their rows.
    const int width = std::clamp(settingsStore.readInt("Width", w), minimumSide, std::max(minimumSide, workArea.width));
    const int height =
        std::clamp(settingsStore.readInt("Height", h), minimumSide, std::max(minimumSide, workArea.height));
    const cv::Size box(width, height - menuBarHeight - statusRowHeight - marginAbove - marginBelow);
    const int fitMode = settingsStore.readInt("DrawType", 0);
    return [box, fitMode](const cv::Size& full) { return fittedSize(full, box, fitMode); };
}

Xom_Image_Viewer::Xom_Image_Viewer(int, int, int w, int h)
    : Xom_MainWindow(w, h)
    , appTitle(applicationTitle)
    , themeColor(defaultTheme)
    , textColor(defaultText)
{
    imageBox = new Xom_ImageBox(0, 0, w, h, appTitle.c_str());
    Xom_Box* const shown = picture();
    shown->text = "Open Photo...";
    shown->textSize = promptSize;
    shown->textColor = promptColour;
    setCentral(imageBox);
    loadColorSettings();
    createMenuBar();
    createStatusRow();
    createVoidsPanel();
    createAdjustmentsPanel();
    marginLeft = 0;
    marginRight = 0;
    marginTop = marginAbove;
    marginBottom = marginBelow;
    // The smallest window shows the status row whole and a picture of the smallest side,
    // beside the adjustments panel, which scrolls.
    minWidth = std::max(statusRowWidth(), rightBar->fixedWidth + minimumSide);
    minHeight = marginAbove + marginBelow + menuBarHeight + statusRowHeight + minimumSide;
    size_range(minWidth, minHeight, maxWidth, maxHeight, 0, 0, 0);
    acceptDrop = true;
    // The choosers open in the shown picture's folder.
    setFolderInView([this] { return fs::path(picture()->path).parent_path().string(); });
    loadWindowSettings();
    win_sparkle_set_appcast_url(appcastUrl);
    win_sparkle_set_app_details(L"PELMOX", L"Pelmox Photo Viewer", L"1.5.2");
    win_sparkle_init();
}

Xom_Image_Viewer::Xom_Image_Viewer(int x, int y, int w, int h, const std::string& path)
    : Xom_Image_Viewer(x, y, w, h)
{
    if (!opensAtStartup(path))
        return;
    // The folder is stepped through also when the file cannot be read.
    listFolderImages(path);
    loadImage(path, [this](bool shown) {
        if (!shown)
            settleFolderPlace();
    });
}

Xom_Image_Viewer::~Xom_Image_Viewer()
{
    setFolderInView({});
    closeNow();
    // Again: a command still running when the window closed may have changed what is stored.
    saveSettings();
}

void Xom_Image_Viewer::show()
{
    Xom_MainWindow::show();
    Platform::setWindowOpacity(*this, shownOpacity_);
    if (onTop_)
        setTopMostProc(*this);
}

void Xom_Image_Viewer::close()
{
    // The close box and Exit come here.
    if (closed())
        return;
    if (road.closing())
        closeQuestion_.ask();
    else
        road.closeAfterWrites([this] { closeNow(); });
}

void Xom_Image_Viewer::closeNow()
{
    // The first of the ways to close does the work: the destructor comes here too.
    if (closed())
        return;
    road.cancel();
    stopReadingAhead();
    saveSettings();
    Xom_MainWindow::close();
    win_sparkle_cleanup();
}

void Xom_Image_Viewer::askToCloseUnwritten()
{
    if (closed() || !road.closing())
        return;
    // The writes may end while the question is open: they run from this loop, after it.
    if (askYesNo(htmlEscaped(road.writingFor()) + " is still being saved. Close without saving it?"))
        closeNow();
}

void Xom_Image_Viewer::onDraw()
{
    if (afterFirstFrame && !road.awaitsPicture())
        firstFrameDrawn_.ask();
}

void Xom_Image_Viewer::applyOpacity(float opacity)
{
    shownOpacity_ = opacityAlpha(opacity);
    Platform::setWindowOpacity(*this, shownOpacity_);
}

void Xom_Image_Viewer::keepOnTop(bool above)
{
    onTop_ = above;
    if (above)
        setTopMostProc(*this);
    else
        clearTopMostProc(*this);
}

void Xom_Image_Viewer::setMenuMark(Fl_Callback* callback, bool on)
{
    const int index = menuBar->find_index(callback);
    if (index < 0)
        return;
    const int flags = menuBar->mode(index);
    menuBar->mode(index, on ? flags | FL_MENU_VALUE : flags & ~FL_MENU_VALUE);
}

Xom_Box* Xom_Image_Viewer::picture() const
{
    return static_cast<Xom_Box*>(imageBox->imageWidget);
}

// ---- Settings store ------------------------------------------------------------------

void Xom_Image_Viewer::setThemeColor(std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    themeColor = {r, g, b};
    Fl::set_color(FL_BACKGROUND_COLOR, r, g, b);
    Fl::set_color(FL_DARK3, r, g, b);
    // Eight-bit arithmetic: a component below 10 wraps round to the top of the range.
    Fl::set_color(FL_LIGHT3, static_cast<uchar>(r - 10), static_cast<uchar>(g - 10), static_cast<uchar>(b - 10));
}

void Xom_Image_Viewer::loadColorSettings()
{
    const std::array<std::uint8_t, 3> theme = readColour(themeKeys, themeColor);
    setThemeColor(theme[0], theme[1], theme[2]);
    textColor = readColour(textKeys, textColor);
    // As every text of the program takes it: all zero is the toolkit's black index.
    uchar r, g, b;
    Fl::get_color(packed(textColor), r, g, b);
    Fl::set_color(Platform::themeTextColour, r, g, b);
    const std::array<std::uint8_t, 3> background = readColour(backgroundKeys, colourBytes(imageBox->color()));
    imageBox->color(packed(background));
    picture()->color(packed(background));
}

void Xom_Image_Viewer::loadWindowSettings()
{
    // Neither smaller than the window may be made by hand (a damaged store) nor beyond the
    // screen (a window stored larger than it).
    const cv::Rect stored(settingsStore.readInt("PosX", x()), settingsStore.readInt("PosY", y()),
                          settingsStore.readInt("Width", w()), settingsStore.readInt("Height", h()));
    placeOnScreen(*this, stored, {minWidth, minHeight});
    if (settingsStore.has("Transparency")) {
        const float stored = settingsStore.readFloat("Transparency", transparency);
        transparency = std::isfinite(stored) ? std::clamp(stored, minimumTransparency, maximumTransparency) : 1.0f;
        shownOpacity_ = opacityAlpha(transparency);
        showWindow(false);
    }
    imageBox->fitMode = settingsStore.readInt("DrawType", 0);
}

void Xom_Image_Viewer::saveSettings()
{
    Fl_Preferences& store = settingsStore.preferences();
    store.set("PosX", x());
    store.set("PosY", y());
    store.set("Width", w());
    store.set("Height", h());
    writeColour(themeKeys, themeColor);
    writeColour(textKeys, textColor);
    writeColour(backgroundKeys, colourBytes(imageBox->color()));
    store.set("Transparency", transparency);
    store.set("DrawType", imageBox->fitMode);
    if (!picture()->path.empty())
        store.set("Recent_File", picture()->path.c_str());
}

std::string Xom_Image_Viewer::recentFileMenuLabel()
{
    recentPath = settingsStore.readText("Recent_File", "", 512);
    std::string name = getFileName(recentPath);
    if (name.empty())
        name = "unknown.png";
    // The menu reads '\' as an escape and '&' as the mark of a shortcut letter.
    std::string escaped;
    for (const char c : name) {
        if (c == '&' || c == '\\')
            escaped += c;
        escaped += c;
    }
    return " File /\t Recent Files\t\t\t/    " + escaped + "\t\t\t";
}

// ---- The image road ------------------------------------------------------------------

cv::Size Xom_Image_Viewer::regionSize() const
{
    return picture()->regionSize();
}

void Xom_Image_Viewer::loadImage(const std::string& path, ImageRoad::Ending ending, ImageRoad::Waiting waiting)
{
    if (!path.empty())
        road.request(path, std::move(ending), waiting);
    else if (ending)
        ending(false);
}

void Xom_Image_Viewer::openFile(const std::string& path, ImageRoad::Ending ending)
{
    listFolderImages(path);
    loadImage(path, [this, ending](bool shown) {
        // Not the list before this open: that may belong to a request it cut in on.
        if (!shown) {
            folderFiles = settledFiles_;
            currentIndex = settledIndex_;
        }
        if (ending)
            ending(shown);
    });
}

void Xom_Image_Viewer::showPictureWithoutFile(const cv::Mat& image)
{
    road.requestShown([this, &image] {
        timer.stop();
        previews.drop();
        Xom_Box* const shown = picture();
        {
            const ToolkitLock lock;
            shown->image = image;
            shown->path.clear();
        }
        originalImage = image;
        workingImage = image;
        storedData.forget();
        shown->text.clear();
        fitWholeImage(true);
        updateTitle();
        refresh();
        folderFiles.clear();
        settleFolderPlace();
    });
}

void Xom_Image_Viewer::adoptLoadedImage(const cv::Mat& stored)
{
    previews.drop();
    Xom_Box* const shown = picture();
    cv::Mat image;
    {
        const ToolkitLock lock;
        image = shown->image;
    }
    originalImage = image;
    workingImage = image;
    storedData.read(stored, image);
    std::cout << "channels: " << image.channels() << "\n"
              << "type: " << image.type() << "\n"
              << "depth: " << image.depth() << "\n";
    shown->text.clear();
    imageBox->zoomFactor = 1.0;
    imageBox->fit(regionSize());
    imageBox->refresh();
    updateTitle();
    settleFolderPlace();
}

void Xom_Image_Viewer::updateTitle()
{
    // The picture's own region, also while a reduced first frame of the next one is drawn: the
    // title names the picture whose size it shows.
    const cv::Size region = picture()->region().size();
    windowTitle = getFileName(picture()->path) + " [" + std::to_string(region.width) + " x " +
                  std::to_string(region.height) + "px] - " + appTitle;
    label(windowTitle.c_str());
}

void Xom_Image_Viewer::listFolderImages(const std::string& path)
{
    if (path.empty())
        return;
    folderFiles = folderListing(getParentPath(path));
    auto found = std::find(folderFiles.begin(), folderFiles.end(), path);
    if (found == folderFiles.end()) {
        // The same file spelt otherwise ("a//b.png").
        const fs::path normal = fs::path(path).lexically_normal();
        found = std::find_if(folderFiles.begin(), folderFiles.end(),
                             [&normal](const std::string& entry) { return fs::path(entry).lexically_normal() == normal; });
    }
    if (found == folderFiles.end()) {
        // A file the list leaves out (its extension is not one the folder is listed by, but
        // its content reads) takes its place in the list's name order, to step on from.
        std::error_code error;
        if (!fs::is_regular_file(path, error))
            return;
        found = folderFiles.insert(std::lower_bound(folderFiles.begin(), folderFiles.end(), path), path);
    }
    currentIndex = static_cast<int>(found - folderFiles.begin());
}

void Xom_Image_Viewer::addWrittenFile(const std::string& path)
{
    // While a step or an open is read, the list stepped through can be another folder's than
    // the one settled, which a failure goes back to.
    addToFolderList(folderFiles, currentIndex, path);
    addToFolderList(settledFiles_, settledIndex_, path);
}

void Xom_Image_Viewer::settleFolderPlace()
{
    settledFiles_ = folderFiles;
    settledIndex_ = currentIndex;
}

void Xom_Image_Viewer::readAheadOnward()
{
    const int count = static_cast<int>(folderFiles.size());
    if (count > 1 && currentIndex >= 0 && currentIndex < count)
        readAhead(folderFiles[static_cast<size_t>(steppedIndex(currentIndex, count, lastStep_))]);
}

void Xom_Image_Viewer::syncWorkingImage()
{
    // A preview is of the working image before.
    previews.drop();
    {
        const ToolkitLock lock;
        workingImage = picture()->image;
    }
    storedData.settle(workingImage);
}

void Xom_Image_Viewer::stepThroughFolder(int step, ImageRoad::Ending ending)
{
    // A picture that comes is fitted at zoom 1 as it is shown; without one, the picture before
    // is fitted so.
    const auto fitAtZoomOne = [this] {
        imageBox->zoomFactor = 1.0;
        imageBox->fit(regionSize());
        refresh();
    };
    if (folderFiles.empty()) {
        fitAtZoomOne();
        return;
    }
    stepTo(step, [fitAtZoomOne, ending](bool shown) {
        if (!shown)
            fitAtZoomOne();
        if (ending)
            ending(shown);
    });
}

void Xom_Image_Viewer::stepTo(int step, ImageRoad::Ending ending)
{
    lastStep_ = step;
    currentIndex = steppedIndex(currentIndex, static_cast<int>(folderFiles.size()), step);
    loadImage(folderFiles[static_cast<size_t>(currentIndex)], [this, ending](bool shown) {
        if (!shown)
            settleAfterFailedStep();
        if (ending)
            ending(shown);
    });
}

void Xom_Image_Viewer::settleAfterFailedStep()
{
    // In the shown picture's folder, the place stays on the file that failed, so the next step
    // goes past it. A step in the folder of an open it cut in on (whose file was not shown)
    // leaves that folder: stepping goes on from the picture shown, in its own.
    if (folderFiles == settledFiles_) {
        settleFolderPlace();
        return;
    }
    folderFiles = settledFiles_;
    currentIndex = settledIndex_;
}

void Xom_Image_Viewer::onTimer()
{
    // A tick may come inside any loop: the step is the outer loop's to take.
    slideShowStep_.ask();
}

void Xom_Image_Viewer::stepOnInSlideShow()
{
    // Not while the picture before is still being read or has commands waiting for it, nor
    // while a region is being selected on it: the next tick steps on.
    if (folderFiles.empty() || !road.idle() || selecting)
        return;
    stepTo(1, {});
}

// ---- The edit protocol ---------------------------------------------------------------

void Xom_Image_Viewer::showResult(const cv::Mat& result)
{
    if (result.empty())
        return;
    const ToolkitLock lock;
    picture()->image = result;
}

void Xom_Image_Viewer::showAdjusted(const cv::Mat& adjusted)
{
    const ToolkitLock lock;
    if (!previewBackup.empty() && picture()->image.data == previewShown_.data)
        previewBackup = adjusted;
    else
        picture()->image = adjusted;
}

void Xom_Image_Viewer::fitWholeImage(bool resetZoom)
{
    {
        const ToolkitLock lock;
        Xom_Box* const shown = picture();
        shown->roi = cv::Rect(0, 0, shown->image.cols, shown->image.rows);
    }
    if (resetZoom)
        imageBox->zoomFactor = 1.0;
    imageBox->fit(regionSize());
}

void Xom_Image_Viewer::reportEdit(const std::string& message, int seconds)
{
    statusBar->showMessage(message, seconds);
    refresh();
}

void Xom_Image_Viewer::applyEdit(const cv::Mat& result, EditShape shape, const std::string& message, int seconds)
{
    showResult(result);
    if (shape != EditShape::Same)
        fitWholeImage(shape == EditShape::Resized);
    syncWorkingImage();
    if (shape != EditShape::Same)
        updateTitle();
    reportEdit(message, seconds);
}

} // namespace Pmx
