// Masked edit and 16-bit digit edit.
//
// CMaskEdit checks every typed character against a mask letter for its
// position, types over instead of inserting, types the fixed (literal)
// characters itself and turns Backspace into putting the default character
// back. While the mask is on, nothing else changes the text: paste, cut, undo,
// redo, word deletion, the context menu, drops and middle-click paste are
// refused, so the text shown is always the text the control keeps (copy stays).
//
// CDigEdit is a CMaskEdit that shows one 16-bit word as "0000 0000 0000 0000",
// bit 15 first.
#pragma once

#include "EditCommands.h"

#include <QLineEdit>
#include <QString>

#include <cstdint>

class CMaskEdit : public QLineEdit, public IEditCommands
{
    Q_OBJECT
public:
    explicit CMaskEdit(QWidget* parent = nullptr);

    // Mask letters, one per position:
    //   '#' digit, space, 'k' or 'm'     '&' any printable character
    //   '0' digit within the hour/minute (or day/month) limits
    //   '1' '0' or '1'                   '9' printable except the space
    //   '?' letter or space              'A' letter or digit
    //   'L' letter                       'a' letter, digit or space
    // Literal: '_' where the user types; any other character is fixed.
    // Turning the mask on keeps the text shown as the control's text.
    void SetUseMask(bool on);
    bool UseMask() const { return m_bUseMask; }
    // Positions 0-1 and 3-4 under '0' take a day (00-31) and a month (00-12)
    // instead of hours and minutes.
    void SetDateMode(bool on) { m_bDateMode = on; }
    void SetMask(const QString& mask, const QString& literal);
    // The kept text; it is also shown. A text shorter than the mask refuses
    // typing past its end.
    void SetMaskedText(const QString& text);
    const QString& MaskedText() const { return m_strText; }
    // What Backspace puts back, one character per position.
    void SetDefaultText(const QString& text) { m_strDefaultText = text; }
    // Characters accepted at any position, whatever the mask letter.
    void SetValidChars(const QString& chars) { m_strValidChars = chars; }
    // Two-digit upper limits of positions 0-1 and 3-4 under '0'.
    void SetMaxHours(const QString& hours) { m_strMaxHours = hours; }
    void SetMaxMinutes(const QString& minutes) { m_strMaxMinutes = minutes; }

    // The Edit menu: with the mask on, Cut and Paste are never enabled.
    bool IsEditCommandEnabled(EditCommand cmd) const override;
    void RunEditCommand(EditCommand cmd) override;

protected:
    // Refusal feedback; tests count the calls.
    virtual void Beep();

    void keyPressEvent(QKeyEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;

    // Writes the kept text and shows it; the caret stays where it was. A text
    // equal to the shown one is not set again, so a refresh that changes
    // nothing leaves the user's caret and selection alone.
    void ShowText(const QString& text);

    QString m_strText;

private:
    // A printable character typed (or sent by the control itself).
    void OnChar(QChar ch);
    void OnBackspace();
    bool CheckChar(QChar ch);
    // Whether the mask letter takes c at position p; `silent` tells a refusal
    // that does not beep.
    bool CheckMaskLetter(char16_t letter, char16_t c, int p, bool& silent) const;
    // Hour and minute (or day and month) limits of the mask letter '0'.
    bool WithinLimit(char16_t digit, int p) const;
    // Types ch as if the user had, without the check and the literal step.
    void SendChar(QChar ch);
    // Types ch over the character at the caret; false (with a beep) when the
    // caret is past the kept text.
    bool TypeOver(QChar ch);
    // True for the keys that would change the text by a route other than the
    // mask: paste, cut, undo, redo and the deleting shortcuts.
    static bool IsForeignEdit(const QKeyEvent* e);

    bool m_bUseMask = false;
    bool m_bDateMode = false;
    QString m_strMask;
    QString m_strLiteral;
    QString m_strValidChars;
    bool m_bSendingChar = false;
    QString m_strMaxHours = QStringLiteral("47");
    QString m_strMaxMinutes = QStringLiteral("59");
    QString m_strDefaultText;
};

class CDigEdit : public CMaskEdit
{
    Q_OBJECT
public:
    explicit CDigEdit(QWidget* parent = nullptr);

    // Shows the word as sixteen binary digits in four groups, bit 15 first.
    void SetValue(std::uint16_t value);
    // The word the control shows: bit set where its digit is '1'.
    std::uint16_t GetValue() const;

    // Text position of a bit (15 -> 0, 0 -> 18).
    static constexpr int BitPosition(int bit) { return (15 - bit) + (15 - bit) / 4; }
};
