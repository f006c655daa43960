#include "viewer/startup.h"

#include "platform/window_look.h"

#include <FL/Enumerations.H>
#include <FL/Fl.H>
#include <FL/Fl_File_Icon.H>
#include <FL/Fl_Image.H>
#include <FL/Fl_Shared_Image.H>
#include <FL/Fl_Tooltip.H>
#include <FL/fl_ask.H>

#include <filesystem>

namespace Pmx {

namespace {

struct ColourEntry {
    Fl_Color index;
    unsigned char r, g, b;
};

// Dark slate theme; the theme colour stored by the viewer later replaces the background.
constexpr ColourEntry colourMap[] = {
    {FL_BACKGROUND_COLOR, 74, 84, 89},
    {FL_BACKGROUND2_COLOR, 255, 255, 255},
    {FL_SELECTION_COLOR, 253, 244, 191},
    {FL_DARK3, 74, 84, 89},
    {FL_DARK2, 54, 64, 69},
    {FL_LIGHT3, 69, 79, 84},
    {FL_LIGHT2, 74, 84, 89},
    {FL_LIGHT1, 79, 89, 94},
    {FL_BLACK, 44, 54, 59},
    // The theme's text colour, for the small windows of the platform layer.
    {Platform::themeTextColour, 255, 255, 255},
};

void applyTooltipLook()
{
    Fl_Tooltip::delay(0.5f);
    FL_NORMAL_SIZE = 13;
    Fl_Tooltip::size(11);
    Fl_Tooltip::color(0xf0f0f000);
    Fl_Tooltip::textcolor(0x57575700);
}

void applyColoursAndBoxes()
{
    for (const auto& entry : colourMap)
        Fl::set_color(entry.index, entry.r, entry.g, entry.b);
    // Raised widgets look flat; sunken and round ones are plain bordered rectangles.
    Fl::set_boxtype(FL_UP_BOX, FL_FLAT_BOX);
    Fl::set_boxtype(FL_DOWN_BOX, FL_BORDER_BOX);
    Fl::set_boxtype(FL_ROUND_DOWN_BOX, FL_BORDER_BOX);
    Fl::set_boxtype(FL_ROUND_UP_BOX, FL_BORDER_BOX);
}

} // namespace

int globalShortcutFilter(int event)
{
    if (event == FL_SHORTCUT && Fl::event_key(FL_Escape))
        return 1;
    if ((Fl::event_state() & FL_CTRL) && (Fl::event_key('+') || Fl::event_key('-')))
        return 1;
    return 0;
}

void applyGlobalLook()
{
    Fl::visual(FL_RGB);
    Fl::option(Fl::OPTION_VISIBLE_FOCUS, false);
    // fontconfig substitutes the nearest installed face.
    Fl::set_font(FL_HELVETICA, "Segoe UI");
    Fl::add_handler(globalShortcutFilter);
    Fl_File_Icon::load_system_icons();
    applyTooltipLook();
    fl_register_images();
    Fl_Image::RGB_scaling(FL_RGB_SCALING_BILINEAR);
    applyColoursAndBoxes();
    fl_message_hotspot(0);
}

std::string startupPath(int argc, const char* const* argv)
{
    if (argc != 2 || !argv[1] || !*argv[1])
        return {};
    std::error_code error;
    const auto absolute = std::filesystem::absolute(argv[1], error);
    return error ? std::string(argv[1]) : absolute.string();
}

WindowSize initialWindowSize(int workWidth, int workHeight)
{
    return {workWidth / 2, workHeight / 2};
}

} // namespace Pmx
