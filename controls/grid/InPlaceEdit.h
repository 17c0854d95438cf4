// The edit box a grid cell opens over itself while its text is edited. It
// grows to the right as the text gets longer, ends on Tab, Enter, Escape, a
// page or arrow key or the loss of focus, reports its text and the key that
// ended it exactly once, and deletes itself.
#pragma once

#include "GridEditStart.h"

#include <QLineEdit>
#include <QRect>
#include <QString>

class CInPlaceEdit : public QLineEdit
{
    Q_OBJECT
public:
    // Opens over `rect` (the parent's coordinates) with `initText`, takes the
    // focus and treats the first key as `start` says.
    CInPlaceEdit(QWidget* parent, const QRect& rect, Qt::Alignment align, int id, int row, int column,
                 const QString& initText, const GridEditStart& start);
    ~CInPlaceEdit() override;

    // Reports and closes; a second call does nothing.
    void EndEdit();
    // A further key or text for the open editor (the cell was asked to edit again).
    void Type(const GridEditStart& start);
    // Closes without reporting (the grid is going away or changing shape).
    void Cancel();

    int Row() const { return m_nRow; }
    int Column() const { return m_nColumn; }
    int ControlId() const { return m_nId; }
    int LastChar() const { return m_nLastChar; }
    const QString& InitText() const { return m_sInitText; }

signals:
    // The end-of-edit report: the cell, the final text, the key that ended
    // the edit (0 when the focus left) and the modifiers held with it (Shift
    // turns the Tab that carries the edit on into a move to the left).
    void editEnded(int row, int column, const QString& text, int lastKey, Qt::KeyboardModifiers modifiers);

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    void ApplyFirstKey(const GridEditStart& start);
    void Leave(int lastKey, Qt::KeyboardModifiers mods);   // the focus goes back to the grid, which ends the edit
    void GrowToText();
    void Close();

    int m_nRow;
    int m_nColumn;
    int m_nId;
    QString m_sInitText;
    int m_nLastChar = 0;
    Qt::KeyboardModifiers m_lastMods;
    bool m_bExitOnArrows;
    QRect m_Rect;
    bool m_bEnded = false;              // this editor's own end guard
};
