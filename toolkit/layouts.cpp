/*
 * Builds nested layout containers on top of the toolkit's packs and groups. Xom_Layout packs its
 * children in a row or column. The wrapper groups hold such packs: Xom_HLayoutLR has a left part
 * and a right part, Xom_VLayoutTB has a top part and a bottom part, and Xom_VHLayout builds rows
 * inside a top/bottom column. In each split, the second part keeps the room its content packs to
 * and the first part takes the rest. The add and begin methods end every open part first, so that
 * widgets created next land in the intended pack, because the toolkit adds each new widget to the
 * group that is currently open.
 */
#include "toolkit/layouts.h"

#include "toolkit/callback_guard.h"
#include "toolkit/clip_scope.h"
#include "toolkit/scroll_column.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>

namespace Pmx {

namespace {

// Containers created with this colour are normally recoloured by their owner.
constexpr Fl_Color kPartColor = 0x007acc00;
// FL_ALIGN_INSIDE | FL_ALIGN_TEXT_OVER_IMAGE | FL_ALIGN_CLIP | FL_ALIGN_WRAP
constexpr Fl_Align kContainerAlign = 240;

// The composite containers stretch everything inside them with themselves and carry
// themselves as user data.
void makeSelfContained(Fl_Group& group)
{
    // Making the group its own resizable means that, when the group is resized, its children are
    // scaled in proportion with it.
    group.box(FL_FLAT_BOX);
    group.resizable(&group);
    group.user_data(&group);
}

// The room a pack's children take along its direction, with one spacing for each.
int packedExtent(const Fl_Pack& pack)
{
    // Example: three children 40, 50 and 60 wide in a horizontal pack with spacing 8 give 3*8 +
    // 150 = 174.
    const int n = pack.children();
    int extent = n * pack.spacing();
    for (int i = 0; i < n; ++i)
        extent += pack.horizontal() ? pack.child(i)->w() : pack.child(i)->h();
    return extent;
}

} // namespace

void LayoutMargins::applyMargins(Fl_Widget& inner, const Fl_Widget& outer, int left, int right, int top,
                                 int bottom)
{
    marginLeft = left;
    marginRight = right;
    marginTop = top;
    marginBottom = bottom;
    // The inner widget is placed at (left, top) and keeps the outer size less the margins. For
    // example, an outer widget 300 x 100 with margins 10, 10, 5, 5 gives 280 x 90.
    inner.resize(left, top, outer.w() - left - right, outer.h() - top - bottom);
}

Xom_Layout::Xom_Layout(int x, int y, int w, int h, int packType, int spacing)
    : Fl_Pack(x, y, w, h)
{
    type(packType);
    Fl_Pack::spacing(spacing);
    // Ending the pack here keeps it from staying the open group, so later widgets are not added to
    // it by accident.
    end();
    box(FL_NO_BOX);
}

void Xom_Layout::draw()
{
    guardedCall([this] {
        if (fitToChildren) {
            // The extra pixel goes beyond the packed extent along the pack's direction.
            const int extent = packedExtent(*this) + 1;
            if (horizontal())
                resize(x(), y(), extent, h());
            else
                resize(x(), y(), w(), extent);
        }
        Fl_Pack::draw();
    });
}

int Xom_Layout::contentExtent() const
{
    return packedExtent(*this);
}

void Xom_Layout::resize(int x, int y, int w, int h)
{
    const int dx = x - this->x();
    const int dy = y - this->y();
    // Fl_Widget::resize is used instead of the group's own resize, so the children are not scaled.
    // They are only shifted by the same offset as the pack: a move from x 10 to x 30 moves each
    // child right by 20.
    Fl_Widget::resize(x, y, w, h);
    if (dx == 0 && dy == 0)
        return;
    for (int i = 0; i < children(); ++i) {
        Fl_Widget* c = child(i);
        c->position(c->x() + dx, c->y() + dy);
    }
}

Xom_HLayout::Xom_HLayout(int x, int y, int w, int h)
    : Xom_Layout(x, y, w, h, Fl_Pack::HORIZONTAL, 8)
{
}

Xom_VLayout::Xom_VLayout(int x, int y, int w, int h)
    : Xom_Layout(x, y, w, h, Fl_Pack::VERTICAL, 4)
{
}

// The x and y arguments are ignored, and the group always starts at 0, 0 inside its parent.
Xom_HLayoutL::Xom_HLayoutL(int, int, int w, int h)
    : Fl_Group(0, 0, w, h)
{
    begin();
    layout = new Xom_HLayout(0, 0, w, h);
    layout->end();
    makeSelfContained(*this);
    end();
}

int Xom_HLayoutL::contentWidth() const
{
    return packedExtent(*layout);
}

Xom_VLayoutT::Xom_VLayoutT(int, int, int w, int h)
    : Fl_Group(0, 0, w, h)
{
    begin();
    layout = new Xom_VLayout(0, 0, w, h);
    layout->resizable(layout);
    layout->end();
    align(kContainerAlign);
    makeSelfContained(*this);
    end();
}

int Xom_VLayoutT::contentHeight() const
{
    return packedExtent(*layout);
}

Xom_HLayoutLR::Xom_HLayoutLR(int, int, int w, int h)
    : Fl_Group(0, 0, w, h)
{
    begin();
    row = new Xom_HLayout(0, 0, w, h);
    row->color(kPartColor);
    row->begin();
    // The left part starts one pixel narrower than the row and the right part one pixel wide, so
    // together they fill the row until resize gives the right part its content width.
    left = new Xom_HLayoutL(0, 0, row->w() - 1, row->h());
    left->resizable(nullptr);
    left->color(kPartColor);
    left->layout->color(kPartColor);
    row->end();
    row->begin();
    right = new Xom_HLayoutL(0, 0, 1, row->h());
    right->color(kPartColor);
    right->layout->color(kPartColor);
    row->end();
    row->resizable(left);
    align(kContainerAlign);
    makeSelfContained(*this);
    end();
}

// Every part is ended, inner pack first, so that no part stays open as the current group.
void Xom_HLayoutLR::closeParts()
{
    left->layout->end();
    left->end();
    right->layout->end();
    right->end();
    row->end();
}

void Xom_HLayoutLR::beginLeft()
{
    closeParts();
    left->end();
    // Only the left part's pack is opened, so widgets created until the next close are added
    // there.
    left->layout->begin();
}

void Xom_HLayoutLR::beginRight()
{
    closeParts();
    right->end();
    right->layout->begin();
}

void Xom_HLayoutLR::setMargins(int left, int right, int top, int bottom)
{
    applyMargins(*row, *this, left, right, top, bottom);
}

void Xom_HLayoutLR::resize(int x, int y, int w, int h)
{
    Fl_Group::resize(x, y, w, h);
    const int partHeight = h - marginTop - marginBottom;
    const int rightWidth = right->contentWidth();
    // The right part gets its packed content width and the left part the rest. For example, a
    // width of 300 with two 40-wide buttons on the right gives the right part 2*8 + 80 = 96 and
    // the left part 204. Both parts lose the top and bottom margins.
    left->resize(left->x(), left->y(), w - rightWidth, partHeight);
    right->resize(right->x(), right->y(), rightWidth, partHeight);
}

Xom_VLayoutTB::Xom_VLayoutTB(int, int, int w, int h)
    : Fl_Group(0, 0, w, h)
{
    begin();
    layout = new Xom_VLayout(0, 0, w, h);
    layout->color(kPartColor);
    layout->begin();
    top = new Xom_VLayoutT(0, 0, layout->w(), layout->h() - 1);
    top->color(kPartColor);
    top->layout->color(kPartColor);
    layout->end();
    layout->begin();
    bottom = new Xom_VLayoutT(0, 0, layout->w(), 1);
    bottom->color(kPartColor);
    bottom->layout->color(kPartColor);
    layout->end();
    align(kContainerAlign);
    makeSelfContained(*this);
    end();
}

void Xom_VLayoutTB::setColor(uchar r, uchar g, uchar b)
{
    const Fl_Color c = fl_rgb_color(r, g, b);
    layout->color(c);
    top->layout->color(c);
    top->color(c);
    bottom->layout->color(c);
    bottom->color(c);
    color(c);
}

void Xom_VLayoutTB::setMargins(int left, int right, int top, int bottom)
{
    applyMargins(*layout, *this, left, right, top, bottom);
}

void Xom_VLayoutTB::resize(int x, int y, int w, int h)
{
    Fl_Group::resize(x, y, w, h);
    const int bottomHeight = bottom->contentHeight();
    // The bottom part keeps the height its content packs to, and the top part takes the remaining
    // height.
    top->resize(top->x(), top->y(), w, h - bottomHeight);
    bottom->resize(bottom->x(), bottom->y(), w, bottomHeight);
}

Xom_VHLayout::Xom_VHLayout(int x, int y, int w, int h)
    : Fl_Group(x, y, w, h)
{
    begin();
    column = new Xom_VLayoutTB(0, 0, w, h);
    align(kContainerAlign);
    makeSelfContained(*this);
    end();
}

void Xom_VHLayout::closeParts()
{
    column->top->layout->end();
    column->top->end();
    column->bottom->layout->end();
    column->bottom->end();
    column->end();
}

// The parts are closed before the group itself, so that none of them is still open after the whole
// layout has ended.
void Xom_VHLayout::end()
{
    closeParts();
    Fl_Group::end();
}

void Xom_VHLayout::setColor(uchar r, uchar g, uchar b)
{
    column->setColor(r, g, b);
    color(fl_rgb_color(r, g, b));
}

template <class Layout>
Layout* Xom_VHLayout::addLayout(int height, Xom_VLayoutT* part)
{
    closeParts();
    part->layout->begin();
    // The new container becomes a child of the part's pack, because that pack is the open group
    // when it is created. It takes the top part's colour.
    auto* added = new Layout(0, 0, column->w(), height);
    added->color(column->top->color());
    added->end();
    closeParts();
    return added;
}

Xom_HLayoutLR* Xom_VHLayout::addRow(int height)
{
    auto* added = addLayout<Xom_HLayoutLR>(height, column->top);
    const Fl_Color c = added->color();
    // The row's inner containers were built with the placeholder colour, so they are given the
    // row's colour here.
    added->row->color(c);
    added->left->color(c);
    added->left->layout->color(c);
    added->right->color(c);
    added->right->layout->color(c);
    return added;
}

Xom_HLayout* Xom_VHLayout::addHLayout(int height, int part)
{
    // Part 0 is the top and part 1 the bottom; any other value adds nothing and gives null.
    if (part != 0 && part != 1)
        return nullptr;
    return addLayout<Xom_HLayout>(height, part == 0 ? column->top : column->bottom);
}

Xom_VLayout* Xom_VHLayout::addVLayout(int height)
{
    return addLayout<Xom_VLayout>(height, column->top);
}

Xom_ScrollColumn* Xom_VHLayout::addScrollColumn()
{
    // The scroll column starts as tall as the whole top part.
    auto* added = addLayout<Xom_ScrollColumn>(column->top->h(), column->top);
    // A pack gives its last child, when that is its resizable one, all the room left.
    column->top->layout->resizable(added);
    return added;
}

void Xom_VHLayout::resize(int x, int y, int w, int h)
{
    // A fixed width or height that is above zero overrides the size asked for.
    if (fixedWidth > 0)
        w = fixedWidth;
    if (fixedHeight > 0)
        h = fixedHeight;
    Fl_Group::resize(x, y, w, h);
    // The column is placed inside the margins, in the same coordinates as x and y.
    column->resize(x + marginLeft, y + marginTop, w - marginLeft - marginRight,
                   h - marginTop - marginBottom);
}

Xom_Group::Xom_Group(int, int, int w, int h, const char* label)
    : Fl_Group(0, 0, w, h, label)
{
    box(FL_BORDER_FRAME);
    color(FL_WHITE);
    align(FL_ALIGN_INSIDE | FL_ALIGN_LEFT);
    end();
}

void Xom_Group::draw()
{
    guardedCall([this] {
        int labelWidth = 0;
        int labelHeight = 0;
        if (label() && *label()) {
            measure_label(labelWidth, labelHeight);
            // Padding around the label's text: 4 wide and 2 high.
            labelWidth += 4;
            labelHeight += 2;
        }
        // The label is centred by default. For example, w 200 and a label width of 60 give 100 -
        // 30 - 2 = 68. It sits at 4 when aligned left and at w - width - 8 when aligned right.
        int offset = w() / 2 - labelWidth / 2 - 2;
        if (align() & FL_ALIGN_LEFT)
            offset = 4;
        else if (align() & FL_ALIGN_RIGHT)
            offset = w() - labelWidth - 8;

        // The frame starts half the label's height down, so the label sits across its top edge.
        // The frame is redrawn only for damage other than child damage.
        if (damage() & ~FL_DAMAGE_CHILD)
            draw_box(box(), x(), y() + labelHeight / 2, w(), h() - labelHeight / 2, selection_color());
        {
            const ClipScope inside(x() + 2, y() + labelHeight + 1, w() - 4, h() - labelHeight - 3);
            draw_children();
        }
        fl_color(color());
        // Filling with the group's colour hides the frame line behind the label before the label's
        // text is drawn.
        fl_rectf(x() + offset, y(), labelWidth + 4, labelHeight);
        draw_label(x() + offset + 2, y(), labelWidth, labelHeight, FL_ALIGN_CENTER);
    });
}

} // namespace Pmx
