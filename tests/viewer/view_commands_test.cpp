/*
 * Drives the viewer's View commands through its menu bar and callbacks on a real session, and
 * checks the fit mode, zoom, region lock and colours they leave. Menu items are picked by callback
 * and trimmed label, so toggles change their mark as a click would. Colour dialogs are answered by
 * a ColourAnswer, which stands in for the modal run while it lives. Tests that check stored
 * settings close the session first and then read its settings file.
 */
#include "support/fixtures.h"
#include "support/viewer_session.h"

#include "toolkit/color_chooser.h"
#include "toolkit/dialogs.h"
#include "toolkit/image_box.h"
#include "toolkit/inputs.h"
#include "toolkit/modal_seam.h"
#include "viewer/commands.h"

#include <FL/Fl.H>
#include <FL/Fl_Menu_Button.H>

#include <gtest/gtest.h>

#include <string>

using namespace Pmx;
using namespace PmxTest;

namespace {

// Strips spaces and tabs at both ends, so "  Fit\t" becomes "Fit". A null or all-blank label gives
// "": erasing up to npos clears the string, and npos + 1 wraps to 0.
std::string trimmed(const char* label)
{
    std::string text = label ? label : "";
    text.erase(0, text.find_first_not_of(" \t"));
    text.erase(text.find_last_not_of(" \t") + 1);
    return text;
}

// Picks the menu bar's item with this callback (and label, where several share it) as a
// click would: toggles and radio items change their mark first.
void pick(Xom_Image_Viewer& viewer, Fl_Callback* callback, const char* label = nullptr)
{
    // Walks the menu's flat item array up to its size, and the first item that matches wins. A
    // miss only records a failure, so the test goes on.
    for (const Fl_Menu_Item* item = viewer.menuBar->menu(); item && item < viewer.menuBar->menu() + viewer.menuBar->size();
         ++item)
        if (item->callback() == callback && (!label || trimmed(item->label()) == label)) {
            viewer.menuBar->picked(item);
            return;
        }
    ADD_FAILURE() << "no such menu item";
}

std::string statusText(const Xom_Image_Viewer& viewer)
{
    return viewer.statusBar->message->text;
}

cv::Size pictureSize(const Xom_Image_Viewer& viewer)
{
    return {viewer.picture()->w(), viewer.picture()->h()};
}

// Answers the next colour dialog with the colour (components 0..1) and "OK", or "Cancel".
class ColourAnswer {
public:
    ColourAnswer(double r, double g, double b, bool accept = true)
    {
        setModalStandIn([=](Fl_Window& window) {
            findChooser(window);
            if (chooser_)
                chooser_->rgb(r, g, b);
            auto& dialog = static_cast<Xom_Dialog&>(window);
            title_ = window.label();
            (accept ? dialog.okButton : dialog.cancelButton)->do_callback();
        });
    }
    ~ColourAnswer() { setModalStandIn({}); }

    const std::string& title() const { return title_; }
    double startRed() const { return startRed_; }

private:
    // Searches nested groups depth first. If several choosers exist, the last one found is kept;
    // with none, chooser_ stays null and no colour is set.
    void findChooser(Fl_Group& group)
    {
        for (int i = 0; i < group.children(); ++i) {
            if (auto* found = dynamic_cast<Xom_ColorChooser*>(group.child(i))) {
                chooser_ = found;
                startRed_ = found->red();
            } else if (Fl_Group* inner = group.child(i)->as_group()) {
                findChooser(*inner);
            }
        }
    }

    Xom_ColorChooser* chooser_ = nullptr;
    std::string title_;
    // Stays -1 when no chooser was found, so a check on startRed() fails in that case too.
    double startRed_ = -1;
};

class ViewCommands : public testing::Test {
protected:
    // Writes a gradient of the given size to photo.png and opens it. dir must be declared before
    // file, which takes its path from it, and session is destroyed before dir.
    Xom_Image_Viewer& open(int width, int height)
    {
        writeImageFile(file, makeGradient(width, height, CV_8UC3));
        return session.open(file);
    }

    TempDir dir;
    std::string file = dir.file("photo.png");
    ViewerSession session;
};

} // namespace

TEST_F(ViewCommands, DrawModesSetTheFitModeAndZoomBackToOne)
{
    Xom_Image_Viewer& viewer = open(320, 100);
    const struct {
        const char* label;
        int fitMode;
    } modes[] = {{"Stretch", 1}, {"Center", 2}, {"Fit", 0}};
    for (const auto& mode : modes) {
        SCOPED_TRACE(mode.label);
        // Zooming in first makes the reset of zoomFactor to 1 visible.
        cbZoomIn(nullptr, &viewer);
        pick(viewer, cbDrawMode, mode.label);
        EXPECT_EQ(viewer.imageBox->fitMode, mode.fitMode);
        EXPECT_EQ(viewer.imageBox->zoomFactor, 1.0);
    }
    EXPECT_EQ(pictureSize(viewer), cv::Size(viewer.imageBox->w(), viewer.imageBox->w() * 100 / 320));
    pick(viewer, cbDrawMode, "Center");
    EXPECT_EQ(pictureSize(viewer), cv::Size(320, 100));
}

TEST_F(ViewCommands, ZoomStaysBetweenOneAndThirteen)
{
    Xom_Image_Viewer& viewer = open(64, 48);
    cbZoomOut(nullptr, &viewer);
    EXPECT_EQ(viewer.imageBox->zoomFactor, 1.0);
    // Twenty-one steps stay below 13, and the twenty-second is clamped to exactly 13; one step out
    // then gives 13 * 0.875 = 11.375.
    for (int step = 1; step <= 21; ++step)
        cbZoomIn(nullptr, &viewer);
    EXPECT_LT(viewer.imageBox->zoomFactor, 13.0);
    cbZoomIn(nullptr, &viewer);
    EXPECT_EQ(viewer.imageBox->zoomFactor, 13.0) << "the 22nd step would pass 13";
    cbZoomOut(nullptr, &viewer);
    EXPECT_DOUBLE_EQ(viewer.imageBox->zoomFactor, 13.0 * 0.875);
    cbZoom100(nullptr, &viewer);
    EXPECT_EQ(viewer.imageBox->zoomFactor, 1.0);
    EXPECT_EQ(statusText(viewer), "Ready") << "zooming says nothing";
}

TEST(ViewCommandsWithoutImage, ZoomAndRegionCommandsDoNothing)
{
    ViewerSession session;
    Xom_Image_Viewer& viewer = session.open();
    cbZoomIn(nullptr, &viewer);
    cbResetRoi(nullptr, &viewer);
    cbResizeToPhoto(nullptr, &viewer);
    EXPECT_EQ(viewer.imageBox->zoomFactor, 1.0);
    EXPECT_EQ(statusText(viewer), "Ready");
    EXPECT_EQ(viewer.w(), 960);
    // This call passes no viewer at all, and it must return without touching anything.
    cbZoomIn(nullptr, nullptr);
}

TEST_F(ViewCommands, LockCurrentKeepsTheRegionAndResetShowsTheWholeImageKeepingTheLock)
{
    Xom_Image_Viewer& viewer = open(80, 60);
    // The region is set on the picture directly, and locking takes whatever region is current.
    viewer.picture()->roi = cv::Rect(10, 10, 30, 20);
    pick(viewer, cbLockRoi);
    EXPECT_FALSE(viewer.regionUnlocked);
    EXPECT_EQ(statusText(viewer), "Current ROI has been locked!");
    EXPECT_TRUE(viewer.menuBar->find_item(cbLockRoi)->value());

    const std::string other = dir.file("other.png");
    writeImageFile(other, makeGradient(90, 70, CV_8UC3));
    loadAndWait(viewer, other);
    // The kept rectangle is neither clipped nor rescaled for the new 90 x 70 picture.
    EXPECT_EQ(viewer.picture()->roi, cv::Rect(10, 10, 30, 20)) << "a locked region survives a load";

    // Zooming before the reset shows that the reset also brings the zoom back to 1, and the title
    // then gives the whole picture's size.
    viewer.imageBox->zoom(viewer.imageBox->zoomInFactor);
    pick(viewer, cbResetRoi);
    EXPECT_EQ(viewer.picture()->roi, cv::Rect(0, 0, 90, 70));
    EXPECT_EQ(viewer.imageBox->zoomFactor, 1.0);
    EXPECT_FALSE(viewer.regionUnlocked);
    EXPECT_EQ(statusText(viewer), "Reset ROI!");
    EXPECT_EQ(std::string(viewer.label()), "other.png [90 x 70px] - Pelmox Photo Viewer (1.5.2)");

    // Restoring the default text first proves that the second toggle, which unlocks, sets the same
    // message.
    viewer.statusBar->restoreDefaultText();
    pick(viewer, cbLockRoi);
    EXPECT_TRUE(viewer.regionUnlocked);
    EXPECT_EQ(statusText(viewer), "Current ROI has been locked!") << "said on unlocking too";
}

TEST_F(ViewCommands, LightDarkAndChosenBackgroundsAreStoredAtClose)
{
    Xom_Image_Viewer& viewer = open(40, 30);
    pick(viewer, cbBackgroundDark);
    EXPECT_EQ(viewer.imageBox->color(), 0x28282800u);
    EXPECT_EQ(viewer.picture()->color(), 0x28282800u);
    EXPECT_EQ(statusText(viewer), "Color applied!");
    pick(viewer, cbBackgroundLight);
    EXPECT_EQ(viewer.imageBox->color(), 0xeef3fa00u);
    {
        const ColourAnswer cancel(0.5, 0.5, 0.5, false);
        pick(viewer, cbBackgroundChoose);
        EXPECT_EQ(cancel.title(), "Background Color");
        EXPECT_FLOAT_EQ(cancel.startRed(), 238 / 255.0f);
        EXPECT_EQ(viewer.imageBox->color(), 0xeef3fa00u);
    }
    {
        const ColourAnswer black(0.0, 0.0, 0.0);
        pick(viewer, cbBackgroundChoose);
        EXPECT_EQ(viewer.imageBox->color(), FL_BLACK) << "the toolkit's black index";
        EXPECT_EQ(statusText(viewer), "Applied.");
    }
    // Settings are only written at close, where the chosen black is stored as zero components.
    session.close();
    const std::string settings = readFileBytes(session.settingsFile());
    for (const char* entry : {"BackGR:0\n", "BackGG:0\n", "BackGB:0\n"})
        EXPECT_NE(settings.find(entry), std::string::npos) << entry << settings;
}

TEST_F(ViewCommands, ThemeAndTextColoursWaitForTheNextStartAndAreStoredAtClose)
{
    Xom_Image_Viewer& viewer = open(40, 30);
    const Fl_Color menuColour = viewer.menuBar->color();
    {
        const ColourAnswer theme(0.25, 0.5, 1.0);
        pick(viewer, cbThemeColor);
        EXPECT_EQ(theme.title(), "Theme Color");
        EXPECT_FLOAT_EQ(theme.startRed(), 74 / 255.0f);
    }
    // Components are scaled by 255 and truncated: 0.25 gives 63, 0.5 gives 127 and 1.0 gives 255.
    EXPECT_EQ(viewer.themeColor, (std::array<std::uint8_t, 3>{63, 127, 255}));
    // The toolkit's background entry changes at once, but the menu bar already built keeps its
    // colour.
    EXPECT_EQ(Fl::get_color(FL_BACKGROUND_COLOR), fl_rgb_color(63, 127, 255));
    EXPECT_EQ(viewer.menuBar->color(), menuColour) << "built widgets keep their colour";
    EXPECT_EQ(statusText(viewer), "Theme color will be applied on the next execution.");
    {
        const ColourAnswer text(0.75, 0.5, 0.25);
        pick(viewer, cbTextColor);
        EXPECT_EQ(text.title(), "Text Color");
    }
    EXPECT_EQ(viewer.textColor, (std::array<std::uint8_t, 3>{191, 127, 63}));
    EXPECT_EQ(statusText(viewer), "Text color will be applied on the next execution.");
    {
        // A refused dialog leaves the text colour chosen before.
        const ColourAnswer refused(0.0, 0.0, 0.0, false);
        pick(viewer, cbTextColor);
    }
    EXPECT_EQ(viewer.textColor, (std::array<std::uint8_t, 3>{191, 127, 63}));

    session.close();
    const std::string settings = readFileBytes(session.settingsFile());
    for (const char* entry : {"ThemeR:63\n", "ThemeG:127\n", "ThemeB:255\n", "TextR:191\n", "TextG:127\n", "TextB:63\n"})
        EXPECT_NE(settings.find(entry), std::string::npos) << entry << settings;
    // Puts the shared toolkit background entry back to the colour whose red the theme chooser
    // opened with, since that entry outlives this test.
    Fl::set_color(FL_BACKGROUND_COLOR, 74, 84, 89);
}
