// Mouse handling of the grid: one table of clicks and drags (selection and
// notifications out), border sizing, double clicks sent through the window
// as the platform delivers them, auto-scroll and the title tip.
#include "GridInputHarness.h"

#include <gtest/gtest.h>

#include <QCursor>
#include <QScrollBar>

#include <functional>
#include <string>

using namespace gridtest;

namespace {

// The tables expect this note for the command the grid queues after a click; it arrives only once
// events are processed.
constexpr Note kCommand{0, 0, 0};

// Mouse events go to the viewport, since that is the widget the grid's mouse tests press, move and
// release on.
void Press(Fixture& f, QPoint p, Qt::KeyboardModifiers mods = {})
{
    QTest::mousePress(f.grid->viewport(), Qt::LeftButton, mods, p);
}
void Release(Fixture& f, QPoint p, Qt::KeyboardModifiers mods = {})
{
    QTest::mouseRelease(f.grid->viewport(), Qt::LeftButton, mods, p);
}
// Press and release happen at one point with the same modifiers, with no move between them, so the
// gesture is never taken as a drag.
void Click(Fixture& f, QPoint p, Qt::KeyboardModifiers mods = {})
{
    Press(f, p, mods);
    Release(f, p, mods);
}

// setup may be left empty and runs before act. selection uses an empty CCellRange for "no valid
// selection".
struct MouseCase {
    const char* name;
    std::function<void(Fixture&)> setup;
    std::function<void(Fixture&)> act;
    CCellRange selection;
    CCellID focus;
    std::vector<Note> notes;        // including the queued command
};

void PrintTo(const MouseCase& c, std::ostream* os) { *os << c.name; }

// 6 x 6, one fixed row and column; cells are 50 x 20 after a 30 px fixed column.
const MouseCase kMouse[] = {
    {"click", {}, [](Fixture& f) { Click(f, f.CellCenter(2, 2)); }, {2, 2, 2, 2}, {2, 2},
     {{LVN_ITEMCHANGING, 2, 2}, {LVN_ITEMCHANGED, 2, 2}, {NM_CLICK, 2, 2}, kCommand}},
    {"click below the last row", {}, [](Fixture& f) { Click(f, QPoint(100, 190)); }, {}, {}, {}},
    {"click right of the last column", {}, [](Fixture& f) { Click(f, QPoint(350, 30)); }, {}, {}, {}},
    {"drag selects the block",
     {},
     [](Fixture& f) {
         // The drag reports LVN_ITEMCHANGING with the pressed cell and LVN_ITEMCHANGED with the
         // final one: one pair for the whole drag, not one per move.
         Press(f, f.CellCenter(1, 1));
         QTest::mouseMove(f.grid->viewport(), f.CellCenter(2, 2));
         QTest::mouseMove(f.grid->viewport(), f.CellCenter(3, 2));
         Release(f, f.CellCenter(3, 2));
     },
     {1, 1, 3, 2}, {3, 2},
     {{LVN_ITEMCHANGING, 1, 1}, {LVN_ITEMCHANGED, 3, 2}, {NM_CLICK, 1, 1}, kCommand}},
    {"shift click extends from the anchor",
     [](Fixture& f) { f.Focus(1, 1); },
     [](Fixture& f) { Click(f, f.CellCenter(3, 4), Qt::ShiftModifier); },
     {1, 1, 3, 4}, {3, 4},
     {{LVN_ITEMCHANGING, 3, 4}, {LVN_ITEMCHANGED, 3, 4}, {NM_CLICK, 3, 4}, kCommand}},
    {"shift click without anchor extends from the focus",
     [](Fixture& f) {
         // Clearing the anchor after focusing makes Shift+click span from the focus cell (2,2) to
         // (1,1).
         f.Focus(2, 2);
         f.grid->m_SelectionStartCell = CCellID();
     },
     [](Fixture& f) { Click(f, f.CellCenter(1, 1), Qt::ShiftModifier); },
     {1, 1, 2, 2}, {1, 1},
     {{LVN_ITEMCHANGING, 1, 1}, {LVN_ITEMCHANGED, 1, 1}, {NM_CLICK, 1, 1}, kCommand}},
    {"ctrl click adds",
     [](Fixture& f) { f.Focus(1, 1); },
     [](Fixture& f) { Click(f, f.CellCenter(3, 3), Qt::ControlModifier); },
     {1, 1, 3, 3}, {3, 3},
     {{LVN_ITEMCHANGING, 3, 3}, {LVN_ITEMCHANGED, 3, 3}, {NM_CLICK, 3, 3}, kCommand}},
    {"ctrl click on a selected cell deselects it silently",
     [](Fixture& f) {
         // Starting from (1,1)-(1,2) with no notes, Ctrl+clicking (1,2) removes it from the
         // selection. The focus still moves there, and the only note is the command.
         f.Focus(1, 1);
         f.grid->SetSelectedRange(1, 1, 1, 2);
         f.owner.notes.clear();
     },
     [](Fixture& f) { Click(f, f.CellCenter(1, 2), Qt::ControlModifier); },
     {1, 1, 1, 1}, {1, 2}, {kCommand}},
    {"corner selects all", {}, [](Fixture& f) { Click(f, QPoint(10, 10)); }, {1, 1, 5, 5}, {},
     {{LVN_ITEMCHANGING, 0, 0}, {LVN_ITEMCHANGED, -1, -1}, {NM_CLICK, 0, 0}, kCommand}},
    {"header selects the column", {}, [](Fixture& f) { Click(f, QPoint(105, 10)); }, {1, 2, 5, 2}, {},
     {{LVN_ITEMCHANGING, 0, 2}, {LVN_ITEMCHANGED, -1, -1}, {NM_CLICK, 0, 2}, kCommand}},
    {"header drag selects columns",
     {},
     [](Fixture& f) {
         // Column 0 spans x 0..29 and each body column spans 50 px, so x 105 lies in column 2 and
         // x 205 in column 4. The header drag therefore selects columns 2 to 4, with the focus at
         // (1,4).
         Press(f, QPoint(105, 10));
         QTest::mouseMove(f.grid->viewport(), QPoint(205, 10));
         Release(f, QPoint(205, 10));
     },
     {1, 2, 5, 4}, {1, 4},
     {{LVN_ITEMCHANGING, 0, 2}, {LVN_ITEMCHANGED, 1, 4}, {NM_CLICK, 0, 2}, kCommand}},
    {"fixed column selects the row", {}, [](Fixture& f) { Click(f, QPoint(10, 70)); }, {3, 1, 3, 5}, {},
     {{LVN_ITEMCHANGING, 3, 0}, {LVN_ITEMCHANGED, -1, -1}, {NM_CLICK, 3, 0}, kCommand}},
    {"list mode click selects the row",
     [](Fixture& f) { f.grid->SetListMode(true); },
     [](Fixture& f) { Click(f, f.CellCenter(2, 3)); },
     {2, 1, 2, 5}, {2, 3},
     {{LVN_ITEMCHANGING, 2, 3}, {LVN_ITEMCHANGED, 2, 3}, {NM_CLICK, 2, 3}, kCommand}},
    {"right click moves the focus only",
     [](Fixture& f) { f.Focus(1, 1); },
     [](Fixture& f) { QTest::mouseClick(f.grid->viewport(), Qt::RightButton, {}, f.CellCenter(3, 3)); },
     {1, 1, 1, 1}, {3, 3}, {{NM_RCLICK, 3, 3}}},
};

class MouseTable : public ::testing::TestWithParam<MouseCase> {};

// Every case starts with no selection and no notes. The check also requires the mouse mode back at
// idle and the auto-scroll timer gone after the release.
TEST_P(MouseTable, SelectsAndNotifies)
{
    const MouseCase& c = GetParam();
    Fixture f;
    f.grid->m_bEditable = false;
    f.grid->ResetSelectedRange();
    f.owner.notes.clear();
    if (c.setup) c.setup(f);
    c.act(f);
    // The command is posted rather than sent, so it reaches the owner only here.
    QCoreApplication::processEvents();          // the posted command
    EXPECT_EQ(f.grid->GetSelectedCellRange().IsValid() ? f.grid->GetSelectedCellRange() : CCellRange(),
              c.selection);
    EXPECT_EQ(f.grid->GetFocusCell(), c.focus);
    EXPECT_EQ(f.owner.notes, c.notes);
    EXPECT_EQ(f.grid->m_MouseMode, MODE_IDLE);
    EXPECT_EQ(f.grid->m_nTimerID, 0);
}

INSTANTIATE_TEST_SUITE_P(Mouse, MouseTable, ::testing::ValuesIn(kMouse), CaseName());

// Column 2 holds "1,2" through "5,2", with rows 1 and 2 overwritten by "b" and "a". An ascending
// sort puts "3,2" first and "b" last. A second click on the same header reverses the order.
TEST(GridMouse, HeaderClickSortsWhenAsked)
{
    Fixture f;
    f.grid->m_bSortOnClick = true;
    f.grid->SetItemText(1, 2, "b");
    f.grid->SetItemText(2, 2, "a");
    Click(f, QPoint(105, 10));
    EXPECT_EQ(f.grid->GetSortColumn(), 2);
    EXPECT_TRUE(f.grid->GetSortAscending());
    EXPECT_EQ(f.grid->GetItemText(1, 2), "3,2");       // by character code: digits before letters
    EXPECT_EQ(f.grid->GetItemText(5, 2), "b");
    Click(f, QPoint(105, 10));
    EXPECT_FALSE(f.grid->GetSortAscending());
    EXPECT_EQ(f.grid->GetItemText(1, 2), "b");
}

// Expected widths are the release x minus the origin 80: 160 gives 80. At x 20, the width is 0
// when hiding is allowed and 1 when it is not. At x 5000 the upper clamp gives 1 + viewport width
// - 30. Column 1 must stay at 50 in every case.
TEST(GridMouse, BorderDragSizesTheColumn)
{
    // Column 2 spans x 80..129; its right border is gripped at 128. A drag
    // never takes the border left of the column's origin, nor further right
    // than the view's width past it.
    struct Case { bool allowHide; int moveTo; int width; };
    for (const Case& c : {Case{true, 160, 80}, Case{true, 20, 0}, Case{false, 20, 1}, Case{true, 5000, -1}}) {
        Fixture f;
        f.grid->m_bAllowColHide = c.allowHide;
        // A move from elsewhere, then onto the grip, so the hover itself sets the sizing cursor
        // and the over-border mode before the press.
        QTest::mouseMove(f.grid->viewport(), QPoint(300, 100));
        QTest::mouseMove(f.grid->viewport(), QPoint(128, 10));
        EXPECT_EQ(f.grid->viewport()->cursor().shape(), Qt::SizeHorCursor);
        EXPECT_EQ(f.grid->m_MouseMode, MODE_OVER_COLUMN_BORDER);
        Press(f, QPoint(128, 10));
        EXPECT_EQ(f.grid->m_MouseMode, MODE_SIZING_COLUMN);
        QTest::mouseMove(f.grid->viewport(), QPoint(c.moveTo, 10));
        Release(f, QPoint(c.moveTo, 10));
        const int expected = c.width >= 0 ? c.width : 1 + f.grid->viewport()->width() - 30;
        EXPECT_EQ(f.grid->GetColumnWidth(2), expected) << c.moveTo;
        EXPECT_EQ(f.grid->GetColumnWidth(1), 50);
        EXPECT_NE(f.grid->m_MouseMode, MODE_SIZING_COLUMN);
    }
}

// The drag grips the bottom border of row 2 from the fixed column; releasing at y 73 gives 73 - 40
// = 33.
TEST(GridMouse, RowBorderDragSizesTheRow)
{
    Fixture f;
    // Row 2 spans y 40..59.
    QTest::mouseMove(f.grid->viewport(), QPoint(300, 100));
    QTest::mouseMove(f.grid->viewport(), QPoint(10, 58));
    EXPECT_EQ(f.grid->viewport()->cursor().shape(), Qt::SizeVerCursor);
    Press(f, QPoint(10, 58));
    QTest::mouseMove(f.grid->viewport(), QPoint(10, 73));
    Release(f, QPoint(10, 73));
    EXPECT_EQ(f.grid->GetRowHeight(2), 33);
}

// x 51 lies just right of the border at 50, and the double click fits column 1 to its long
// heading. Column 2, under the pointer, keeps its 50 px.
TEST(GridMouse, DoubleClickRightOfABorderFitsTheColumnLeftOfIt)
{
    Fixture f;
    f.grid->SetItemText(0, 1, "a heading much wider than fifty pixels");
    f.grid->SetColumnWidth(1, 20);           // column 1: 30..49, column 2 starts at 50
    f.DoubleClick(QPoint(51, 10));
    EXPECT_GT(f.grid->GetColumnWidth(1), 100);
    EXPECT_EQ(f.grid->GetColumnWidth(2), 50);
}

// The double click selects and clicks as a single click does, then begins the label edit before
// NM_DBLCLK. A second changed-and-click pair follows. Command notes are filtered out and counted
// separately, two in all.
TEST(GridMouse, DoubleClickOnACellEditsItInTheOrderOfARealOne)
{
    Fixture f;
    f.grid->ResetSelectedRange();
    f.owner.notes.clear();
    f.DoubleClick(f.CellCenter(2, 2));
    QCoreApplication::processEvents();
    std::vector<Note> notes;
    for (const Note& n : f.owner.notes)
        if (n != kCommand) notes.push_back(n);
    EXPECT_EQ(notes, (std::vector<Note>{{LVN_ITEMCHANGING, 2, 2},
                                        {LVN_ITEMCHANGED, 2, 2},
                                        {NM_CLICK, 2, 2},
                                        {LVN_BEGINLABELEDIT, 2, 2},
                                        {NM_DBLCLK, 2, 2},
                                        {LVN_ITEMCHANGED, 2, 2},
                                        {NM_CLICK, 2, 2}}));
    EXPECT_EQ(f.owner.commands, 2);
    ASSERT_NE(f.OpenEditor(), nullptr);
    EXPECT_EQ(f.grid->GetEditCell(), CCellID(2, 2));
}

// A click on the text of the cell that already has focus opens the editor on release, with no
// item-change notes. The cursor lands at 3, the end of the cell's text "2,2".
TEST(GridMouse, ClickOnTheFocusCellTextEditsOnRelease)
{
    Fixture f;
    f.Focus(2, 2);
    Click(f, f.CellCenter(2, 2));
    QCoreApplication::processEvents();
    EXPECT_EQ(f.owner.notes, (std::vector<Note>{{LVN_BEGINLABELEDIT, 2, 2}, kCommand}));
    ASSERT_NE(f.OpenEditor(), nullptr);
    EXPECT_EQ(f.OpenEditor()->cursorPosition(), 3);
}

// A move of (2,1), within the drag distance, still counts as a click on the focus cell, so the
// editor opens.
TEST(GridMouse, AJitterOfAClickIsNoDrag)
{
    Fixture f;
    f.Focus(2, 2);
    Press(f, f.CellCenter(2, 2));
    QTest::mouseMove(f.grid->viewport(), f.CellCenter(2, 2) + QPoint(2, 1));
    Release(f, f.CellCenter(2, 2) + QPoint(2, 1));
    EXPECT_NE(f.OpenEditor(), nullptr) << "a move within the drag distance keeps the click";
    EXPECT_EQ(f.grid->GetFocusCell(), CCellID(2, 2));
}

// A move one pixel past startDragDistance turns the press on the focus cell into a drag. No editor
// opens, and the focus cell and selection are cleared.
TEST(GridMouse, ARealDragOfTheFocusCellIsAReleasedDrag)
{
    Fixture f;
    f.Focus(2, 2);
    Press(f, f.CellCenter(2, 2));
    QTest::mouseMove(f.grid->viewport(), f.CellCenter(2, 2) + QPoint(0, QApplication::startDragDistance() + 1));
    Release(f, f.CellCenter(2, 2));
    EXPECT_EQ(f.OpenEditor(), nullptr);
    EXPECT_EQ(f.grid->GetFocusCell(), CCellID());
    EXPECT_EQ(f.grid->GetSelectedCount(), 0);
}

// A move event with no button held tells the grid the release happened elsewhere. Selection must
// stop, the timer must go, and the selection must stay at (1,1).
TEST(GridMouse, SelectionStopsWhenTheButtonCameUpUnseen)
{
    Fixture f;
    f.grid->m_bEditable = false;
    Press(f, f.CellCenter(1, 1));
    ASSERT_EQ(f.grid->m_MouseMode, MODE_SELECT_CELLS);
    // A move without the button (the release went elsewhere).
    QMouseEvent move(QEvent::MouseMove, QPointF(f.CellCenter(3, 3)), f.grid->viewport()->mapToGlobal(QPointF(f.CellCenter(3, 3))),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(f.grid->viewport(), &move);
    EXPECT_EQ(f.grid->m_MouseMode, MODE_IDLE);
    EXPECT_EQ(f.grid->m_nTimerID, 0);
    EXPECT_EQ(f.grid->GetSelectedCellRange(), CCellRange(1, 1, 1, 1));
}

// The press on a body cell starts the auto-scroll timer.
TEST(GridMouse, DraggingBelowTheGridScrollsAndExtends)
{
    Fixture f(40, 6);
    f.grid->m_bEditable = false;
    Press(f, f.CellCenter(1, 1));
    ASSERT_EQ(f.grid->m_nTimerID, AUTOSCROLL_TIMER_ID);
    // Down to the bottom edge, then out below the grid.
    const CCellID lastShown = f.grid->GetCellFromPt(QPoint(100, f.grid->viewport()->height() - 5));
    QTest::mouseMove(f.grid->viewport(), QPoint(100, f.grid->viewport()->height() - 5));
    ASSERT_EQ(f.grid->GetFocusCell().row, lastShown.row);
    const int startRow = f.grid->GetFocusCell().row;
    // The cursor is placed below the viewport with QCursor::setPos instead of a move event, so
    // only the timer can advance the focus and scroll. The wait lasts until the focus is three
    // rows further down.
    QCursor::setPos(f.grid->viewport()->mapToGlobal(QPoint(100, f.grid->viewport()->height() + 30)));
    ASSERT_TRUE(wbtest::WaitFor([&] { return f.grid->GetFocusCell().row >= startRow + 3; }));
    EXPECT_GT(f.grid->verticalScrollBar()->value(), 0);
    const CCellRange sel = f.grid->GetSelectedCellRange();
    EXPECT_EQ(sel.GetMinRow(), 1);
    EXPECT_GE(sel.GetMaxRow(), f.grid->GetFocusCell().row - 1);
    const CCellID bottom = f.grid->GetCellFromPt(QPoint(100, f.grid->viewport()->height() - 1));
    EXPECT_GE(sel.GetMaxRow(), bottom.row - 1);
    // After release, the timer is gone and 80 ms of event pumping must not move the focus. The
    // cursor is then put back over the window so later tests start with it there.
    Release(f, f.grid->viewport()->mapFromGlobal(QCursor::pos()));
    EXPECT_EQ(f.grid->m_nTimerID, 0);
    const int stopped = f.grid->GetFocusCell().row;
    wbtest::Pump(std::chrono::milliseconds(80));
    EXPECT_EQ(f.grid->GetFocusCell().row, stopped);
    QCursor::setPos(f.window.mapToGlobal(QPoint(0, 0)));
}

// The tip appears only over text wider than its cell, padded with one space on each side. A key
// press, leaving the cell and a click each hide it.
TEST(GridMouse, TitleTipOverACutOffTextHidesOnKeyAndClick)
{
    Fixture f;
    TestGrid* grid = f.grid;
    f.grid->SetItemText(2, 2, "a text much wider than its fifty pixels");
    QTest::mouseMove(f.grid->viewport(), f.CellCenter(2, 1));
    EXPECT_FALSE(grid->m_TitleTip.isVisible()) << "a text that fits shows no tip";
    QTest::mouseMove(f.grid->viewport(), f.CellCenter(2, 2));
    ASSERT_TRUE(grid->m_TitleTip.isVisible());
    EXPECT_EQ(grid->m_TitleTip.ShownText(), " a text much wider than its fifty pixels ");
    QTest::keyClick(f.grid, Qt::Key_Shift);
    EXPECT_FALSE(grid->m_TitleTip.isVisible());

    // A move to another cell and back shows the tip again, since it was hidden by the key press.
    QTest::mouseMove(f.grid->viewport(), f.CellCenter(2, 1));
    QTest::mouseMove(f.grid->viewport(), f.CellCenter(2, 2));
    ASSERT_TRUE(grid->m_TitleTip.isVisible());
    QTest::mouseMove(f.grid->viewport(), f.CellCenter(3, 3));
    EXPECT_FALSE(grid->m_TitleTip.isVisible()) << "leaving the cell hides the tip";

    QTest::mouseMove(f.grid->viewport(), f.CellCenter(2, 2));
    ASSERT_TRUE(grid->m_TitleTip.isVisible());
    Click(f, f.CellCenter(2, 2));
    EXPECT_FALSE(grid->m_TitleTip.isVisible());
}

} // namespace
