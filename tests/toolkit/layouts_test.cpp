/*
 * Tests the toolkit's layout widgets (packs, split rows and columns, margin containers and the
 * framed group) by building them in an FLTK double window, showing and drawing it until placement
 * settles, and comparing widget rectangles with the expected ones. The Layouts fixture opens the
 * display and clears the current group around every test; each test calls makeWindow, adds widgets
 * to whatever group is current, then calls layOut before reading positions. Checks made before
 * layOut see only what constructors and resize() computed. The framed group is instead drawn alone
 * into an offscreen image, and its pixels are classified by colour.
 */
#include "toolkit/layouts.h"

// Before the toolkit's X11 headers, whose macros clash with GoogleTest's names.
#include <gtest/gtest.h>

#include "support/temp_files.h"
#include "support/widget_geometry.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Image_Surface.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/fl_draw.H>

#include <functional>
#include <memory>
#include <ostream>
#include <vector>

using namespace Pmx;
using PmxTest::Rect;
using PmxTest::rectOf;

namespace {

// Widgets created next go into the given group; the previous current group comes back.
class Filling {
public:
    // Saves the group that was current, which may be null, and restores it in the destructor, so
    // the caller's fill state survives when the helper goes out of scope.
    explicit Filling(Fl_Group* group) : previous_(Fl_Group::current()) { Fl_Group::current(group); }
    ~Filling() { Fl_Group::current(previous_); }

private:
    // The group made current again on destruction; null is a valid value.
    Fl_Group* previous_;
};

// Each box is created while the group is current, so FLTK adds it to the group, which then owns
// it. The returned pointers follow the order of sizes, so indices into the test's tables match
// indices into the result.
std::vector<Fl_Box*> addBoxes(Fl_Group* group, const std::vector<Rect>& sizes)
{
    const Filling filling(group);
    std::vector<Fl_Box*> boxes;
    for (const Rect& r : sizes)
        boxes.push_back(new Fl_Box(r.x, r.y, r.w, r.h));
    return boxes;
}

class Layouts : public testing::Test {
protected:
    void SetUp() override
    {
        // The display connection must exist before any window is shown or any label is measured.
        fl_open_display();
        // Clears any current group a previous test left behind, so the new window is not nested
        // inside a stale group.
        Fl_Group::current(nullptr);
    }
    void TearDown() override { Fl_Group::current(nullptr); }

    // A window at the screen's origin that takes the widgets created next.
    Fl_Double_Window& makeWindow(int w, int h)
    {
        // Destroys the previous window and its children first. FLTK's group constructor calls
        // begin(), so the new window takes the widgets created next.
        window.reset();
        // Without this, a group left current by the test would adopt the new window as a child.
        Fl_Group::current(nullptr);
        window = std::make_unique<Fl_Double_Window>(0, 0, w, h);
        return *window;
    }

    // Packs place their children while drawing, so the window is shown and drawn until the
    // layout has settled.
    void layOut()
    {
        // Ends filling so that no later widget is added to the window by accident.
        window->end();
        window->show();
        // Children are only placed once the window is mapped and exposed, so the wait comes before
        // the flush rounds.
        window->wait_for_expose();
        // Several rounds, because one pack's placement can move or resize another pack that was
        // already drawn in the same pass.
        for (int i = 0; i < 3; ++i) {
            window->redraw();
            Fl::flush();
        }
    }

    const PmxTest::TempHome home;
    // Owns the window; resetting it destroys every widget the test created inside it.
    std::unique_ptr<Fl_Double_Window> window;
};

} // namespace

struct ConstructionCase {
    const char* name;
    std::function<Fl_Group*(int x, int y, int w, int h)> make;
    // Whether the constructor keeps the given x and y, or places the widget at the origin.
    bool keepsPosition;
    // Composite layouts are checked for a flat box and for being their own resizable and their own
    // user_data.
    bool composite;
};

TEST_F(Layouts, ConstructorsCloseThemselvesAndPlaceThemselves)
{
    const std::vector<ConstructionCase> cases = {
        {"HLayout", [](int x, int y, int w, int h) { return new Xom_HLayout(x, y, w, h); }, true, false},
        {"VLayout", [](int x, int y, int w, int h) { return new Xom_VLayout(x, y, w, h); }, true, false},
        {"HLayoutL", [](int x, int y, int w, int h) { return new Xom_HLayoutL(x, y, w, h); }, false, true},
        {"VLayoutT", [](int x, int y, int w, int h) { return new Xom_VLayoutT(x, y, w, h); }, false, true},
        {"HLayoutLR", [](int x, int y, int w, int h) { return new Xom_HLayoutLR(x, y, w, h); }, false, true},
        {"VLayoutTB", [](int x, int y, int w, int h) { return new Xom_VLayoutTB(x, y, w, h); }, false, true},
        {"VHLayout", [](int x, int y, int w, int h) { return new Xom_VHLayout(x, y, w, h); }, true, true},
        {"Group", [](int x, int y, int w, int h) { return new Xom_Group(x, y, w, h, "Levels"); }, false, false},
    };
    Fl_Double_Window& outer = makeWindow(500, 500);
    for (const ConstructionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case gets the same rectangle (7, 9, 120, 60); for example, an HLayout should end
        // up at (7, 9) and an HLayoutL at (0, 0).
        Fl_Group* made = c.make(7, 9, 120, 60);
        // The current group must be the window again, which shows the constructor ended itself.
        EXPECT_EQ(Fl_Group::current(), &outer);
        EXPECT_EQ(made->parent(), &outer);
        EXPECT_EQ(rectOf(made), (Rect{c.keepsPosition ? 7 : 0, c.keepsPosition ? 9 : 0, 120, 60}));
        if (c.composite) {
            EXPECT_EQ(made->box(), FL_FLAT_BOX);
            EXPECT_EQ(made->resizable(), made);
            EXPECT_EQ(made->user_data(), made);
        }
    }
    // The Group case is last in the table and each construction is appended to outer, so the last
    // child is the framed group.
    const Xom_Group& framed = *static_cast<const Xom_Group*>(outer.child(outer.children() - 1));
    EXPECT_EQ(framed.box(), FL_BORDER_FRAME);
    EXPECT_EQ(framed.color(), FL_WHITE);
    EXPECT_EQ(framed.align(), FL_ALIGN_INSIDE | FL_ALIGN_LEFT);
    EXPECT_STREQ(framed.label(), "Levels");
}

TEST_F(Layouts, PackingLayoutsHaveTheirTypeSpacingAndNoBox)
{
    makeWindow(100, 100);
    const Xom_HLayout row(0, 0, 50, 20);
    const Xom_VLayout column(0, 0, 50, 20);
    EXPECT_TRUE(row.horizontal());
    // Horizontal packs are expected to space children by 8 pixels and vertical packs by 4; the
    // rectangles in later tests depend on these values.
    EXPECT_EQ(row.spacing(), 8);
    EXPECT_FALSE(column.horizontal());
    EXPECT_EQ(column.spacing(), 4);
    for (const Xom_Layout* layout : {static_cast<const Xom_Layout*>(&row), static_cast<const Xom_Layout*>(&column)}) {
        EXPECT_EQ(layout->box(), FL_NO_BOX);
        EXPECT_FALSE(layout->fitToChildren);
    }
}

struct PackCase {
    const char* name;
    bool horizontal;
    std::vector<int> sizes; // along the packing direction
    int hidden;             // index of a hidden child, or -1
    int resizable;          // index of the pack's resizable child, or -1
    bool fit;
    std::vector<Rect> expected; // visible children, in order
    int extent;                 // the pack's size along the packing direction after drawing
};

// Worked row example: widths 40, 50 and 60 with spacing 8 give x = 10, 58 and 116, and the pack
// shrinks to 116 + 60 - 10 = 166. When the last child is resizable, it takes the rest of the 300,
// giving 252. A hidden child takes neither room nor spacing, so 40 + 8 + 60 = 108.
TEST_F(Layouts, PacksPlaceTheirChildrenWhenDrawn)
{
    // The horizontal packs sit at (10, 20) and are 300 x 30; the vertical ones 100 x 300.
    const std::vector<PackCase> cases = {
        {"row", true, {40, 50, 60}, -1, -1, false, {{10, 20, 40, 30}, {58, 20, 50, 30}, {116, 20, 60, 30}}, 166},
        {"column", false, {20, 30}, -1, -1, false, {{10, 20, 100, 20}, {10, 44, 100, 30}}, 54},
        {"hidden child takes no room", true, {40, 50, 60}, 1, -1, false, {{10, 20, 40, 30}, {58, 20, 60, 30}}, 108},
        {"hidden column child", false, {20, 30, 40}, 0, -1, false, {{10, 20, 100, 30}, {10, 54, 100, 40}}, 74},
        {"last resizable row child", true, {40, 50}, -1, 1, false, {{10, 20, 40, 30}, {58, 20, 252, 30}}, 300},
        {"last resizable column child", false, {20, 30}, -1, 1, false, {{10, 20, 100, 20}, {10, 44, 100, 276}}, 300},
        {"a resizable that is not last keeps its size", true, {40, 50}, -1, 0, false,
         {{10, 20, 40, 30}, {58, 20, 50, 30}}, 98},
        {"fitted to its children", true, {40, 50}, -1, -1, true, {{10, 20, 40, 30}, {58, 20, 50, 30}}, 98},
        {"fitted column", false, {20, 30, 40}, 1, -1, true, {{10, 20, 100, 20}, {10, 44, 100, 40}}, 64},
    };
    for (const PackCase& c : cases) {
        SCOPED_TRACE(c.name);
        makeWindow(400, 400);
        Xom_Layout* pack = c.horizontal ? static_cast<Xom_Layout*>(new Xom_HLayout(10, 20, 300, 30))
                                        : static_cast<Xom_Layout*>(new Xom_VLayout(10, 20, 100, 300));
        pack->fitToChildren = c.fit;
        std::vector<Rect> sizes;
        for (int size : c.sizes)
            sizes.push_back(c.horizontal ? Rect{10, 20, size, 5} : Rect{10, 20, 5, size});
        const std::vector<Fl_Box*> boxes = addBoxes(pack, sizes);
        if (c.hidden >= 0)
            boxes[c.hidden]->hide();
        if (c.resizable >= 0)
            pack->resizable(boxes[c.resizable]);
        layOut();

        std::vector<Rect> placed;
        for (const Fl_Box* box : boxes)
            if (box->visible())
                placed.push_back(rectOf(box));
        EXPECT_EQ(placed, c.expected);
        // Checks how far the pack extends along its packing direction, which a resizable last
        // child stretches to the full 300.
        EXPECT_EQ(c.horizontal ? pack->w() : pack->h(), c.extent);
    }
}

struct SplitRowCase {
    const char* name;
    std::vector<int> rightWidths;
    // Margins are given in the order left, right, top, bottom.
    int margins[4]; // left, right, top, bottom
    Rect row, left, right;
};

// Worked example: two 40-wide buttons need 40 + 8 + 40 + 8 = 96 on the right. The left part gets
// 400 - 96 = 304, the right part starts at 304 + 8 = 312, and the row is 408 wide. A top margin of
// 2 leaves 41 - 2 = 39 in height; with a bottom margin of 6 and a top margin of 3, it leaves 32.
TEST_F(Layouts, SplitRowGivesTheLeftPartWhatTheRightPartDoesNotNeed)
{
    const std::vector<SplitRowCase> cases = {
        {"two buttons, top margin", {40, 40}, {0, 0, 2, 0}, {0, 2, 408, 39}, {0, 2, 304, 39}, {312, 2, 96, 39}},
        {"empty right part", {}, {0, 0, 0, 0}, {0, 0, 408, 41}, {0, 0, 400, 41}, {408, 0, 0, 41}},
        // The side margins move the row but the parts keep the container's width.
        {"status row margins", {40, 40}, {5, 0, 2, 0}, {5, 2, 408, 39}, {5, 2, 304, 39}, {317, 2, 96, 39}},
        {"bottom margin", {30}, {0, 0, 3, 6}, {0, 3, 408, 32}, {0, 3, 362, 32}, {370, 3, 38, 32}},
    };
    for (const SplitRowCase& c : cases) {
        SCOPED_TRACE(c.name);
        makeWindow(600, 100);
        auto* split = new Xom_HLayoutLR(0, 0, 400, 41);
        split->setMargins(c.margins[0], c.margins[1], c.margins[2], c.margins[3]);
        // Opens the right part's layout, so the boxes created next go there.
        split->beginRight();
        std::vector<Fl_Box*> buttons;
        for (int width : c.rightWidths)
            buttons.push_back(new Fl_Box(0, 0, width, 22));
        // Makes the window current again, so later widgets do not land in the split row.
        Fl_Group::current(window.get());
        // The part widths must already be right after resize() alone, before any drawing.
        split->resize(0, 0, 400, 41);
        EXPECT_EQ(split->left->w(), c.left.w);
        EXPECT_EQ(split->right->w(), c.right.w);
        layOut();

        EXPECT_EQ(rectOf(split->row), c.row);
        EXPECT_EQ(rectOf(split->left), c.left);
        EXPECT_EQ(rectOf(split->right), c.right);
        int x = c.right.x;
        for (const Fl_Box* button : buttons) {
            EXPECT_EQ(rectOf(button), (Rect{x, c.right.y, button->w(), c.right.h}));
            // Buttons follow one another at their own width plus 8, stretched to the right part's
            // height.
            x += button->w() + 8;
        }
    }
}

TEST_F(Layouts, SplitRowFollowsItsContainerWidth)
{
    makeWindow(800, 100);
    auto* split = new Xom_HLayoutLR(0, 0, 400, 30);
    split->beginLeft();
    auto* message = new Fl_Box(0, 0, 150, 30);
    split->beginRight();
    auto* button = new Fl_Box(0, 0, 30, 30);
    Fl_Group::current(window.get());
    for (int width : {400, 700, 300}) {
        SCOPED_TRACE(width);
        split->resize(0, 0, width, 30);
        layOut();
        // The right part needs 30 + 8 = 38, so the left part gets the rest of each width, while
        // the message inside it keeps its own 150.
        EXPECT_EQ(rectOf(split->left), (Rect{0, 0, width - 38, 30}));
        EXPECT_EQ(rectOf(message), (Rect{0, 0, 150, 30}));
        EXPECT_EQ(rectOf(button), (Rect{width - 30, 0, 30, 30}));
    }
}

struct SplitColumnCase {
    const char* name;
    std::vector<int> bottomHeights;
    int height;
    Rect top, bottom;
};

// Worked example with one 30-high row: the bottom part is 30 + 4 = 34 high at y = 300 - 30 = 270,
// so it ends 4 below the column, and the top gets 300 - 34 = 266. With rows of 22 and 23, the
// bottom is 22 + 4 + 23 + 4 = 53 high at 400 - 49 = 351.
TEST_F(Layouts, SplitColumnGivesTheTopPartWhatTheBottomPartDoesNotNeed)
{
    const std::vector<SplitColumnCase> cases = {
        {"one row at the bottom", {30}, 300, {0, 0, 200, 266}, {0, 270, 200, 34}},
        {"empty bottom part", {}, 300, {0, 0, 200, 300}, {0, 304, 200, 0}},
        {"two rows, taller column", {22, 23}, 400, {0, 0, 200, 347}, {0, 351, 200, 53}},
    };
    for (const SplitColumnCase& c : cases) {
        SCOPED_TRACE(c.name);
        makeWindow(300, 500);
        auto* split = new Xom_VLayoutTB(0, 0, 200, 300);
        const std::vector<Fl_Box*> rows = [&] {
            std::vector<Rect> sizes;
            for (int h : c.bottomHeights)
                sizes.push_back({0, 0, 200, h});
            return addBoxes(split->bottom->layout, sizes);
        }();
        split->resize(0, 0, 200, c.height);
        layOut();

        EXPECT_EQ(rectOf(split->top), c.top);
        EXPECT_EQ(rectOf(split->bottom), c.bottom);
        int y = c.bottom.y;
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rectOf(rows[i]), (Rect{0, y, 200, c.bottomHeights[i]}));
            // Rows in the bottom part are spaced by 4, the vertical pack spacing.
            y += c.bottomHeights[i] + 4;
        }
        if (!rows.empty()) {
            // However the column's height changes, the last row ends exactly at the column's
            // bottom edge.
            EXPECT_EQ(rows.back()->y() + rows.back()->h(), c.height);
        }
    }
}

TEST_F(Layouts, SplitColumnKeepsItsRowSizesThroughResizes)
{
    makeWindow(300, 500);
    auto* split = new Xom_VLayoutTB(0, 0, 200, 300);
    Fl_Box* top = addBoxes(split->top->layout, {{0, 0, 200, 25}}).front();
    Fl_Box* bottom = addBoxes(split->bottom->layout, {{0, 0, 200, 30}}).front();
    // Heights that grow, shrink to 120 and return must leave the bottom part 34 high and the top
    // row 25 high each time.
    for (int height : {300, 450, 120, 300}) {
        SCOPED_TRACE(height);
        split->resize(0, 0, 200, height);
        layOut();
        EXPECT_EQ(rectOf(split->bottom), (Rect{0, height - 30, 200, 34}));
        EXPECT_EQ(rectOf(top), (Rect{0, 0, 200, 25}));
        EXPECT_EQ(rectOf(bottom), (Rect{0, height - 30, 200, 30}));
    }
}

// The status bar of the main window: a bar of fixed height whose row holds a message on
// the left and buttons packed at the right end, placed again whenever the window resizes.
TEST_F(Layouts, StatusRowFollowsTheWindowWidth)
{
    Fl_Double_Window& frame = makeWindow(800, 600);
    // A resizable area above the bar takes window resizes, so the bar keeps its height.
    frame.resizable(new Fl_Group(0, 0, 800, 555));
    frame.resizable()->as_group()->end();
    // Created at y 578; the resize then asks for 22 in height but gets the fixed 45, as the
    // margin-container test also shows.
    auto* bar = new Xom_VHLayout(0, 578, 800, 22);
    bar->fixedHeight = 45;
    bar->resize(0, 555, 800, 22);
    bar->marginLeft = 5;
    bar->marginRight = 15;
    bar->setColor(0, 122, 204);
    Xom_HLayoutLR* row = bar->addRow(41);
    row->setMargins(5, 0, 2, 0);
    row->beginLeft();
    auto* message = new Fl_Box(0, 0, 300, 41);
    row->beginRight();
    std::vector<Fl_Box*> buttons;
    for (int i = 0; i < 3; ++i)
        buttons.push_back(new Fl_Box(0, 0, 30, 41));
    Fl_Group::current(&frame);
    for (int width : {800, 1000, 700}) {
        SCOPED_TRACE(width);
        frame.resize(0, 0, width, 600);
        // Keeps the bar at the window's bottom: 600 - 45 = 555.
        bar->position(0, 600 - bar->h());
        layOut();
        EXPECT_EQ(rectOf(bar), (Rect{0, 555, width, 45}));
        // The row's 5-pixel inner margin scales with the row like any child of a group.
        const int rowX = row->row->x();
        EXPECT_NEAR(rowX, 10, 1);
        EXPECT_EQ(message->x(), rowX);
        // 555 plus the row's top margin of 2.
        EXPECT_EQ(message->y(), 557);
        EXPECT_EQ(message->w(), 300);
        // The buttons end at the row's far edge: the column's width on from the row.
        EXPECT_EQ(rectOf(buttons.back()), (Rect{rowX + width - 20 - 30, 557, 30, 39}));
        // Three buttons with a 30 + 8 = 38 step put the first one two steps left of the last.
        EXPECT_EQ(buttons.front()->x(), rowX + width - 20 - 30 - 2 * 38);
    }
}

struct MarginCase {
    const char* name;
    int fixedWidth, fixedHeight;
    int margins[4]; // left, right, top, bottom
    // The requested rectangle, the rectangle the container takes, and the rectangle of its inset
    // column.
    Rect asked, container, column;
};

// A fixed size of -1 leaves that dimension free. For the status bar, height 45 replaces the
// requested 22, and the column spans 800 - 5 - 15 = 780. For the side bar, width 300 replaces 25,
// and 4-pixel margins give (504, 30, 292, 520).
TEST_F(Layouts, MarginContainerKeepsItsFixedSizeAndInsetsItsColumn)
{
    const std::vector<MarginCase> cases = {
        {"status bar", -1, 45, {5, 15, 0, 0}, {0, 555, 800, 22}, {0, 555, 800, 45}, {5, 555, 780, 45}},
        {"fixed height and vertical margins", -1, 45, {0, 0, 3, 4}, {10, 20, 300, 22}, {10, 20, 300, 45},
         {10, 23, 300, 38}},
        {"side bar", 300, -1, {4, 4, 4, 4}, {500, 26, 25, 528}, {500, 26, 300, 528}, {504, 30, 292, 520}},
        {"free", -1, -1, {1, 2, 3, 4}, {0, 0, 120, 80}, {0, 0, 120, 80}, {1, 3, 117, 73}},
    };
    for (const MarginCase& c : cases) {
        SCOPED_TRACE(c.name);
        makeWindow(900, 700);
        auto* bar = new Xom_VHLayout(0, 0, 100, 22);
        bar->fixedWidth = c.fixedWidth;
        bar->fixedHeight = c.fixedHeight;
        bar->marginLeft = c.margins[0];
        bar->marginRight = c.margins[1];
        bar->marginTop = c.margins[2];
        bar->marginBottom = c.margins[3];
        bar->resize(c.asked.x, c.asked.y, c.asked.w, c.asked.h);
        EXPECT_EQ(rectOf(bar), c.container);
        EXPECT_EQ(rectOf(bar->column), c.column);
    }
}

TEST_F(Layouts, MarginContainerAppendsRowsAndLayoutsToItsParts)
{
    makeWindow(400, 300);
    auto* area = new Xom_VHLayout(0, 0, 300, 200);
    area->setColor(10, 20, 30);
    Xom_VLayoutT* top = area->column->top;
    Xom_VLayoutT* bottom = area->column->bottom;

    // The second argument picks the top part (0) or the bottom part (1); the checks below show
    // that any other value gives nullptr and adds nothing.
    Xom_HLayout* first = area->addHLayout(25, 0);
    Xom_HLayout* buttons = area->addHLayout(22, 1);
    Xom_VLayout* column = area->addVLayout(60);
    Xom_HLayoutLR* row = area->addRow(23);
    EXPECT_EQ(area->addHLayout(22, 2), nullptr);
    EXPECT_EQ(area->addHLayout(22, -1), nullptr);

    EXPECT_EQ(top->layout->children(), 3);
    EXPECT_EQ(bottom->layout->children(), 1);
    EXPECT_EQ(first->parent(), top->layout);
    EXPECT_EQ(buttons->parent(), bottom->layout);
    EXPECT_EQ(column->parent(), top->layout);
    EXPECT_EQ(row->parent(), top->layout);
    // A new row takes the area's width of 300 and the height it was asked for.
    EXPECT_EQ(rectOf(first), (Rect{0, 0, 300, 25}));
    EXPECT_EQ(buttons->spacing(), 8);
    EXPECT_EQ(column->spacing(), 4);
    EXPECT_EQ(rectOf(row), (Rect{0, 0, 300, 23}));

    // The colour was set before these parts existed, so the area must keep it and apply it to
    // parts added later.
    const Fl_Color partColor = fl_rgb_color(10, 20, 30);
    for (const Fl_Widget* part : {static_cast<const Fl_Widget*>(first), static_cast<const Fl_Widget*>(buttons),
                                  static_cast<const Fl_Widget*>(column), static_cast<const Fl_Widget*>(row),
                                  static_cast<const Fl_Widget*>(row->row), static_cast<const Fl_Widget*>(row->left),
                                  static_cast<const Fl_Widget*>(row->left->layout),
                                  static_cast<const Fl_Widget*>(row->right),
                                  static_cast<const Fl_Widget*>(row->right->layout)})
        EXPECT_EQ(part->color(), partColor);
}

TEST_F(Layouts, FillOperationsOpenTheRightLayout)
{
    makeWindow(400, 300);
    auto* area = new Xom_VHLayout(0, 0, 300, 200);
    EXPECT_EQ(Fl_Group::current(), window.get());
    Xom_HLayoutLR* row = area->addRow(23);
    row->beginLeft();
    EXPECT_EQ(Fl_Group::current(), row->left->layout);
    row->beginRight();
    EXPECT_EQ(Fl_Group::current(), row->right->layout);
    area->column->top->layout->begin();
    // end() makes the area's parent current, whichever inner layout was opened last.
    area->end();
    EXPECT_EQ(Fl_Group::current(), window.get());
}

TEST_F(Layouts, BlackIsTheToolkitsBlackIndex)
{
    makeWindow(400, 300);
    auto* area = new Xom_VHLayout(0, 0, 300, 200);
    const Xom_VLayoutTB* column = area->column;
    const std::vector<const Fl_Widget*> parts = {area, column, column->layout, column->top, column->top->layout,
                                                 column->bottom, column->bottom->layout};
    area->setColor(0, 0, 0);
    for (const Fl_Widget* part : parts)
        EXPECT_EQ(part->color(), FL_BLACK);
    // fl_rgb_color packs blue into bits 8 to 15, so (0, 0, 1) is 0x100. Pure black instead becomes
    // the FL_BLACK palette index, as checked above.
    area->setColor(0, 0, 1);
    for (const Fl_Widget* part : parts)
        EXPECT_EQ(part->color(), 0x00000100u);
}

TEST_F(Layouts, DialogRowsSitInsideTheColumnMargins)
{
    makeWindow(400, 200);
    auto* content = new Xom_VHLayout(0, 0, 400, 200);
    content->column->top->layout->spacing(10);
    // Margins of 10 on the left, right and top and 0 at the bottom give the column layout (10, 10,
    // 380, 190).
    content->column->setMargins(10, 10, 10, 0);
    EXPECT_EQ(rectOf(content->column->layout), (Rect{10, 10, 380, 190}));
    std::vector<Fl_Box*> fields;
    for (int i = 0; i < 2; ++i)
        fields.push_back(addBoxes(content->addHLayout(25, 0), {{0, 0, 100, 25}}).front());
    layOut();
    // A row shrinks to what it holds.
    EXPECT_EQ(rectOf(content->column->top->layout->child(0)), (Rect{10, 10, 100, 25}));
    EXPECT_EQ(rectOf(fields[0]), (Rect{10, 10, 100, 25}));
    // The second field is at 10 + 25 + 10, the row height plus the spacing of 10 set above.
    EXPECT_EQ(rectOf(fields[1]), (Rect{10, 45, 100, 25}));
}

namespace {

// The framed group drawn alone into an offscreen image, with a red child filling it.
class FramedGroupPicture {
public:
    FramedGroupPicture(int w, int h, const char* label, Fl_Align align)
    {
        // With no current group, the group is a top-level widget that the window does not own; the
        // unique_ptr frees it.
        Fl_Group::current(nullptr);
        group = std::make_unique<Xom_Group>(0, 0, w, h, label);
        group->align(align);
        group->color(fl_rgb_color(0, 200, 0));
        group->selection_color(fl_rgb_color(0, 0, 200));
        group->labelcolor(fl_rgb_color(250, 250, 250));
        // The red child covers the whole group, so any white inside the frame shows where drawing
        // was clipped.
        addBoxes(group.get(), {{0, 0, w, h}}).front()->box(FL_FLAT_BOX);
        group->child(0)->color(fl_rgb_color(200, 0, 0));
        // The label size is measured before drawing, so tests can predict where the label's gap
        // falls.
        group->measure_label(labelWidth, labelHeight);

        Fl_Image_Surface surface(w, h);
        // Drawing goes to the offscreen surface from here on. The white fill marks every pixel the
        // group leaves untouched.
        surface.set_current();
        fl_color(FL_WHITE);
        fl_rectf(0, 0, w, h);
        surface.draw(group.get());
        // surface.image() returns a new image that the caller owns.
        picture.reset(surface.image());
        // Switches drawing back to the display, so later drawing in other tests does not go to a
        // destroyed surface.
        Fl_Display_Device::display_device()->set_current();
    }

    // 'r', 'g', 'b' for the child, the group's colour and the frame; 'w' where nothing was
    // drawn; '?' for anything else (label text).
    char at(int x, int y) const
    {
        const auto* data = reinterpret_cast<const uchar*>(picture->data()[0]);
        // Rows are taken as packed, w() * d() bytes each, with the first three bytes of each pixel
        // being red, green and blue.
        const uchar* p = data + (y * picture->w() + x) * picture->d();
        if (p[0] == 200 && p[1] == 0 && p[2] == 0)
            return 'r';
        if (p[0] == 0 && p[1] == 200 && p[2] == 0)
            return 'g';
        if (p[0] == 0 && p[1] == 0 && p[2] == 200)
            return 'b';
        if (p[0] == 255 && p[1] == 255 && p[2] == 255)
            return 'w';
        return '?';
    }

    std::unique_ptr<Xom_Group> group;
    std::unique_ptr<Fl_RGB_Image> picture;
    // Filled by measure_label; 0 until then.
    int labelWidth = 0;
    int labelHeight = 0;
};

} // namespace

TEST_F(Layouts, FramedGroupWithoutLabelFramesItsEdgesAndClipsItsChildren)
{
    const FramedGroupPicture picture(100, 60, nullptr, FL_ALIGN_INSIDE | FL_ALIGN_LEFT);
    // Frame on all four edges.
    EXPECT_EQ(picture.at(50, 0), 'b');
    EXPECT_EQ(picture.at(0, 30), 'b');
    EXPECT_EQ(picture.at(99, 30), 'b');
    EXPECT_EQ(picture.at(50, 59), 'b');
    // Children only inside (2, 1, 96, 57).
    EXPECT_EQ(picture.at(1, 30), 'w');
    EXPECT_EQ(picture.at(2, 30), 'r');
    EXPECT_EQ(picture.at(97, 30), 'r');
    EXPECT_EQ(picture.at(98, 30), 'w');
    EXPECT_EQ(picture.at(50, 1), 'r');
    EXPECT_EQ(picture.at(50, 57), 'r');
    EXPECT_EQ(picture.at(50, 58), 'w');
}

struct LabelCase {
    const char* name;
    Fl_Align align;
    // Returns where the label's gap starts, given the group width and the padded label width.
    std::function<int(int w, int labelWidth)> offset; // of the label's gap from the left edge
};

// Worked example with the right alignment: for a width of 300, the gap starts at 300 - lw - 8. For
// the centre alignment, it starts at 150 - lw / 2 - 2.
TEST_F(Layouts, FramedGroupSetsItsLabelIntoTheTopEdge)
{
    const std::vector<LabelCase> cases = {
        {"left", FL_ALIGN_INSIDE | FL_ALIGN_LEFT, [](int, int) { return 4; }},
        {"right", FL_ALIGN_INSIDE | FL_ALIGN_RIGHT, [](int w, int lw) { return w - lw - 8; }},
        {"centre", FL_ALIGN_INSIDE, [](int w, int lw) { return w / 2 - lw / 2 - 2; }},
    };
    for (const LabelCase& c : cases) {
        SCOPED_TRACE(c.name);
        const FramedGroupPicture picture(300, 100, "Levels", c.align);
        // The label box is taken as 4 pixels wider and 2 pixels taller than the measured text.
        const int lw = picture.labelWidth + 4;
        const int lh = picture.labelHeight + 2;
        ASSERT_GT(picture.labelWidth, 0);
        const int gap = c.offset(300, lw);
        const int frameY = lh / 2;
        // The frame starts half a label height down; the label's background hides it.
        EXPECT_EQ(picture.at(1, frameY - 1), 'w');
        // Frame just left of the gap, group colour from the gap through gap + lw + 3, and frame
        // again from gap + lw + 4.
        EXPECT_EQ(picture.at(gap - 1, frameY), 'b');
        EXPECT_EQ(picture.at(gap, frameY), 'g');
        EXPECT_EQ(picture.at(gap + lw + 3, frameY), 'g');
        EXPECT_EQ(picture.at(gap + lw + 4, frameY), 'b');
        EXPECT_EQ(picture.at(0, frameY + 5), 'b');
        // Children start below the label.
        EXPECT_EQ(picture.at(150, lh), 'w');
        EXPECT_EQ(picture.at(150, lh + 1), 'r');
    }
}
