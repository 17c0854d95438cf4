// Masked edit and digit edit as the user types into them: what each key does to
// the text, the caret and the beeps, and that no route around the mask
// changes the text.
#include "MaskEdit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>

#include <vector>

namespace {

// Wraps the edit under test and overrides Beep so that each beep adds one to a counter instead of
// sounding. The override only compiles if Edit declares Beep as virtual. The tables compare this
// count to show whether input was refused with a beep or dropped quietly.
template <class Edit>
class Counting : public Edit
{
public:
    int beeps = 0;
protected:
    void Beep() override { ++beeps; }
};

// One key event: the Qt key code, its modifiers, and the text the event carries. The text is empty
// for the navigation and shortcut keys built by key().
struct Press {
    int key;
    Qt::KeyboardModifiers mods = Qt::NoModifier;
    QString text;
};

// One press per character; '\b' is the Backspace key.
std::vector<Press> typed(const QString& s)
{
    std::vector<Press> out;
    // The key code is the upper-cased character's code point, which for letters equals Qt's key
    // code (Qt::Key_A is 'A'), while the text keeps the typed case. So 'k' becomes Key_K with the
    // text "k".
    for (QChar c : s) {
        if (c == u'\b')
            out.push_back({Qt::Key_Backspace, Qt::NoModifier, QStringLiteral("\b")});
        else
            out.push_back({c.toUpper().unicode(), Qt::NoModifier, QString(c)});
    }
    return out;
}

// A press that carries no text, for keys such as End, Insert or Ctrl+V, which the edit handles by
// key code alone.
Press key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier) { return {k, mods, QString()}; }

// Each press is sent as a KeyPress followed by its KeyRelease through sendEvent, which delivers
// synchronously. The widget's text, caret and beep count are therefore final when this returns,
// and no event loop has to run.
void send(QWidget& w, const std::vector<Press>& presses)
{
    for (const Press& p : presses) {
        QKeyEvent down(QEvent::KeyPress, p.key, p.mods, p.text);
        QApplication::sendEvent(&w, &down);
        QKeyEvent up(QEvent::KeyRelease, p.key, p.mods, p.text);
        QApplication::sendEvent(&w, &up);
    }
}

// Joins two press sequences. The left operand is taken by value so it can be appended to and
// returned.
std::vector<Press> operator+(std::vector<Press> a, const std::vector<Press>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One row of the digit edit table: the word set before the keys, the caret and selection before
// them, and what text, caret and beep count must follow.
struct DigCase {
    const char* name;
    std::uint16_t word;     // shown before the keys
    // Caret positions count the group spaces, so 0 is before the first bit and 19 is after the
    // last of "0000 0000 0000 0000".
    int caret;
    int selLength;          // selection from the caret to the right; 0 none
    std::vector<Press> keys;
    const char* text;       // expected afterwards
    int caretAfter;
    // Expected beep count. A negative value would skip the check at the beeps test below.
    int beeps;
};

const Qt::KeyboardModifiers kCtrl = Qt::ControlModifier;
const Qt::KeyboardModifiers kShift = Qt::ShiftModifier;

} // namespace

TEST(DigEdit, KeysTable)
{
    // The clipboard holds digits the mask could accept. An unchanged text after a paste therefore
    // shows that the paste was refused, not that the clipboard was empty.
    QGuiApplication::clipboard()->setText(QStringLiteral("1111"));
    // As an example, "backspace twice" starts at caret 7 in "1111 1111 …". The first backspace
    // resets index 6 to its default 0 and leaves the caret at 6. The second resets index 5 and
    // leaves it at 5, giving "1111 0011 …".
    const std::vector<DigCase> cases = {
        {"one on the last digit of a group passes the space", 0, 3, 0, typed("1"), "0001 0000 0000 0000", 5, 0},
        {"bits typed make a word", 0, 15, 0, typed("0011"), "0000 0000 0000 0011", 19, 0},
        {"bits across groups", 0, 0, 0, typed("10101"), "1010 1000 0000 0000", 6, 0},
        {"a two changes nothing and does not beep", 0, 0, 0, typed("2"), "0000 0000 0000 0000", 0, 0},
        {"a refused digit on a space still passes it", 0, 4, 0, typed("2"), "0000 0000 0000 0000", 5, 0},
        {"typing at the end beeps", 0, 19, 0, typed("1"), "0000 0000 0000 0000", 19, 1},
        {"a letter is dropped quietly", 0, 0, 0, typed("x"), "0000 0000 0000 0000", 0, 0},
        {"backspace puts the default back", 0xFFFF, 6, 0, typed("\b"), "1111 0111 1111 1111", 5, 0},
        {"backspace after a space puts the space back", 0xFFFF, 5, 0, typed("\b"), "1111 1111 1111 1111", 4, 0},
        {"backspace twice", 0xFFFF, 7, 0, typed("\b\b"), "1111 0011 1111 1111", 5, 0},
        {"backspace at the start beeps", 0xFFFF, 0, 0, typed("\b"), "1111 1111 1111 1111", 0, 1},
        {"backspace with a selection beeps", 0xFFFF, 5, 4, typed("\b"), "1111 1111 1111 1111", 9, 1},
        {"end then backspace", 0xFFFF, 0, 0, std::vector<Press>{key(Qt::Key_End)} + typed("\b"),
         "1111 1111 1111 1110", 18, 0},
        {"insert and delete do nothing", 0xFFFF, 2, 0, {key(Qt::Key_Insert), key(Qt::Key_Delete)},
         "1111 1111 1111 1111", 2, 0},
        {"typing over a selection keeps the other characters", 0, 5, 4, typed("1"), "0000 1000 0000 0000", 6, 0},
        {"a non-ASCII character is refused", 0, 0, 0, {{Qt::Key_Eacute, Qt::NoModifier, QStringLiteral("\u00e9")}},
         "0000 0000 0000 0000", 0, 1},
        {"paste is refused", 0, 0, 0, {key(Qt::Key_V, kCtrl)}, "0000 0000 0000 0000", 0, 1},
        {"shift-insert paste is refused", 0, 0, 0, {key(Qt::Key_Insert, kShift)}, "0000 0000 0000 0000", 0, 0},
        {"cut of a selection is refused", 0xFFFF, 0, 4, {key(Qt::Key_X, kCtrl)}, "1111 1111 1111 1111", 4, 1},
        {"undo after typing is refused", 0, 0, 0, typed("1") + std::vector<Press>{key(Qt::Key_Z, kCtrl)},
         "1000 0000 0000 0000", 1, 1},
        {"word deletion is refused", 0xFFFF, 7, 0, {key(Qt::Key_Backspace, kCtrl), key(Qt::Key_Delete, kCtrl)},
         "1111 1111 1111 1111", 7, 1},
    };
    for (const DigCase& c : cases) {
        SCOPED_TRACE(c.name);
        Counting<CDigEdit> e;
        // The word is set before the caret and selection so that both apply to the text it
        // produces.
        e.SetValue(c.word);
        e.setCursorPosition(c.caret);
        // setSelection leaves the caret at the selection's right end. That is why "backspace with
        // a selection" expects 9 after selecting 4 from 5.
        if (c.selLength) e.setSelection(c.caret, c.selLength);
        send(e, c.keys);
        EXPECT_EQ(e.text(), QString::fromLatin1(c.text));
        EXPECT_EQ(e.cursorPosition(), c.caretAfter);
        if (c.beeps >= 0) {
            EXPECT_EQ(e.beeps, c.beeps);
        }
        // The word returned is the word shown.
        EXPECT_EQ(e.GetValue(), QString::fromLatin1(c.text).remove(u' ').toUShort(nullptr, 2));
        EXPECT_EQ(e.MaskedText(), e.text());
    }
}

// The word is shown most significant bit first, in four groups of four. For example, 0x8001
// becomes "1000 0000 0000 0001" and 0x1234 becomes "0001 0010 0011 0100".
TEST(DigEdit, SetAndGetRoundTrip)
{
    const struct { std::uint16_t word; const char* text; } cases[] = {
        {0x0000, "0000 0000 0000 0000"}, {0xFFFF, "1111 1111 1111 1111"},
        {0x8001, "1000 0000 0000 0001"}, {0x1234, "0001 0010 0011 0100"},
        {0x0003, "0000 0000 0000 0011"},
    };
    CDigEdit e;
    for (const auto& c : cases) {
        e.SetValue(c.word);
        EXPECT_EQ(e.text(), QString::fromLatin1(c.text));
        EXPECT_EQ(e.GetValue(), c.word);
    }
    // A text set from outside is the word returned.
    e.setText(QStringLiteral("0000 0000 0000 0011"));
    EXPECT_EQ(e.GetValue(), 3);
}

// Setting the same word again leaves the caret at 7. A different word, 0x00F1, rewrites the text
// and still leaves the caret at 7.
TEST(DigEdit, RefreshWithTheSameWordKeepsTheCaret)
{
    CDigEdit e;
    e.SetValue(0x00F0);
    e.setCursorPosition(7);
    e.SetValue(0x00F0);
    EXPECT_EQ(e.cursorPosition(), 7);
    e.SetValue(0x00F1);
    EXPECT_EQ(e.text(), QStringLiteral("0000 0000 1111 0001"));
    EXPECT_EQ(e.cursorPosition(), 7);
}

TEST(DigEdit, DropsAndComposedTextKeepTheMask)
{
    Counting<CDigEdit> e;
    QMimeData mime;
    mime.setText(QStringLiteral("1111"));
    // A drop of "1111" must leave every bit at its default zero.
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&e, &drop);
    EXPECT_EQ(e.text(), QStringLiteral("0000 0000 0000 0000"));

    // An input method's text goes through the mask like typing.
    e.setCursorPosition(2);
    // The event has no preedit text and no attributes, so only the commit string reaches the edit.
    // From caret 2, the two 1s fill indices 2 and 3, and the caret passes the space to 5. The é is
    // refused with the one beep, as a typed é is. The 2 is dropped quietly, as a typed 2 is.
    QInputMethodEvent im(QString(), {});
    im.setCommitString(QStringLiteral("11\u00e92"));
    QApplication::sendEvent(&e, &im);
    EXPECT_EQ(e.text(), QStringLiteral("0011 0000 0000 0000"));
    EXPECT_EQ(e.cursorPosition(), 5);
    EXPECT_EQ(e.beeps, 1);
}

// With the mask on, Copy and SelectAll are enabled while Cut and Paste are not. Running Cut and
// Paste anyway leaves both the text and 0x8000 unchanged.
TEST(DigEdit, EditMenuKeepsTheMask)
{
    QGuiApplication::clipboard()->setText(QStringLiteral("1111"));
    CDigEdit e;
    e.SetValue(0x8000);
    e.setSelection(0, 4);
    EXPECT_TRUE(IsEditCommandEnabled(&e, EditCommand::Copy));
    EXPECT_TRUE(IsEditCommandEnabled(&e, EditCommand::SelectAll));
    EXPECT_FALSE(IsEditCommandEnabled(&e, EditCommand::Cut));
    EXPECT_FALSE(IsEditCommandEnabled(&e, EditCommand::Paste));
    RunEditCommand(&e, EditCommand::Cut);
    RunEditCommand(&e, EditCommand::Paste);
    EXPECT_EQ(e.text(), QStringLiteral("1000 0000 0000 0000"));
    EXPECT_EQ(e.GetValue(), 0x8000);
    RunEditCommand(&e, EditCommand::Copy);
    // Copy puts the selected first group on the clipboard, replacing the "1111" set above.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("1000"));

    // Without the mask it is the line edit's Edit menu.
    e.SetUseMask(false);
    // With the mask off, Paste is enabled. SelectAll then Paste replaces the whole text with the
    // clipboard, which now holds "1000" from the copy above.
    EXPECT_TRUE(IsEditCommandEnabled(&e, EditCommand::Paste));
    RunEditCommand(&e, EditCommand::SelectAll);
    RunEditCommand(&e, EditCommand::Paste);
    EXPECT_EQ(e.text(), QStringLiteral("1000"));
}

TEST(MaskEdit, LettersTable)
{
    const struct {
        const char* name;
        const char* mask;
        // A template of the same length as the mask, passed alongside it to SetMask.
        const char* literal;
        const char* text;
        // Switches the two fields' limits to day 31 and month 12, as the date rows show.
        bool dateMode;
        int caret;
        // Characters typed one per press; '\b' is Backspace.
        QString keys;
        const char* textAfter;
        int caretAfter;
        // In these rows, an over-limit digit is dropped without a beep, while a character the mask
        // letter refuses beeps. The hour limit without date mode is 47. In "hour over the limit",
        // '4' is accepted at 0. The '8' is then dropped because the first digit equals the limit's
        // first digit 4 and 8 exceeds 7, so the text is "40:00" with the caret at 1.
        int beeps;
    } cases[] = {
        {"hour over the limit is dropped quietly", "00:00", "__:__", "00:00", false, 0, "48", "40:00", 1, 0},
        {"hour at the limit passes the colon", "00:00", "__:__", "00:00", false, 0, "47", "47:00", 3, 0},
        {"first hour digit over the limit", "00:00", "__:__", "00:00", false, 0, "5", "00:00", 0, 0},
        {"minute over the limit", "00:00", "__:__", "00:00", false, 3, "6", "00:00", 3, 0},
        {"minute at the limit", "00:00", "__:__", "00:00", false, 3, "59", "00:59", 5, 0},
        {"a digit typed on the colon lands after it", "00:00", "__:__", "12:00", false, 2, "5", "12:50", 4, 0},
        {"a letter under zero beeps", "00:00", "__:__", "00:00", false, 0, "x", "00:00", 0, 1},
        {"day over 31", "00:00", "__:__", "00:00", true, 0, "32", "30:00", 1, 0},
        {"day 31", "00:00", "__:__", "00:00", true, 0, "31", "31:00", 3, 0},
        {"day tens over 3", "00:00", "__:__", "00:00", true, 0, "4", "00:00", 0, 0},
        {"month over 12", "00:00", "__:__", "00:00", true, 3, "13", "00:10", 4, 0},
        {"month 12", "00:00", "__:__", "00:00", true, 3, "12", "00:12", 5, 0},
        {"hash takes digits, space, k and m", "####", "____", "....", false, 0, "k m5", "k m5", 4, 0},
        {"hash refuses other letters", "#", "_", ".", false, 0, "x", ".", 0, 1},
        {"ampersand takes any printable", "&&", "__", "..", false, 0, " ~", " ~", 2, 0},
        {"nine refuses the space", "99", "__", "..", false, 0, " !", "!.", 1, 1},
        {"question mark takes letters and space", "???", "___", "...", false, 0, "a 1", "a .", 2, 1},
        {"A takes letters and digits", "AAA", "___", "...", false, 0, "z9 ", "z9.", 2, 1},
        {"L refuses digits", "LL", "__", "..", false, 0, "5Q", "Q.", 1, 1},
        {"small a takes letters, digits and space", "aaa", "___", "...", false, 0, "b2 ", "b2 ", 3, 0},
        {"a letter outside the mask alphabet refuses", "bz!", "___", "...", false, 0, "x", "...", 0, 1},
        {"typing past a short text beeps", "1111", "____", "00", false, 2, "1", "00", 2, 1},
        {"a literal at the last position", "11-", "__-", "00-", false, 2, "1", "00-", 3, 1},
        {"backspace without a default only moves left", "111", "___", "101", false, 2, "\b", "101", 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Counting<CMaskEdit> e;
        e.SetUseMask(true);
        e.SetDateMode(c.dateMode);
        e.SetMask(QString::fromLatin1(c.mask), QString::fromLatin1(c.literal));
        e.SetMaskedText(QString::fromLatin1(c.text));
        e.setCursorPosition(c.caret);
        // The rows' keys are Latin-1 strings, and typed() turns each character into one press.
        send(e, typed(c.keys));
        EXPECT_EQ(e.text(), QString::fromLatin1(c.textAfter));
        EXPECT_EQ(e.cursorPosition(), c.caretAfter);
        EXPECT_EQ(e.beeps, c.beeps);
    }
}

// Each row types into an "00:00" mask with its own hour and minute limits.
TEST(MaskEdit, HoursAndMinutesEachKeepTheirOwnLimit)
{
    // The second digit is limited only when the first equals its limit's
    // first digit; the limits differ, so a check against the other field's
    // limit gives another text.
    const struct {
        const char* name;
        const char* maxHours;
        const char* maxMinutes;
        int caret;
        const char* keys;
        const char* textAfter;
        // For example, with minutes limited to 30 and the caret at 3, '3' is accepted because it
        // equals the limit's first digit. The '5' is then dropped, leaving "00:30" with the caret
        // at 4.
        int caretAfter;
    } cases[] = {
        {"minutes 48 under hours 47", "47", "59", 3, "48", "00:48", 5},
        {"minutes 25 under hours 23", "23", "59", 3, "25", "00:25", 5},
        {"minutes over their own limit 30", "47", "30", 3, "35", "00:30", 4},
        {"minutes at their own limit 30", "47", "30", 3, "30", "00:30", 5},
        {"minutes tens over their own limit", "47", "30", 3, "4", "00:00", 3},
        {"hours 24 over 23", "23", "59", 0, "24", "20:00", 1},
        {"hours 45 under 47 with minutes 30", "47", "30", 0, "45", "45:00", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Counting<CMaskEdit> e;
        e.SetUseMask(true);
        e.SetMask(QStringLiteral("00:00"), QStringLiteral("__:__"));
        // The limits are given as text and set before the starting text is shown.
        e.SetMaxHours(QString::fromLatin1(c.maxHours));
        e.SetMaxMinutes(QString::fromLatin1(c.maxMinutes));
        e.SetMaskedText(QStringLiteral("00:00"));
        e.setCursorPosition(c.caret);
        send(e, typed(QString::fromLatin1(c.keys)));
        EXPECT_EQ(e.text(), QString::fromLatin1(c.textAfter));
        EXPECT_EQ(e.cursorPosition(), c.caretAfter);
        EXPECT_EQ(e.beeps, 0);
    }
}

// An "LLL" mask refuses digits, but SetValidChars lets '5' in at position 0, giving "5bc". From
// caret 3, two backspaces then restore the default text's characters at indices 2 and 1, 'z' and
// 'y', giving "5yz" with the caret at 1. Compare the last row of the letters table, where no
// default text is set and backspace only moves left.
TEST(MaskEdit, ValidCharsAndTheDefaultText)
{
    Counting<CMaskEdit> e;
    e.SetUseMask(true);
    e.SetMask(QStringLiteral("LLL"), QStringLiteral("___"));
    e.SetValidChars(QStringLiteral("5"));
    e.SetMaskedText(QStringLiteral("abc"));
    e.SetDefaultText(QStringLiteral("xyz"));
    e.setCursorPosition(0);
    send(e, typed("5"));
    EXPECT_EQ(e.text(), QStringLiteral("5bc"));
    e.setCursorPosition(3);
    send(e, typed("\b\b"));
    EXPECT_EQ(e.text(), QStringLiteral("5yz"));
    EXPECT_EQ(e.cursorPosition(), 1);
    EXPECT_EQ(e.beeps, 0);
}

// A mask is set but not switched on, so typing inserts rather than overwrites, and é is accepted
// without a beep: "ab" with the caret at 1 becomes "axéb".
TEST(MaskEdit, WithoutTheMaskItIsAPlainEdit)
{
    Counting<CMaskEdit> e;
    e.SetMask(QStringLiteral("11"), QStringLiteral("__"));
    e.setText(QStringLiteral("ab"));
    e.setCursorPosition(1);
    send(e, typed("x\u00e9"));
    EXPECT_EQ(e.text(), QStringLiteral("ax\u00e9b"));
    EXPECT_EQ(e.beeps, 0);

    // Turned on, the mask works on the text as it stands.
    e.SetUseMask(true);
    e.SetMask(QStringLiteral("1111"), QStringLiteral("____"));
    // Switching the mask on keeps the current text, even where it does not fit the new mask.
    EXPECT_EQ(e.MaskedText(), QStringLiteral("ax\u00e9b"));
    e.setCursorPosition(0);
    send(e, typed("1"));
    // Typing '1' at 0 now overwrites 'a' instead of inserting before it.
    EXPECT_EQ(e.text(), QStringLiteral("1x\u00e9b"));
}
