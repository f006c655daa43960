#pragma once

#include <FL/Fl_Group.H>
#include <FL/Fl_Pack.H>

// Containers that arrange the toolkit layer's widgets: packing rows and columns, rows and
// columns split into a packed part and a part sized to its content, a margin container that
// hands out rows, and a framed group with its label set into the frame.
//
// Except for the packing layouts and Xom_VHLayout, containers are created at (0, 0): the
// packs and parents they go into place them. Every constructor closes what it opened, so a
// new container is never left as the current group; the fill operations open the right
// inner layout themselves.

namespace Pmx {

class Xom_ScrollColumn;

// Space kept between a container's edges and what it holds.
struct LayoutMargins {
    int marginLeft = 0;
    int marginRight = 0;
    int marginTop = 0;
    int marginBottom = 0;

protected:
    // Stores the margins and places inner at (left, top), as large as outer less the
    // margins. The position is taken as it is, not added to outer's position.
    void applyMargins(Fl_Widget& inner, const Fl_Widget& outer, int left, int right, int top, int bottom);
};

// A packing group (Fl_Pack) that can shrink-wrap its children before drawing.
class Xom_Layout : public Fl_Pack {
public:
    // Moves the children along but keeps their sizes: the pack lays them out again when it
    // draws. FLTK 1.3's Fl_Pack would scale them like any group, so a row added to a part
    // created one pixel high would grow with the part.
    void resize(int x, int y, int w, int h) override;

    // The room the children take along the layout's direction, one spacing after each.
    int contentExtent() const;

    bool fitToChildren = false;

protected:
    Xom_Layout(int x, int y, int w, int h, int packType, int spacing);
    void draw() override;
};

// Children side by side, 8 pixels apart.
class Xom_HLayout : public Xom_Layout {
public:
    Xom_HLayout(int x, int y, int w, int h);
};

// Children one below the other, 4 pixels apart.
class Xom_VLayout : public Xom_Layout {
public:
    Xom_VLayout(int x, int y, int w, int h);
};

// A flat-boxed part holding a horizontal packing layout.
class Xom_HLayoutL : public Fl_Group {
public:
    Xom_HLayoutL(int x, int y, int w, int h);

    // Width the part needs for what its layout holds (one spacing per child).
    int contentWidth() const;

    Xom_HLayout* layout;
};

// A flat-boxed part holding a vertical packing layout.
class Xom_VLayoutT : public Fl_Group {
public:
    Xom_VLayoutT(int x, int y, int w, int h);

    // Height the part needs for what its layout holds (one spacing per child).
    int contentHeight() const;

    Xom_VLayout* layout;
};

// A row whose right part is as wide as its content and whose left part takes the rest.
class Xom_HLayoutLR : public Fl_Group, public LayoutMargins {
public:
    Xom_HLayoutLR(int x, int y, int w, int h);

    // Make the left (right) part's layout the current group.
    void beginLeft();
    void beginRight();
    // Places the inner row at (left, top) with the container's size less the margins; a
    // later resize keeps the top and bottom margins out of the parts' height.
    void setMargins(int left, int right, int top, int bottom);

    void resize(int x, int y, int w, int h) override;

    Xom_HLayout* row;
    Xom_HLayoutL* left;
    Xom_HLayoutL* right;

private:
    void closeParts();
};

// A column whose bottom part is as high as its content and whose top part takes the rest.
class Xom_VLayoutTB : public Fl_Group, public LayoutMargins {
public:
    Xom_VLayoutTB(int x, int y, int w, int h);

    // Gives the colour to the column and every part and layout inside it; (0, 0, 0) is the
    // toolkit's black index, not RGB black.
    void setColor(uchar r, uchar g, uchar b);
    // Places the inner layout at (left, top) with the container's size less the margins.
    void setMargins(int left, int right, int top, int bottom);

    void resize(int x, int y, int w, int h) override;

    Xom_VLayout* layout;
    Xom_VLayoutT* top;
    Xom_VLayoutT* bottom;
};

// A column inside margins, optionally of fixed width or height, that hands out rows and
// layouts; the base of the tool bars and the status bar.
class Xom_VHLayout : public Fl_Group, public LayoutMargins {
public:
    Xom_VHLayout(int x, int y, int w, int h);

    // Closes the column's parts, the column and the container.
    void end();
    void setColor(uchar r, uchar g, uchar b);

    // Appends to the top part a row split into a left and a right part.
    Xom_HLayoutLR* addRow(int height);
    // Appends a horizontal layout to the top (part 0) or bottom (part 1) part; null for any
    // other part.
    Xom_HLayout* addHLayout(int height, int part);
    // Appends a vertical layout to the top part.
    Xom_VLayout* addVLayout(int height);
    // Appends to the top part a column that takes the part's remaining height and scrolls
    // what it holds when that is taller.
    Xom_ScrollColumn* addScrollColumn();

    void resize(int x, int y, int w, int h) override;

    Xom_VLayoutTB* column;
    int fixedWidth = -1;
    int fixedHeight = -1;

private:
    void closeParts();
    template <class Layout>
    Layout* addLayout(int height, Xom_VLayoutT* part);
};

// A framed group whose label sits in a gap of the frame's top edge.
class Xom_Group : public Fl_Group {
public:
    Xom_Group(int x, int y, int w, int h, const char* label = nullptr);

protected:
    void draw() override;
};

} // namespace Pmx
