// The edit box a cell opens over itself while its text is edited. It ends
// on Tab, Enter, Escape, a page or arrow key or loss of focus, reports the
// text and the ending key to the grid and deletes itself.
#pragma once

#include <QLineEdit>
#include <QRect>
#include <QString>

class CInPlaceEdit : public QLineEdit {
    Q_OBJECT

public:
    CInPlaceEdit(QWidget* pParent, QRect& rect, unsigned dwStyle, unsigned nID, int nRow, int nColumn,
                 QString sInitText, unsigned nFirstChar);
    ~CInPlaceEdit() override;

    void EndEdit();

protected:
    int m_nRow;
    int m_nColumn;
    QString m_sInitText;
    unsigned m_nLastChar = 0;
    bool m_bExitOnArrows;
    QRect m_Rect;
};
