#include "MaskEdit.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>

namespace {

// Character classes are ASCII tests: the process locale must not widen them.
bool IsPrintable(char16_t c) { return c >= 0x20 && c <= 0x7E; }
bool IsDigit(char16_t c) { return c >= '0' && c <= '9'; }
bool IsLetter(char16_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsControl(char16_t c) { return c < 0x20 || c == 0x7F; }

// Character at i, or 0 past the end.
char16_t CharAt(const QString& s, int i) { return i >= 0 && i < s.size() ? s[i].unicode() : 0; }

constexpr Qt::KeyboardModifiers kCommandModifiers =
    Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

// Sets a flag for the lifetime of the guard and puts the old value back.
class FlagGuard
{
public:
    explicit FlagGuard(bool& flag) : m_flag(flag), m_old(flag) { m_flag = true; }
    ~FlagGuard() { m_flag = m_old; }
    FlagGuard(const FlagGuard&) = delete;
    FlagGuard& operator=(const FlagGuard&) = delete;
private:
    bool& m_flag;
    bool m_old;
};

} // namespace

CMaskEdit::CMaskEdit(QWidget* parent) : QLineEdit(parent)
{
    setDragEnabled(false);
    // A text set from outside (setText, clear) becomes the kept text, so the
    // control never keeps one text and shows another.
    connect(this, &QLineEdit::textChanged, this, [this](const QString& t) {
        if (m_bUseMask) m_strText = t;
    });
}

void CMaskEdit::SetUseMask(bool on)
{
    m_bUseMask = on;
    if (on) m_strText = text();
}

void CMaskEdit::SetMask(const QString& mask, const QString& literal)
{
    m_strMask = mask;
    m_strLiteral = literal;
}

void CMaskEdit::SetMaskedText(const QString& text)
{
    ShowText(text);
}

bool CMaskEdit::IsEditCommandEnabled(EditCommand cmd) const
{
    if (m_bUseMask && (cmd == EditCommand::Cut || cmd == EditCommand::Paste)) return false;
    return IsLineEditCommandEnabled(this, cmd);
}

void CMaskEdit::RunEditCommand(EditCommand cmd)
{
    if (IsEditCommandEnabled(cmd)) RunLineEditCommand(this, cmd);
}

void CMaskEdit::Beep()
{
    QApplication::beep();
}

void CMaskEdit::ShowText(const QString& text)
{
    m_strText = text;
    if (QLineEdit::text() == text) return;
    const int caret = cursorPosition();
    setText(text);
    setCursorPosition(std::min(caret, int(text.size())));
}

bool CMaskEdit::IsForeignEdit(const QKeyEvent* e)
{
    static const QKeySequence::StandardKey kEdits[] = {
        QKeySequence::Paste, QKeySequence::Cut, QKeySequence::Undo, QKeySequence::Redo,
        QKeySequence::DeleteStartOfWord, QKeySequence::DeleteEndOfWord,
        QKeySequence::DeleteEndOfLine, QKeySequence::DeleteCompleteLine,
        QKeySequence::Backspace, QKeySequence::Delete,
    };
    for (auto k : kEdits)
        if (e->matches(k)) return true;
    return false;
}

void CMaskEdit::keyPressEvent(QKeyEvent* e)
{
    if (!m_bUseMask || e->matches(QKeySequence::Copy)) {
        QLineEdit::keyPressEvent(e);
        return;
    }
    e->accept();
    const int key = e->key();
    const bool command = (e->modifiers() & kCommandModifiers) != 0;
    if (key == Qt::Key_Insert || key == Qt::Key_Delete)
        return;                                     // no inserting, no deleting
    if (key == Qt::Key_Backspace && !command) {
        OnBackspace();
        return;
    }
    if (IsForeignEdit(e)) {
        Beep();
        return;
    }
    const QString typed = e->text();
    if (!command && !typed.isEmpty() && !IsControl(typed[0].unicode())) {
        for (QChar c : typed) {
            if (IsPrintable(c.unicode()))
                OnChar(c);
            else
                Beep();                             // outside printable ASCII: no mask letter takes it
        }
        return;
    }
    // Navigation, selection, Enter and Escape get the edit's own handling. A
    // shortcut that changes the text all the same is undone.
    const QString before = m_strText;
    const int caret = cursorPosition();
    QLineEdit::keyPressEvent(e);
    if (QLineEdit::text() != before) {
        ShowText(before);
        setCursorPosition(caret);
        Beep();
    }
}

void CMaskEdit::inputMethodEvent(QInputMethodEvent* e)
{
    if (!m_bUseMask) {
        QLineEdit::inputMethodEvent(e);
        return;
    }
    // Composed text goes through the mask one character at a time; the
    // composition in progress is not shown.
    for (QChar c : e->commitString()) {
        if (IsPrintable(c.unicode()))
            OnChar(c);
        else
            Beep();
    }
    e->accept();
}

void CMaskEdit::contextMenuEvent(QContextMenuEvent* e)
{
    if (m_bUseMask)
        e->accept();                                // its paste and undo would bypass the mask
    else
        QLineEdit::contextMenuEvent(e);
}

void CMaskEdit::mouseReleaseEvent(QMouseEvent* e)
{
    if (m_bUseMask && e->button() == Qt::MiddleButton) {
        e->accept();                                // middle-click pastes the selection
        return;
    }
    QLineEdit::mouseReleaseEvent(e);
}

void CMaskEdit::dragEnterEvent(QDragEnterEvent* e)
{
    if (m_bUseMask) e->ignore(); else QLineEdit::dragEnterEvent(e);
}

void CMaskEdit::dragMoveEvent(QDragMoveEvent* e)
{
    if (m_bUseMask) e->ignore(); else QLineEdit::dragMoveEvent(e);
}

void CMaskEdit::dropEvent(QDropEvent* e)
{
    if (m_bUseMask) e->ignore(); else QLineEdit::dropEvent(e);
}

void CMaskEdit::OnChar(QChar ch)
{
    if (!m_bSendingChar && !CheckChar(ch)) return;
    if (!TypeOver(ch)) return;
    if (m_bSendingChar || m_strLiteral.isEmpty()) return;
    // Pass over a fixed character at once, so after the last digit of a group
    // the caret stands at the first digit of the next.
    const int p = cursorPosition();
    if (p < m_strLiteral.size() && m_strLiteral[p] != u'_') SendChar(m_strLiteral[p]);
}

void CMaskEdit::OnBackspace()
{
    const int p = cursorPosition();
    if (hasSelectedText() || p < 1 || p > m_strText.size()) {
        Beep();
        return;
    }
    cursorBackward(false);
    if (p - 1 < m_strDefaultText.size()) {
        SendChar(m_strDefaultText[p - 1]);
        cursorBackward(false);
    }
}

void CMaskEdit::SendChar(QChar ch)
{
    FlagGuard sending(m_bSendingChar);
    OnChar(ch);
}

bool CMaskEdit::TypeOver(QChar ch)
{
    const int p = cursorPosition();
    if (p >= m_strText.size()) {
        Beep();                                     // the text never grows
        return false;
    }
    QString t = m_strText;
    t[p] = ch;
    ShowText(t);
    setCursorPosition(p + 1);
    return true;
}

bool CMaskEdit::CheckChar(QChar ch)
{
    if (!m_bUseMask) return true;
    // A selection collapses to its start; the selected characters stay, since
    // the text has a fixed length.
    if (hasSelectedText()) {
        const int start = selectionStart();
        deselect();
        setCursorPosition(start);
    }
    int p = cursorPosition();
    if (p >= m_strMask.size()) {
        Beep();
        return false;
    }
    if (p < m_strLiteral.size() && m_strLiteral[p] != u'_') {
        // A character typed on a fixed one lands after it.
        SendChar(m_strLiteral[p]);
        if (cursorPosition() == p) return false;    // refused (and beeped) already
        p = cursorPosition();
        if (p >= m_strMask.size()) {
            Beep();
            return false;
        }
    }
    if (m_strValidChars.contains(ch)) return true;
    bool silent = false;
    if (CheckMaskLetter(m_strMask[p].unicode(), ch.unicode(), p, silent)) return true;
    if (!silent) Beep();
    return false;
}

bool CMaskEdit::CheckMaskLetter(char16_t letter, char16_t c, int p, bool& silent) const
{
    switch (letter) {
    case '#': return IsDigit(c) || c == ' ' || c == 'k' || c == 'm';
    case '&': return IsPrintable(c);
    case '0':
        if (!IsDigit(c)) return false;
        silent = true;                              // a digit over a limit is dropped quietly
        return WithinLimit(c, p);
    case '1':
        silent = true;
        return c == '0' || c == '1';
    case '9': return IsPrintable(c) && c != ' ';
    case '?': return IsLetter(c) || c == ' ';
    case 'A': return IsLetter(c) || IsDigit(c);
    case 'L': return IsLetter(c);
    case 'a': return IsLetter(c) || IsDigit(c) || c == ' ';
    default: return false;
    }
}

bool CMaskEdit::WithinLimit(char16_t digit, int p) const
{
    // Upper limit character; a missing one limits nothing.
    const auto limit = [](const QString& s, int i) { return CharAt(s, i) ? CharAt(s, i) : char16_t('9'); };
    const QString& t = m_strText;
    if (m_bDateMode) {
        switch (p) {
        case 0: return digit <= '3';
        case 1: return CharAt(t, 0) != '3' || digit <= '1';
        case 3: return digit <= '1';
        case 4: return CharAt(t, 3) != '1' || digit <= '2';
        default: return true;
        }
    }
    switch (p) {
    case 0: return digit <= limit(m_strMaxHours, 0);
    case 1: return CharAt(t, 0) != CharAt(m_strMaxHours, 0) || digit <= limit(m_strMaxHours, 1);
    case 3: return digit <= limit(m_strMaxMinutes, 0);
    case 4: return CharAt(t, 3) != CharAt(m_strMaxMinutes, 0) || digit <= limit(m_strMaxMinutes, 1);
    default: return true;
    }
}

CDigEdit::CDigEdit(QWidget* parent) : CMaskEdit(parent)
{
    const QString zero = QStringLiteral("0000 0000 0000 0000");
    SetUseMask(true);
    SetDateMode(false);
    SetMask(QStringLiteral("1111 1111 1111 1111"), QStringLiteral("____ ____ ____ ____"));
    SetMaskedText(zero);
    SetDefaultText(zero);
}

void CDigEdit::SetValue(std::uint16_t value)
{
    QString t = QStringLiteral("0000 0000 0000 0000");
    for (int bit = 0; bit < 16; ++bit)
        if (value & (1u << bit)) t[BitPosition(bit)] = u'1';
    ShowText(t);
}

std::uint16_t CDigEdit::GetValue() const
{
    std::uint16_t value = 0;
    for (int bit = 0; bit < 16; ++bit)
        if (CharAt(m_strText, BitPosition(bit)) == '1') value |= std::uint16_t(1u << bit);
    return value;
}
