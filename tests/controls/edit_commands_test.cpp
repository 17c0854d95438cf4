// The Edit menu's commands as the standard edits and the hex editor answer
// them through the one interface the frame uses.
#include "EditCommands.h"
#include "HexEdit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>

#include <array>
#include <memory>
#include <vector>

namespace {

using Enabled = std::array<bool, 4>; // Cut, Copy, Paste, Select All

// Packs the four answers in the order Cut, Copy, Paste, Select All, so a whole widget state
// compares against one expected array in a single EXPECT_EQ.
Enabled EnabledOf(QWidget* w)
{
    return {IsEditCommandEnabled(w, EditCommand::Cut), IsEditCommandEnabled(w, EditCommand::Copy),
            IsEditCommandEnabled(w, EditCommand::Paste), IsEditCommandEnabled(w, EditCommand::SelectAll)};
}

// Puts bytes on the clipboard in the hex editor's MIME type, laid out as four header bytes
// followed by the payload. Only the first header byte is set, to the payload length, and the rest
// stay zero; the two-byte payload used below gives the header 02 00 00 00. The clipboard takes
// ownership of the QMimeData.
void PutBinaryData(const QByteArray& payload)
{
    QByteArray b(4, 0);
    b[0] = char(payload.size());
    auto* md = new QMimeData;
    md->setData(QString::fromLatin1(CHexEditBase::kBinaryDataMime), b + payload);
    QGuiApplication::clipboard()->setMimeData(md);
}

} // namespace

TEST(EditCommands, LineEditsAnswerByTheirSelectionModeAndTheClipboard)
{
    struct Case {
        const char* name;
        bool readOnly;
        QLineEdit::EchoMode echo;
        bool select;
        bool clipText;
        Enabled want;
    };
    // The clipboard is reset for every case, so a case sees text only when clipText is set.
    // Read-only keeps only Copy. Password echo disables Cut and Copy even with a selection, but
    // still allows Paste.
    const Case cases[] = {
        {"empty selection", false, QLineEdit::Normal, false, false, {false, false, false, true}},
        {"selection", false, QLineEdit::Normal, true, false, {true, true, false, true}},
        {"text on the clipboard", false, QLineEdit::Normal, false, true, {false, false, true, true}},
        {"read-only with selection", true, QLineEdit::Normal, true, true, {false, true, false, true}},
        {"password", false, QLineEdit::Password, true, true, {false, false, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty string leaves no text to paste, which is what drives the Paste column to false
        // in the cases without clipboard text.
        QApplication::clipboard()->setText(c.clipText ? QStringLiteral("x") : QString());
        QLineEdit e(QStringLiteral("abc"));
        e.setReadOnly(c.readOnly);
        e.setEchoMode(c.echo);
        if (c.select)
            e.selectAll();
        EXPECT_EQ(EnabledOf(&e), c.want);
    }
}

TEST(EditCommands, TextEditsCutCopyPasteAndSelectAll)
{
    QPlainTextEdit t(QStringLiteral("hello"));
    QApplication::clipboard()->setText(QString());
    EXPECT_EQ(EnabledOf(&t), (Enabled{false, false, false, true}));
    RunEditCommand(&t, EditCommand::SelectAll);
    EXPECT_EQ(EnabledOf(&t), (Enabled{true, true, false, true}));
    // Cut removes all five characters and moves them to the clipboard. The two pastes then each
    // insert at the cursor, which sits at the end, so the text doubles.
    RunEditCommand(&t, EditCommand::Cut);
    EXPECT_EQ(t.toPlainText(), QString());
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("hello"));
    RunEditCommand(&t, EditCommand::Paste);
    RunEditCommand(&t, EditCommand::Paste);
    EXPECT_EQ(t.toPlainText(), QStringLiteral("hellohello"));
    // Once the edit is read-only, Paste both reports disabled and does nothing when run.
    t.setReadOnly(true);
    RunEditCommand(&t, EditCommand::Paste);
    EXPECT_EQ(t.toPlainText(), QStringLiteral("hellohello"));
    EXPECT_FALSE(IsEditCommandEnabled(&t, EditCommand::Paste));
}

TEST(EditCommands, SpinBoxesAnswerThroughTheirText)
{
    QSpinBox spin;
    spin.setRange(0, 255);
    spin.setValue(13);
    QApplication::clipboard()->setText(QStringLiteral("42"));
    EXPECT_TRUE(AnswersEditCommands(&spin));
    // Paste is enabled here without any selection, because the clipboard holds "42". After Select
    // All, the paste replaces the whole "13" text, and the spin box parses the result into a value
    // that fits its 0..255 range.
    EXPECT_EQ(EnabledOf(&spin), (Enabled{false, false, true, true}));
    RunEditCommand(&spin, EditCommand::SelectAll);
    EXPECT_EQ(EnabledOf(&spin), (Enabled{true, true, true, true}));
    RunEditCommand(&spin, EditCommand::Paste); // over the selection
    EXPECT_EQ(spin.text(), QStringLiteral("42"));
    EXPECT_EQ(spin.value(), 42);
}

TEST(EditCommands, OtherWidgetsAnswerNothing)
{
    QPushButton b(QStringLiteral("OK"));
    QApplication::clipboard()->setText(QStringLiteral("x"));
    EXPECT_FALSE(AnswersEditCommands(&b));
    EXPECT_EQ(EnabledOf(&b), (Enabled{false, false, false, false}));
    // Running a command on a widget that does not answer must be harmless. A null widget is also
    // accepted and answers false everywhere.
    RunEditCommand(&b, EditCommand::Paste); // nothing happens
    EXPECT_FALSE(AnswersEditCommands(nullptr));
    EXPECT_EQ(EnabledOf(nullptr), (Enabled{false, false, false, false}));
}

TEST(EditCommands, HexEditorCopiesPastesBinaryDataAndNeverCuts)
{
    CHexEditBase hex;
    EXPECT_TRUE(AnswersEditCommands(&hex));
    QApplication::clipboard()->setText(QStringLiteral("text only"));
    // With no data, every command is off, Select All included.
    EXPECT_EQ(EnabledOf(&hex), (Enabled{false, false, false, false})); // no data

    const std::uint8_t bytes[4] = {1, 2, 3, 4};
    hex.SetData(bytes, 4);
    // Once there is data, plain clipboard text still does not enable Paste; only the binary MIME
    // type does.
    EXPECT_EQ(EnabledOf(&hex), (Enabled{false, false, false, true})); // text is not pasted
    RunEditCommand(&hex, EditCommand::SelectAll);
    EXPECT_EQ(EnabledOf(&hex), (Enabled{false, true, false, true}));
    // Cut stays disabled even with a selection, and running it leaves all four bytes in place.
    RunEditCommand(&hex, EditCommand::Cut); // the length never changes
    EXPECT_EQ(hex.Length(), 4u);
    RunEditCommand(&hex, EditCommand::Copy);
    const QMimeData* md = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(md, nullptr);
    EXPECT_TRUE(md->hasFormat(QString::fromLatin1(CHexEditBase::kBinaryDataMime)));

    PutBinaryData(QByteArray("\x09\x08", 2));
    EXPECT_TRUE(IsEditCommandEnabled(&hex, EditCommand::Paste));
    // The two pasted bytes overwrite from the start of the selection instead of inserting, so
    // {1,2,3,4} becomes {9,8,3,4} and the length stays 4.
    RunEditCommand(&hex, EditCommand::Paste); // over the start of the selection
    EXPECT_EQ(std::vector<std::uint8_t>(hex.Data(), hex.Data() + 4), (std::vector<std::uint8_t>{9, 8, 3, 4}));
    hex.SetReadOnly(true);
    EXPECT_FALSE(IsEditCommandEnabled(&hex, EditCommand::Paste));
}
