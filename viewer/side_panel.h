#pragma once

#include <FL/Enumerations.H>
#include <FL/Fl_Widget.H>

// What the two side panels share: their colours, their framed groups, their row of four
// buttons, and how they show the working image again and hide themselves.
namespace Pmx {

class Xom_Image_Viewer;
class Xom_ToolBar;
class Xom_VLayout;

// The colours a panel is built with; a later theme change does not reach them.
struct PanelColours {
    Fl_Color panel;      // the theme 20 darker, each byte wrapping round below 0
    Fl_Color text;       // the text colour
    Fl_Color selection;  // the theme itself
};

PanelColours panelColours(const Xom_Image_Viewer& viewer);

// Makes the bar 300 wide in the panel colour and begins the column that holds its groups,
// inside a scroll that takes the bar's height less its button row; endPanelColumn closes it.
Xom_VLayout* beginPanelColumn(Xom_ToolBar& bar, const PanelColours& colours);
void endPanelColumn(Xom_VLayout& column);

// A framed, labelled group of the given height across the column, and the packing layout
// inside it, which is begun; endPanelGroup closes both.
Xom_VLayout* beginPanelGroup(const char* label, int groupHeight, int layoutHeight, const PanelColours& colours);
void endPanelGroup(Xom_VLayout& layout);

struct PanelButton {
    const char* label;
    Fl_Callback* callback;
    const char* tooltip;
};

// The bar's bottom row: "Cancel", "Reset", "Apply" and "Update", calling back with the viewer.
void addPanelButtons(Xom_ToolBar& bar, const PanelButton (&buttons)[4], Xom_Image_Viewer& viewer,
                     const PanelColours& colours);

// Shows the working image in place of a preview, fitted to the region.
void showWorkingImage(Xom_Image_Viewer& viewer);

// A panel's toggle command: shows the bar, or hides it.
void togglePanel(bool shown, Xom_Image_Viewer& viewer, Xom_ToolBar& bar);

// A panel's "Cancel": the working image again, "Canceled!", the menu bar's item that calls
// `toggle` unchecked (when there is one) and the bar hidden.
void cancelPanel(Xom_Image_Viewer& viewer, Xom_ToolBar& bar, Fl_Callback* toggle);

} // namespace Pmx
