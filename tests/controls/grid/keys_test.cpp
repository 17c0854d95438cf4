// Keyboard handling of the grid, as one table: focus, key and modifiers in;
// focus, selection and notifications out.
#include "GridInputHarness.h"
#include "ShortcutWindow.h"

#include <gtest/gtest.h>


#include <QClipboard>
#include <QGuiApplication>

#include <string>

using namespace gridtest;

namespace {

// One keystroke case on a 6 x 6 grid where the test hides row 4 and column 3. expectSelection is
// the full range after the key. notifies expects exactly the item-changing and item-changed pair,
// both carrying expectFocus.
struct KeyCase {
    const char* name;
    CCellID focus;
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    CCellID expectFocus;
    CCellRange expectSelection;     // invalid: the selection stays the focus cell alone
    bool notifies;                  // -100 and -101 with the new focus cell
    bool listMode = false;
};

// Lets gtest print a case by its name.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

// 6 x 6 with one fixed row and column; row 4 and column 3 are hidden.
const KeyCase kKeys[] = {
    {"down", {1, 1}, Qt::Key_Down, {}, {2, 1}, {2, 1, 2, 1}, true},
    {"down skips a hidden row", {3, 1}, Qt::Key_Down, {}, {5, 1}, {5, 1, 5, 1}, true},
    {"down on the last row", {5, 1}, Qt::Key_Down, {}, {5, 1}, {5, 1, 5, 1}, false},
    {"up on the first body row", {1, 2}, Qt::Key_Up, {}, {1, 2}, {1, 2, 1, 2}, false},
    {"up skips a hidden row", {5, 2}, Qt::Key_Up, {}, {3, 2}, {3, 2, 3, 2}, true},
    {"right skips a hidden column", {1, 2}, Qt::Key_Right, {}, {1, 4}, {1, 4, 1, 4}, true},
    {"left skips a hidden column", {1, 4}, Qt::Key_Left, {}, {1, 2}, {1, 2, 1, 2}, true},
    {"tab", {1, 1}, Qt::Key_Tab, {}, {1, 2}, {1, 2, 1, 2}, true},
    {"tab wraps to the next row", {1, 5}, Qt::Key_Tab, {}, {2, 1}, {2, 1, 2, 1}, true},
    {"tab wraps past a hidden row", {3, 5}, Qt::Key_Tab, {}, {5, 1}, {5, 1, 5, 1}, true},
    {"tab on the last cell stays", {5, 5}, Qt::Key_Tab, {}, {5, 5}, {5, 5, 5, 5}, false},
    {"shift tab wraps to the previous row", {2, 1}, Qt::Key_Backtab, Qt::ShiftModifier, {1, 5}, {1, 5, 1, 5},
     true},
    {"shift tab selects the new cell alone", {2, 2}, Qt::Key_Backtab, Qt::ShiftModifier, {2, 1}, {2, 1, 2, 1},
     true},
    {"shift down extends from the anchor", {1, 1}, Qt::Key_Down, Qt::ShiftModifier, {2, 1}, {1, 1, 2, 1}, true},
    {"shift right extends over the hidden column", {1, 2}, Qt::Key_Right, Qt::ShiftModifier, {1, 4},
     {1, 2, 1, 4}, true},
    {"home", {2, 5}, Qt::Key_Home, {}, {2, 1}, {2, 1, 2, 1}, true},
    {"ctrl home", {5, 5}, Qt::Key_Home, Qt::ControlModifier, {1, 1}, {1, 1, 1, 1}, true},
    {"end", {2, 1}, Qt::Key_End, {}, {2, 5}, {2, 5, 2, 5}, true},
    {"ctrl end", {1, 1}, Qt::Key_End, Qt::ControlModifier, {5, 5}, {5, 5, 5, 5}, true},
    {"escape does nothing", {2, 2}, Qt::Key_Escape, {}, {2, 2}, {2, 2, 2, 2}, false},
    {"alt down is the window's", {2, 2}, Qt::Key_Down, Qt::AltModifier, {2, 2}, {2, 2, 2, 2}, false},
    {"page down with nothing to scroll goes to the last row", {1, 2}, Qt::Key_PageDown, {}, {5, 2}, {5, 2, 5, 2},
     true},
    {"page up with nothing to scroll goes to the first body row", {5, 2}, Qt::Key_PageUp, {}, {1, 2},
     {1, 2, 1, 2}, true},
    {"list mode down selects the row", {1, 2}, Qt::Key_Down, {}, {2, 2}, {2, 1, 2, 5}, true, true},
    {"list mode shift down extends rows", {1, 2}, Qt::Key_Down, Qt::ShiftModifier, {2, 2}, {1, 1, 2, 5}, true,
     true},
};

class KeyTable : public ::testing::TestWithParam<KeyCase> {};

// Each case starts from a fresh Fixture, so hidden lines, list mode and notes never leak between
// rows.
TEST_P(KeyTable, MovesFocusAndSelection)
{
    const KeyCase& c = GetParam();
    Fixture f;
    f.grid->m_bEditable = false;       // keys only move here; editing has its own tests
    // A height or width of 0 hides the line; the table's skip cases rely on these two lines.
    f.grid->SetRowHeight(4, 0);
    f.grid->SetColumnWidth(3, 0);
    if (c.listMode) {
        f.grid->SetListMode(true);
        f.grid->m_bFixedColumnSelection = false;
    }
    f.Focus(c.focus.row, c.focus.col);
    // In list mode, the starting selection becomes the whole focus row, and the notes from that
    // are dropped. Shift+Down then extends from (1,1) to (2,5), and only the key's own notes are
    // compared.
    if (c.listMode) {
        f.grid->SelectRows(c.focus);
        f.owner.notes.clear();
    }

    QTest::keyClick(f.grid, c.key, c.mods);

    EXPECT_EQ(f.grid->GetFocusCell(), c.expectFocus);
    EXPECT_EQ(f.grid->GetSelectedCellRange(), c.expectSelection);
    // When no notification is expected, the list stays empty, so a key that does not move must
    // send nothing at all.
    std::vector<Note> expected;
    if (c.notifies)
        expected = {{LVN_ITEMCHANGING, c.expectFocus.row, c.expectFocus.col},
                    {LVN_ITEMCHANGED, c.expectFocus.row, c.expectFocus.col}};
    EXPECT_EQ(f.owner.notes, expected);
    // A key must leave the mouse state idle and keep keyboard focus in the grid.
    EXPECT_EQ(f.grid->m_MouseMode, MODE_IDLE);
    EXPECT_TRUE(f.grid->hasFocus()) << "the key must not move the focus out of the grid";
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyTable, ::testing::ValuesIn(kKeys), CaseName());

// With 40 rows the view can scroll. Page Down must move the focus by exactly the number of rows
// the top row moved, onto a shown cell.
TEST(GridKeys, PageDownMovesByTheRowsScrolledAndNeverOntoAHiddenRow)
{
    Fixture f(40, 6);
    f.grid->m_bEditable = false;
    f.Focus(1, 1);
    const int topBefore = f.grid->GetTopleftNonFixedCell().row;
    QTest::keyClick(f.grid, Qt::Key_PageDown);
    const int moved = f.grid->GetTopleftNonFixedCell().row - topBefore;
    ASSERT_GT(moved, 0);
    EXPECT_EQ(f.grid->GetFocusCell(), CCellID(1 + moved, 1));
    EXPECT_TRUE(f.grid->IsCellVisible(1 + moved, 1));

    // The row a page lands on is hidden: the focus goes on to the next one shown.
    f.Focus(1, 1);
    // Returning to the top and the same focus makes the second Page Down land on the same row as
    // the first, which is then hidden.
    f.grid->SetScrollPos32(SB_VERT, 0);
    const int landing = 1 + moved;
    f.grid->SetRowHeight(landing, 0);
    QTest::keyClick(f.grid, Qt::Key_PageDown);
    EXPECT_GT(f.grid->GetFocusCell().row, landing);
    EXPECT_GT(f.grid->GetRowHeight(f.grid->GetFocusCell().row), 0);
}

// Cells in the fixture hold "row,col" text, so (3,3) keeping "3,3" shows that only the selected
// block was emptied. Delete must not open an editor.
TEST(GridKeys, DeleteEmptiesTheSelectedCellsAndKeepsTheFocus)
{
    Fixture f;
    f.Focus(1, 1);
    f.grid->SetSelectedRange(1, 1, 2, 2);
    QTest::keyClick(f.grid, Qt::Key_Delete);
    for (int r = 1; r <= 2; ++r)
        for (int c = 1; c <= 2; ++c) EXPECT_EQ(f.grid->GetItemText(r, c), "") << r << "," << c;
    EXPECT_EQ(f.grid->GetItemText(3, 3), "3,3");
    EXPECT_EQ(f.grid->GetFocusCell(), CCellID(1, 1));
    EXPECT_EQ(f.Editor(), nullptr);
}

// A 4 x 4 grid sits under a window that has its own Ctrl+C shortcut. The grid must take the key,
// so fired stays 0, and must copy the selected row as tab-separated text.
TEST(GridKeys, CtrlCCopiesUnderTheWindowsCopyShortcut)
{
    auto* grid = new TestGrid(4, 4, 1, 1);
    ShortcutWindow w(QKeySequence(Qt::CTRL | Qt::Key_C), grid);
    grid->SetItemText(1, 1, "a");
    grid->SetItemText(1, 2, "b");
    grid->setFocus();
    grid->SetFocusCell(1, 1);
    grid->SetSelectedRange(1, 1, 1, 2);
    // The clipboard is emptied first, so any text found afterward comes from this keystroke.
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(w.fired, 0);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "a\tb");
}

// The extra widget gives focus somewhere to go. Ctrl+Tab leaves even though the grid handles Tab,
// and plain Tab leaves once m_bHandleTabKey is off. In both cases the focus cell stays at (1,1).
TEST(GridKeys, TabLeavesTheGridWhenItDoesNotHandleTabAndAlwaysWithCtrl)
{
    Fixture f;
    auto* next = new QWidget(&f.window);
    next->setFocusPolicy(Qt::StrongFocus);
    next->setGeometry(0, 0, 5, 5);
    next->show();
    f.Focus(1, 1);
    QTest::keyClick(f.grid, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_FALSE(f.grid->hasFocus());
    EXPECT_EQ(f.grid->GetFocusCell(), CCellID(1, 1));

    f.grid->setFocus();
    f.grid->m_bHandleTabKey = false;
    QTest::keyClick(f.grid, Qt::Key_Tab);
    EXPECT_FALSE(f.grid->hasFocus());
    EXPECT_EQ(f.grid->GetFocusCell(), CCellID(1, 1));
}

// ResetSelectedRange also clears the focus cell, as the final check shows. With no focus cell,
// neither a movement key nor Ctrl+A may select or notify.
TEST(GridKeys, WithoutAFocusCellKeysAndCommandsDoNothing)
{
    Fixture f;
    f.grid->ResetSelectedRange();
    f.owner.notes.clear();
    QTest::keyClick(f.grid, Qt::Key_Down);
    QTest::keyClick(f.grid, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(f.grid->GetFocusCell(), CCellID());
    EXPECT_EQ(f.grid->GetSelectedCount(), 0);
    EXPECT_TRUE(f.owner.notes.empty());
}

// With one fixed row and column, the 4 x 4 grid has 3 x 3 = 9 body cells, all of which Ctrl+A
// selects. Once the focus cell is gone, the grid passes Ctrl+A to the window, whose shortcut then
// fires once.
TEST(GridKeys, CtrlAIsTheGridsEvenUnderAWindowShortcut)
{
    auto* grid = new TestGrid(4, 4, 1, 1);
    ShortcutWindow w(QKeySequence(Qt::CTRL | Qt::Key_A), grid);
    grid->setFocus();
    grid->SetFocusCell(1, 1);
    QTest::keyClick(grid, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(w.fired, 0);
    EXPECT_EQ(grid->GetSelectedCount(), 9);
    // Without a focus cell the window's shortcut has the key.
    grid->ResetSelectedRange();
    QTest::keyClick(grid, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(w.fired, 1);
}

} // namespace
