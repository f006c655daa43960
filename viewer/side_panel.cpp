/*
 * Builds the side panels' shared parts on the toolkit's current-group mechanism. beginPanelColumn
 * opens a scroll column in the bar, and each beginPanelGroup opens a framed group with a layout
 * inside it; the matching end calls close them in reverse order, so widgets made in between land
 * in the innermost open layout. The colours are taken from the viewer's theme once, by
 * panelColours. setShown, used by both toggling and cancelling, lays the window out again once the
 * bar is shown or hidden.
 */
#include "viewer/side_panel.h"

#include "toolkit/image_box.h"
#include "toolkit/inputs.h"
#include "toolkit/layouts.h"
#include "toolkit/scroll_column.h"
#include "viewer/Xom_Image_Viewer.h"
#include "viewer/commands.h"
#include "viewer/view_helpers.h"

#include <cstdint>

namespace Pmx {

namespace {

constexpr int panelWidth = 300;
constexpr Fl_Color groupLabelColour = 0x42c0fb00;

void setShown(Xom_Image_Viewer& viewer, Xom_ToolBar& bar, bool shown)
{
    if (shown)
        bar.show();
    else
        bar.hide();
    // Passing the window's own size applies its size again with the bar's new visibility; refresh
    // then redraws.
    viewer.setSize(viewer.w(), viewer.h());
    viewer.refresh();
}

} // namespace

PanelColours panelColours(const Xom_Image_Viewer& viewer)
{
    const auto& theme = viewer.themeColor;
    const auto& text = viewer.textColor;
    // Byte arithmetic: a component below 20 wraps round to the top of the range.
    const auto darker = [](std::uint8_t c) { return static_cast<uchar>(c - 20); };
    // For example, a theme byte of 74 gives 54, and one of 10 gives 246.
    return {fl_rgb_color(darker(theme[0]), darker(theme[1]), darker(theme[2])), fl_rgb_color(text[0], text[1], text[2]),
            fl_rgb_color(theme[0], theme[1], theme[2])};
}

Xom_VLayout* beginPanelColumn(Xom_ToolBar& bar, const PanelColours& colours)
{
    // Both the fixed width and the current size are set, so the bar is 300 wide at once.
    bar.fixedWidth = panelWidth;
    bar.resize(bar.x(), bar.y(), panelWidth, bar.h());
    uchar r, g, b;
    // setColor takes bytes, so the panel colour is split into its components first; color then
    // sets the widget's own colour as well.
    Fl::get_color(colours.panel, r, g, b);
    bar.setColor(r, g, b);
    bar.color(colours.panel);
    // A panel taller than the window scrolls; its buttons stay below the scroll.
    Xom_ScrollColumn* scroll = bar.addScrollColumn();
    scroll->setColours(colours.panel, fl_color_average(colours.text, colours.panel, 0.4f));
    scroll->column->begin();
    return scroll->column;
}

void endPanelColumn(Xom_VLayout& column)
{
    // As high as its groups, so the scroll reaches the last one's lower edge.
    column.resize(column.x(), column.y(), column.w(), column.contentExtent());
    column.end();
}

Xom_VLayout* beginPanelGroup(const char* label, int groupHeight, int layoutHeight, const PanelColours& colours)
{
    // Needs an open group, normally the column from beginPanelColumn, whose width the new group
    // takes.
    const int width = Fl_Group::current()->w();
    auto* group = new Xom_Group(0, 0, width, groupHeight, label);
    group->box(FL_BORDER_FRAME);
    group->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
    group->color(colours.panel);
    group->selection_color(colours.selection);
    group->labelfont(FL_HELVETICA_BOLD);
    group->labelsize(13);
    group->labelcolor(groupLabelColour);
    group->begin();
    // The layout sits 5 in from each side and 25 down, below the label drawn inside the frame, and
    // is 10 narrower than the group.
    auto* layout = new Xom_VLayout(5, 25, width - 10, layoutHeight);
    layout->spacing(4);
    layout->box(FL_NO_BOX);
    layout->fitToChildren = false;
    layout->color(group->color());
    layout->begin();
    return layout;
}

void endPanelGroup(Xom_VLayout& layout)
{
    layout.end();
    // Closes the layout, then the group that holds it, the reverse of the order in which
    // beginPanelGroup opened them.
    layout.parent()->end();
}

void addPanelButtons(Xom_ToolBar& bar, const PanelButton (&buttons)[4], Xom_Image_Viewer& viewer,
                     const PanelColours& colours)
{
    Xom_HLayout* row = bar.addHLayout(22, 1);
    row->spacing(10);
    row->begin();
    // Each button is 65 by 20 in the 22-high row, takes the row's colour in both states and gets
    // the viewer as its callback data.
    for (const PanelButton& spec : buttons) {
        auto* button = new Xom_Button(0, 0, 65, 20, spec.label);
        button->color(row->color());
        button->selection_color(row->color());
        button->labelcolor(colours.text);
        button->labelsize(12);
        button->callback(spec.callback, &viewer);
        button->tooltip(spec.tooltip);
    }
    row->end();
}

void showWorkingImage(Xom_Image_Viewer& viewer)
{
    if (!viewer.hasImage())
        return;
    viewer.showResult(viewer.workingImage);
    // Once the working image is shown again, the view is fitted to the picture's region size.
    viewer.imageBox->fit(viewer.picture()->regionSize());
}

void togglePanel(bool shown, Xom_Image_Viewer& viewer, Xom_ToolBar& bar)
{
    if (shown)
        viewer.statusBar->showMessage(processedText, 100000);
    setShown(viewer, bar, shown);
}

void cancelPanel(Xom_Image_Viewer& viewer, Xom_ToolBar& bar, Fl_Callback* toggle)
{
    // The working image is shown before the bar hides, so the refresh in setShown draws it.
    showWorkingImage(viewer);
    viewer.statusBar->showMessage("Canceled!", 5);
    viewer.setMenuMark(toggle, false);
    setShown(viewer, bar, false);
}

} // namespace Pmx
