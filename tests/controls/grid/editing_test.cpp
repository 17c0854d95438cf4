// In-place editing through the grid: the owner's refusals, Tab and Escape,
// typed text that starts an edit, read-only cells.
#include "GridInputHarness.h"

#include <gtest/gtest.h>

#include <QInputMethodEvent>
#include <QPointer>

using namespace gridtest;

namespace {

// Polls until an editor is open and not closing, and the grid reports it editing the given cell.
// Returns whether that happened within WaitFor's wait.
bool WaitEditorAt(Fixture& f, int row, int col)
{
    return wbtest::WaitFor([&] { return f.OpenEditor() && f.grid->GetEditCell() == CCellID(row, col); });
}

// Uses Editor(), which also finds an editor on its way out, so this waits until the widget is
// actually gone, not just closed.
bool WaitNoEditor(Fixture& f)
{
    return wbtest::WaitFor([&] { return f.Editor() == nullptr; });
}

TEST(GridEditing, RefusedBeginOpensNothing)
{
    Fixture f;
    f.Focus(2, 2);
    // The begin answer of -1 refuses both F2 and the typed X. Each attempt still asks the owner,
    // which gives two begin notifications, and neither one opens an editor or changes the text.
    f.owner.beginEditAnswer = -1;
    QTest::keyClick(f.grid, Qt::Key_F2);
    QTest::keyClick(f.grid, Qt::Key_X);
    // Gives a deferred editor opening the time to appear, so that its absence afterwards means
    // something.
    wbtest::Pump(std::chrono::milliseconds(20));
    EXPECT_EQ(f.Editor(), nullptr);
    EXPECT_EQ(f.grid->GetItemText(2, 2), "2,2");
    EXPECT_EQ(f.owner.notes, (std::vector<Note>{{LVN_BEGINLABELEDIT, 2, 2}, {LVN_BEGINLABELEDIT, 2, 2}}));
}

TEST(GridEditing, EndAnswerDecidesTextAndModifiedState)
{
    struct Case { long answer; QString text; bool modified; };
    // A fresh fixture for each case keeps the modified flag and the notes apart. With -1, the old
    // text and the unmodified state survive; with 0, the typed "xyz" is stored and both the cell
    // and the grid become modified.
    for (const Case& c : {Case{-1, "2,2", false}, Case{0, "xyz", true}}) {
        Fixture f;
        f.Focus(2, 2);
        f.owner.endEditAnswer = c.answer;
        QTest::keyClicks(f.grid, "x");                 // typed text replaces the old one
        ASSERT_TRUE(WaitEditorAt(f, 2, 2));
        QTest::keyClicks(f.OpenEditor(), "yz");
        QTest::keyClick(f.OpenEditor(), Qt::Key_Return);
        ASSERT_TRUE(WaitNoEditor(f));
        EXPECT_EQ(f.grid->GetItemText(2, 2), c.text) << c.answer;
        EXPECT_EQ(bool(f.grid->GetItemState(2, 2) & STATE_MODIFIED), c.modified) << c.answer;
        EXPECT_EQ(f.grid->GetModified(), c.modified) << c.answer;
        EXPECT_EQ(f.owner.notes, (std::vector<Note>{{LVN_BEGINLABELEDIT, 2, 2}, {LVN_ENDLABELEDIT, 2, 2}}));
        // After the edit ends, the focus cell is unchanged and keyboard focus is back on the grid.
        EXPECT_EQ(f.grid->GetFocusCell(), CCellID(2, 2));
        EXPECT_TRUE(f.grid->hasFocus());
    }
}

TEST(GridEditing, UnchangedTextAndEscapeSendNoEnd)
{
    Fixture f;
    f.Focus(1, 1);
    QTest::keyClick(f.grid, Qt::Key_F2);
    ASSERT_TRUE(WaitEditorAt(f, 1, 1));
    EXPECT_EQ(f.OpenEditor()->text(), "1,1");
    // Return with the text unchanged closes the editor without asking the owner to end the edit.
    QTest::keyClick(f.OpenEditor(), Qt::Key_Return);
    ASSERT_TRUE(WaitNoEditor(f));

    QTest::keyClick(f.grid, Qt::Key_F2);
    ASSERT_TRUE(WaitEditorAt(f, 1, 1));
    QTest::keyClicks(f.OpenEditor(), "changed");
    // Escape discards the typed change, also without an end notification, so only the two begin
    // notifications are recorded.
    QTest::keyClick(f.OpenEditor(), Qt::Key_Escape);
    ASSERT_TRUE(WaitNoEditor(f));

    EXPECT_EQ(f.grid->GetItemText(1, 1), "1,1");
    EXPECT_FALSE(f.grid->GetModified());
    EXPECT_EQ(f.owner.notes, (std::vector<Note>{{LVN_BEGINLABELEDIT, 1, 1}, {LVN_BEGINLABELEDIT, 1, 1}}));
}

TEST(GridEditing, TabAndShiftTabCarryTheEditOn)
{
    Fixture f;
    f.Focus(1, 1);
    QTest::keyClicks(f.grid, "a");
    ASSERT_TRUE(WaitEditorAt(f, 1, 1));
    QTest::keyClick(f.OpenEditor(), Qt::Key_Tab);
    ASSERT_TRUE(WaitEditorAt(f, 1, 2));
    // Tab commits "a" to (1,1) and opens an editor on (1,2), moving the focus along with it.
    // Shift+Tab does the same in reverse, committing "b" to (1,2).
    EXPECT_EQ(f.grid->GetItemText(1, 1), "a");
    EXPECT_EQ(f.grid->GetFocusCell(), CCellID(1, 2));
    EXPECT_EQ(f.OpenEditor()->selectedText(), "1,2");        // a key-started edit selects the text
    QTest::keyClicks(f.OpenEditor(), "b");
    QTest::keyClick(f.OpenEditor(), Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_TRUE(WaitEditorAt(f, 1, 1));
    EXPECT_EQ(f.grid->GetItemText(1, 2), "b");
    EXPECT_EQ(f.grid->GetFocusCell(), CCellID(1, 1));
    QTest::keyClick(f.OpenEditor(), Qt::Key_Down);           // arrows end a key-started edit
    ASSERT_TRUE(WaitEditorAt(f, 2, 1));
    QTest::keyClick(f.OpenEditor(), Qt::Key_Escape);
    ASSERT_TRUE(WaitNoEditor(f));
    // Escape on the editor opened by the arrow key leaves the focus where the arrow put it.
    EXPECT_EQ(f.grid->GetFocusCell(), CCellID(2, 1));
}

TEST(GridEditing, TypedPunctuationAndSpaceStartTheEditWithThemselves)
{
    // Each character, the digit included, must open the editor with itself as the whole text and
    // leave the focus where it was. Return then stores that character in the cell.
    for (const char* typed : {"%", " ", "(", "&", "7"}) {
        Fixture f;
        f.Focus(3, 3);
        QTest::keyClicks(f.grid, typed);
        ASSERT_TRUE(WaitEditorAt(f, 3, 3)) << typed;
        EXPECT_EQ(f.OpenEditor()->text(), QString(typed));
        EXPECT_EQ(f.grid->GetFocusCell(), CCellID(3, 3)) << "'" << typed << "' must not move the focus";
        QTest::keyClick(f.OpenEditor(), Qt::Key_Return);
        ASSERT_TRUE(WaitNoEditor(f));
        EXPECT_EQ(f.grid->GetItemText(3, 3), QString(typed));
    }
}

TEST(GridEditing, ASecondEditRequestTypesIntoTheOpenEditor)
{
    Fixture f;
    f.Focus(2, 2);
    // The second request on the same cell appends its text to the editor already open, instead of
    // opening another one, so "a" then "b" gives "ab".
    f.grid->OnEditCell(2, 2, QPoint(-1, -1), GridEditStart::FromText("a"));
    ASSERT_TRUE(WaitEditorAt(f, 2, 2));
    CInPlaceEdit* first = f.OpenEditor();
    f.grid->OnEditCell(2, 2, QPoint(-1, -1), GridEditStart::FromText("b"));
    EXPECT_EQ(f.OpenEditor(), first);
    EXPECT_EQ(first->text(), "ab");
    EXPECT_EQ(f.grid->viewport()->findChildren<CInPlaceEdit*>().size(), 1);
}

TEST(GridEditing, ComposedTextStartsTheEditWithIt)
{
    Fixture f;
    f.Focus(2, 3);
    // The grid must accept input-method events; a committed string starts the edit with that
    // string as its text.
    EXPECT_TRUE(f.grid->testAttribute(Qt::WA_InputMethodEnabled));
    QInputMethodEvent composed;
    composed.setCommitString(QStringLiteral("\u00e9"));
    QApplication::sendEvent(f.grid, &composed);
    ASSERT_TRUE(WaitEditorAt(f, 2, 3));
    EXPECT_EQ(f.OpenEditor()->text(), QStringLiteral("\u00e9"));
}

TEST(GridEditing, ReadOnlyCellsAndGridsOpenNothing)
{
    Fixture f;
    // The read-only bit is set before Focus, so the notes start empty. F2, typing and a double
    // click then each open nothing and send neither begin nor end notifications.
    f.grid->SetItemState(2, 2, f.grid->GetItemState(2, 2) | STATE_READONLY);
    f.Focus(2, 2);
    QTest::keyClick(f.grid, Qt::Key_F2);
    QTest::keyClicks(f.grid, "q");
    f.DoubleClick(f.CellCenter(2, 2));
    wbtest::Pump(std::chrono::milliseconds(20));
    EXPECT_EQ(f.Editor(), nullptr);
    for (const Note& n : f.owner.notes) {
        EXPECT_NE(n.code, LVN_BEGINLABELEDIT);
        EXPECT_NE(n.code, LVN_ENDLABELEDIT);
    }
    f.owner.notes.clear();
    // The direct setter also refuses a read-only cell, without notifying the owner.
    EXPECT_FALSE(f.grid->ValidateAndModifyCellContents(2, 2, "new"));
    EXPECT_TRUE(f.owner.notes.empty());
    EXPECT_EQ(f.grid->GetItemText(2, 2), "2,2");
}

TEST(GridEditing, EditingTheSortedColumnDropsTheSortMark)
{
    Fixture f;
    // Sorting column 2 makes it the sort column. A committed edit in that column resets the sort
    // column to -1.
    f.grid->SortTextItems(2, true);
    ASSERT_EQ(f.grid->GetSortColumn(), 2);
    f.Focus(1, 2);
    QTest::keyClicks(f.grid, "z");
    ASSERT_TRUE(WaitEditorAt(f, 1, 2));
    QTest::keyClick(f.OpenEditor(), Qt::Key_Return);
    ASSERT_TRUE(WaitNoEditor(f));
    EXPECT_EQ(f.grid->GetSortColumn(), -1);
}

TEST(GridEditing, EndEditingEndsTheOpenEditorWhereverTheFocusWent)
{
    Fixture f;
    f.Focus(1, 1);
    QTest::keyClicks(f.grid, "k");
    ASSERT_TRUE(WaitEditorAt(f, 1, 1));
    // The editor stays tied to the cell it opened on. EndEditing commits "k" to (1,1) and leaves
    // the new focus cell (3,3) untouched.
    f.grid->SetFocusCell(3, 3);                  // owner code moves the focus meanwhile
    f.grid->EndEditing();
    ASSERT_TRUE(WaitNoEditor(f));
    EXPECT_EQ(f.grid->GetItemText(1, 1), "k");
    EXPECT_EQ(f.grid->GetItemText(3, 3), "3,3");
}

TEST(GridEditing, DestroyingTheGridWithAnOpenEditorReportsNothing)
{
    auto f = std::make_unique<Fixture>();
    f->Focus(1, 1);
    QTest::keyClicks(f->grid, "k");
    ASSERT_TRUE(WaitEditorAt(*f, 1, 1));
    // The editor is watched through a QPointer because it can outlive the grid until pending
    // deletes are processed. The owner pointer stays valid because the fixture, which holds the
    // owner, outlives the grid.
    QPointer<CInPlaceEdit> editor = f->OpenEditor();
    RecordingOwner* owner = &f->owner;
    owner->notes.clear();
    // Deleting the grid with an editor open must send no end notification or any other
    // notification.
    delete f->grid;
    EXPECT_TRUE(owner->notes.empty());
    EXPECT_TRUE(wbtest::WaitFor([&] { return editor.isNull(); }));
}

} // namespace
