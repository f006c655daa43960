/*
 * Small helpers for menu callbacks and colours: the picked menu item, a trimmed label, an Fl_Color
 * split into bytes, and the colour chooser dialog run to give bytes back.
 */
#include "viewer/view_helpers.h"

#include "platform/strings.h"
#include "toolkit/color_chooser.h"
#include "toolkit/dialogs.h"

#include <FL/Fl_Menu_.H>

#include <algorithm>

namespace Pmx {

namespace {

// A component 0..1 as a byte, truncated; a value outside is taken as the nearest end.
std::uint8_t byteOf(double component)
{
    // Truncation, not rounding: 0.5 gives 127.5, then 127; 1.2 clamps to 1 and gives 255.
    return static_cast<std::uint8_t>(std::clamp(component, 0.0, 1.0) * 255);
}

} // namespace

const Fl_Menu_Item* pickedItem(Fl_Widget* widget)
{
    const auto* menu = dynamic_cast<const Fl_Menu_*>(widget);
    // A widget that is not a menu gives null instead of failing the cast.
    return menu ? menu->mvalue() : nullptr;
}

std::string trimmedLabel(const char* label)
{
    return Platform::trimmed(label ? label : "");
}

ColourBytes colourBytes(Fl_Color colour)
{
    // The casts keep the low byte of each shift, so 0xFF800000 gives 255, 128, 0.
    return {static_cast<std::uint8_t>(colour >> 24), static_cast<std::uint8_t>(colour >> 16),
            static_cast<std::uint8_t>(colour >> 8)};
}

std::optional<ColourBytes> chooseColour(const char* title, const ColourBytes& start,
                                        const std::array<float, 3>& defaults)
{
    // Bytes become fractions for the dialog: 128 gives about 0.502.
    const auto fraction = [](std::uint8_t byte) { return static_cast<double>(byte / 255.0f); };
    Xom_ColorChooserDialog colours(fraction(start[0]), fraction(start[1]), fraction(start[2]), title);
    colours.defaultRed = defaults[0];
    colours.defaultGreen = defaults[1];
    colours.defaultBlue = defaults[2];
    std::optional<ColourBytes> chosen;
    const Xom_ColorChooser& chooser = *colours.chooser;
    // chosen is set only inside this callback; if it never runs, the empty optional is returned.
    runModalDialog(*colours.dialog, 152, 120, [&] {
        chosen = ColourBytes{byteOf(chooser.red()), byteOf(chooser.green()), byteOf(chooser.blue())};
    });
    return chosen;
}

} // namespace Pmx
