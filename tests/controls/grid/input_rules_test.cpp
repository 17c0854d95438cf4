// The grid's key and mouse decisions as tables, without a widget.
#include "GridInputRules.h"

#include <gtest/gtest.h>

#include <Qt>

#include <string>
#include <vector>

using namespace gridinput;

namespace {

// Builds an Axis whose count is the number of sizes and whose size lookup indexes the list. The
// lambda captures the vector by value, so an Axis built from a temporary list such as {20, 0, 20}
// stays usable after this call. A size of 0 marks a hidden line throughout these tables.
Axis MakeAxis(const std::vector<int>& sizes, int fixed)
{
    return Axis{int(sizes.size()), fixed, [sizes](int i) { return sizes[std::size_t(i)]; }};
}

// VirtualKeyFromQt must go by the Qt key itself and not by its raw value. Percent, Ampersand,
// Apostrophe, ParenLeft and Dollar share their numbers with the arrow and Home codes, yet all must
// give VK_NONE. Backtab gives VK_TAB, Enter gives VK_RETURN, and letters and digits keep their own
// code.
TEST(GridKeys, QtKeysNeverPassAsCodes)
{
    struct Case { int qt; int vk; };
    const Case cases[] = {
        {Qt::Key_Percent, VK_NONE},     // 0x25 like Left
        {Qt::Key_Ampersand, VK_NONE},   // 0x26 like Up
        {Qt::Key_Apostrophe, VK_NONE},  // 0x27 like Right
        {Qt::Key_ParenLeft, VK_NONE},   // 0x28 like Down
        {Qt::Key_Dollar, VK_NONE},      // 0x24 like Home
        {Qt::Key_Space, VK_SPACE},
        {Qt::Key_Left, VK_LEFT},
        {Qt::Key_Down, VK_DOWN},
        {Qt::Key_PageUp, VK_PRIOR},
        {Qt::Key_Backtab, VK_TAB},
        {Qt::Key_Enter, VK_RETURN},
        {Qt::Key_F2, VK_F2},
        {Qt::Key_C, 0x43},
        {Qt::Key_Insert, VK_INSERT},
        {Qt::Key_7, 0x37},
    };
    // The Qt code is streamed in hex on failure, so a failing row names its key.
    for (const Case& c : cases)
        EXPECT_EQ(VirtualKeyFromQt(c.qt), c.vk) << std::hex << c.qt;
}

// One row of the navigation table: line sizes for both axes, the focus before the key, the key and
// modifiers, and the expected target. lineChange is expected true only where Tab or Shift+Tab
// wraps onto another row.
struct NavCase {
    const char* name;
    std::vector<int> heights;   // row 0 is fixed
    std::vector<int> widths;    // column 0 is fixed
    CCellID focus;
    int vk;
    bool shift, ctrl;
    CCellID target;
    bool lineChange;
};

// gtest prints a parameter through this overload, so a failing case shows its name instead of raw
// bytes.
void PrintTo(const NavCase& c, std::ostream* os) { *os << c.name; }

// With index 0 fixed on both axes, body rows and columns run from 1 to 4.
const std::vector<int> H5 = {20, 20, 20, 20, 20};       // 4 body rows
const std::vector<int> W5 = {30, 50, 50, 50, 50};       // 4 body columns

// Trace of "tab wraps past hidden row and column": row 2 and column 1 have size 0. From (1,4), Tab
// leaves the last column, skips hidden row 2 to reach row 3, and takes column 2, the first shown
// body column, so lineChange is true. Home and End search within the focus row, while Ctrl+Home
// and Ctrl+End search the whole body.
const NavCase kNav[] = {
    {"down", H5, W5, {1, 1}, VK_DOWN, false, false, {2, 1}, false},
    {"down on last row stays", H5, W5, {4, 1}, VK_DOWN, false, false, {4, 1}, false},
    {"down skips hidden", {20, 20, 0, 0, 20}, W5, {1, 1}, VK_DOWN, false, false, {4, 1}, false},
    {"down onto only hidden rows stays", {20, 20, 20, 0, 0}, W5, {2, 1}, VK_DOWN, false, false, {2, 1}, false},
    {"up stops at first body row", H5, W5, {1, 2}, VK_UP, false, false, {1, 2}, false},
    {"up skips hidden", {20, 20, 0, 20, 20}, W5, {3, 2}, VK_UP, false, false, {1, 2}, false},
    {"right skips hidden", H5, {30, 50, 0, 50, 50}, {1, 1}, VK_RIGHT, false, false, {1, 3}, false},
    {"right on last column stays", H5, W5, {1, 4}, VK_RIGHT, false, false, {1, 4}, false},
    {"left stops at first body column", H5, W5, {2, 1}, VK_LEFT, false, false, {2, 1}, false},
    {"tab wraps to next row", H5, W5, {1, 4}, VK_TAB, false, false, {2, 1}, true},
    {"tab wraps past hidden row and column", {20, 20, 0, 20, 20}, {30, 0, 50, 50, 50}, {1, 4}, VK_TAB,
     false, false, {3, 2}, true},
    {"tab on last cell stays", H5, W5, {4, 4}, VK_TAB, false, false, {4, 4}, false},
    {"tab with no visible row below stays", {20, 20, 20, 0, 0}, W5, {2, 4}, VK_TAB, false, false, {2, 4}, false},
    {"shift tab wraps to previous row", H5, W5, {3, 1}, VK_TAB, true, false, {2, 4}, true},
    {"shift tab wraps to last visible column", H5, {30, 50, 50, 50, 0}, {3, 1}, VK_TAB, true, false, {2, 3}, true},
    {"shift tab on first cell stays", H5, W5, {1, 1}, VK_TAB, true, false, {1, 1}, false},
    {"home", H5, {30, 0, 50, 50, 50}, {3, 4}, VK_HOME, false, false, {3, 2}, false},
    {"ctrl home", H5, {30, 0, 50, 50, 50}, {3, 4}, VK_HOME, false, true, {1, 2}, false},
    {"ctrl home past hidden first row", {20, 0, 20, 20, 20}, W5, {3, 4}, VK_HOME, false, true, {2, 1}, false},
    {"end with trailing hidden columns", H5, {30, 50, 50, 0, 0}, {2, 1}, VK_END, false, false, {2, 2}, false},
    {"end with one body column stays in range", H5, {30, 50}, {2, 1}, VK_END, false, false, {2, 1}, false},
    {"end on first body row stays on that row", H5, W5, {1, 1}, VK_END, false, false, {1, 4}, false},
    {"ctrl end", H5, W5, {1, 1}, VK_END, false, true, {4, 4}, false},
    {"ctrl end with hidden last row", {20, 20, 20, 20, 0}, W5, {1, 1}, VK_END, false, true, {3, 4}, false},
    {"other key stays", H5, W5, {2, 2}, VK_F2, false, false, {2, 2}, false},
};

class NavTable : public ::testing::TestWithParam<NavCase> {};

// Both axes are built with one fixed line, so row 0 and column 0 can never be a target, which is
// why Up and Left stop at index 1.
TEST_P(NavTable, MovesTo)
{
    const NavCase& c = GetParam();
    const KeyTarget t =
        NavigationTarget(MakeAxis(c.heights, 1), MakeAxis(c.widths, 1), c.focus, c.vk, c.shift, c.ctrl);
    EXPECT_EQ(t.cell.row, c.target.row);
    EXPECT_EQ(t.cell.col, c.target.col);
    EXPECT_EQ(t.lineChange, c.lineChange);
}

// gtest test names may hold only letters, digits and underscores, so every other character becomes
// '_'. For example, "down on last row stays" becomes down_on_last_row_stays.
INSTANTIATE_TEST_SUITE_P(Keys, NavTable, ::testing::ValuesIn(kNav),
                         [](const auto& info) {
                             std::string n = info.param.name;
                             // The cast to unsigned char keeps isalnum defined for bytes above
                             // 0x7F.
                             for (char& ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

// Rows 3, 5 and 6 are hidden and row 0 is fixed. From these expectations, the second argument is
// the focus row, the third is how many rows the page moved, and the fourth is the direction. A
// move of 0 sends the target to the end of the axis in that direction. A landing on a hidden row
// then walks on: away from the focus if shown rows remain, otherwise back toward it. Example: 2 +
// 40 is clamped to row 6, which is hidden, so the target walks back past 5 to 4.
TEST(GridKeys, PageTargetStaysOnVisibleRows)
{
    const Axis rows = MakeAxis({20, 20, 20, 0, 20, 0, 0}, 1);
    EXPECT_EQ(PageTargetRow(rows, 1, 2, true), 4);    // lands on hidden 3: goes on down
    EXPECT_EQ(PageTargetRow(rows, 4, 0, true), 4);    // no move: last row, hidden: back up
    EXPECT_EQ(PageTargetRow(rows, 4, -1, false), 2);  // hidden 3: on up
    EXPECT_EQ(PageTargetRow(rows, 4, 0, false), 1);   // no move: first body row
    EXPECT_EQ(PageTargetRow(rows, 2, 40, true), 4);   // clamped to the last row first
    const Axis hiddenTop = MakeAxis({20, 0, 20}, 1);
    // The first body row is hidden, so a move to the top walks down to row 2.
    EXPECT_EQ(PageTargetRow(hiddenTop, 2, 0, false), 2);
}

// A position counts as over a border only when strictly closer than the grip distance to an edge
// of the line. 150 - 148 = 2 passes, while 150 - 147 = 3 fails. Likewise 102 - 100 = 2 passes at
// the near edge and 103 fails.
TEST(GridMouse, Borders)
{
    // Column 2 starts at 100 and is 50 wide; grip distance 3.
    EXPECT_TRUE(OverBorder(148, 100, 50, 2, 3));
    EXPECT_FALSE(OverBorder(147, 100, 50, 2, 3));
    EXPECT_TRUE(OverBorder(102, 100, 50, 2, 3));
    EXPECT_FALSE(OverBorder(103, 100, 50, 2, 3));
    EXPECT_FALSE(OverBorder(1, 0, 50, 0, 3));        // line 0 has no near border
}

struct PressCase {
    const char* name;
    PressFacts facts;
    PressAction action;
    int mode;
    bool moveFocus;
};

// Builds facts for a press on a valid cell, sets each flag named by a pointer to member to true,
// and sets the mouse mode. One call can therefore express any combination of flags. "Beyond the
// cells" is the only case built without it, so it is the only case with validCell left unset.
PressFacts Facts(std::initializer_list<bool PressFacts::*> set, int mode = MODE_IDLE)
{
    PressFacts f;
    f.validCell = true;
    for (auto m : set)
        f.*m = true;
    f.mode = mode;
    return f;
}

// The table fixes the order of precedence. A column border beats a row border. A border found at
// press time moves the focus, while a border already hovered (mode from the last move) does not.
// Ctrl on the focus cell's text selects instead of editing. A press on a selected cell prepares a
// drag only when drag and drop is allowed. The corner, being both a fixed row and a fixed column,
// takes the fixed-row path.
TEST(GridMouse, PressDecisions)
{
    using F = PressFacts;
    const PressCase cases[] = {
        {"beyond the cells", PressFacts{}, PressAction::Ignore, MODE_IDLE, false},
        {"plain body cell", Facts({}), PressAction::SelectCells, MODE_SELECT_CELLS, true},
        {"list mode", Facts({&F::listMode}), PressAction::SelectCells, MODE_SELECT_ROWS, true},
        {"focus text editable", Facts({&F::isFocusCell, &F::inTextArea, &F::editable, &F::selected}),
         PressAction::PrepareEdit, MODE_PREPARE_EDIT, false},
        {"focus text with ctrl", Facts({&F::isFocusCell, &F::inTextArea, &F::editable, &F::ctrl}),
         PressAction::SelectCells, MODE_SELECT_CELLS, true},
        {"focus outside text", Facts({&F::isFocusCell, &F::editable}), PressAction::SelectCells,
         MODE_SELECT_CELLS, true},
        {"ctrl on selected", Facts({&F::selected, &F::ctrl}), PressAction::DeselectWithCtrl, MODE_IDLE, false},
        {"selected, drag allowed", Facts({&F::selected, &F::allowDragAndDrop}), PressAction::PrepareDrag,
         MODE_PREPARE_DRAG, false},
        {"selected, no drag", Facts({&F::selected}), PressAction::SelectCells, MODE_SELECT_CELLS, false},
        {"column border found now", Facts({&F::overColumnBorder, &F::fixedRow}), PressAction::SizeColumn,
         MODE_SIZING_COLUMN, true},
        {"column border before row border", Facts({&F::overColumnBorder, &F::overRowBorder, &F::fixedRow,
                                                   &F::fixedCol}),
         PressAction::SizeColumn, MODE_SIZING_COLUMN, true},
        {"hovered column border", Facts({&F::fixedRow}, MODE_OVER_COLUMN_BORDER), PressAction::SizeColumn,
         MODE_SIZING_COLUMN, false},
        {"hovered row border", Facts({&F::fixedCol}, MODE_OVER_ROW_BORDER), PressAction::SizeRow,
         MODE_SIZING_ROW, false},
        {"fixed row", Facts({&F::fixedRow}), PressAction::FixedRowClick, MODE_IDLE, true},
        {"fixed column", Facts({&F::fixedCol}), PressAction::FixedColumnClick, MODE_IDLE, true},
        {"corner", Facts({&F::fixedRow, &F::fixedCol}), PressAction::FixedRowClick, MODE_IDLE, true},
    };
    // Each check streams the case name, since this loop is not a parameterized table.
    for (const PressCase& c : cases) {
        const PressDecision d = DecidePress(c.facts);
        EXPECT_EQ(d.action, c.action) << c.name;
        EXPECT_EQ(d.mode, c.mode) << c.name;
        EXPECT_EQ(d.moveFocus, c.moveFocus) << c.name;
    }
}

TEST(GridMouse, GrippedLine)
{
    struct Case { const char* name; std::vector<int> sizes; int index; bool nearEdge; bool unhide; int expect; };
    const Case cases[] = {
        {"far edge", {30, 50, 50, 50}, 2, false, true, 2},
        {"near edge grips the one before", {30, 50, 50, 50}, 2, true, true, 1},
        {"near edge onto hidden, unhide", {30, 50, 0, 50}, 3, true, true, 2},
        {"near edge onto hidden, no unhide", {30, 50, 0, 50}, 3, true, false, 1},
        {"far edge of hidden, no unhide", {30, 50, 0, 50}, 2, false, false, 1},
        {"hidden last at its left edge", {30, 50, 50, 0}, 3, true, true, 3},
        {"hidden last, no unhide", {30, 50, 50, 0}, 3, true, false, 3},
        {"right edge of last column", {30, 50, 50, 0}, 3, false, false, 3},
        {"nothing visible before", {0, 0, 50}, 2, true, false, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GrippedLine(MakeAxis(c.sizes, 1), c.index, c.nearEdge, c.unhide, 3), c.expect) << c.name;
}

// Without hiding allowed, the lower bound is origin + 1 (101), which keeps the width at least 1;
// with hiding it is the origin itself. The upper bound is origin + client - fixed + 1 = 100 + 400
// - 30 + 1 = 471. SizeFromRelease is the release position minus the origin, with the same floor of
// 1 when hiding is not allowed.
TEST(GridMouse, SizingClampAndRelease)
{
    // Column origin 100, client 400 wide, fixed columns 30 wide.
    EXPECT_EQ(ClampSizingPos(40, 100, 400, 30, true), 100);
    EXPECT_EQ(ClampSizingPos(40, 100, 400, 30, false), 101);
    EXPECT_EQ(ClampSizingPos(900, 100, 400, 30, false), 471);
    EXPECT_EQ(ClampSizingPos(250, 100, 400, 30, false), 250);
    EXPECT_EQ(SizeFromRelease(100, 100, true), 0);
    EXPECT_EQ(SizeFromRelease(100, 100, false), 1);
    EXPECT_EQ(SizeFromRelease(180, 100, false), 80);
}

// Column 4's left border sits after hidden columns 3 and 2, so auto-size reaches back to 1. Column
// 0 has no line before it, giving -1.
TEST(GridMouse, AutoSizeTarget)
{
    const Axis cols = MakeAxis({30, 50, 0, 0, 50}, 1);
    EXPECT_EQ(AutoSizeTarget(cols, 4, false), 4);
    EXPECT_EQ(AutoSizeTarget(cols, 4, true), 1);     // left border: back past the hidden ones
    EXPECT_EQ(AutoSizeTarget(cols, 0, true), -1);
}

// A point outside the client gives a step per axis and a clamped edge point. Below gives (x,
// client height); above gives (clamped x, 20 + 1), one past the third argument. Left gives (30 +
// 1, y), one past the fourth. Right gives (client width, clamped y). A point inside gives VK_NONE
// on both axes.
TEST(GridMouse, AutoScrollSteps)
{
    const QRect client(0, 0, 300, 200);
    const AutoScrollStep below = AutoScrollFor({150, 260}, client, 20, 30);
    EXPECT_EQ(below.vertical, VK_DOWN);
    EXPECT_EQ(below.verticalEdge, QPoint(150, 200));
    EXPECT_EQ(below.horizontal, VK_NONE);
    const AutoScrollStep upLeft = AutoScrollFor({-50, 5}, client, 20, 30);
    EXPECT_EQ(upLeft.vertical, VK_UP);
    EXPECT_EQ(upLeft.verticalEdge, QPoint(0, 21));
    EXPECT_EQ(upLeft.horizontal, VK_LEFT);
    EXPECT_EQ(upLeft.horizontalEdge, QPoint(31, 5));
    const AutoScrollStep right = AutoScrollFor({400, 500}, client, 20, 30);
    EXPECT_EQ(right.horizontal, VK_RIGHT);
    EXPECT_EQ(right.horizontalEdge, QPoint(300, 200));
    const AutoScrollStep inside = AutoScrollFor({100, 100}, client, 20, 30);
    EXPECT_EQ(inside.vertical, VK_NONE);
    EXPECT_EQ(inside.horizontal, VK_NONE);
}

} // namespace
