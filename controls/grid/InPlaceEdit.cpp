// In-place cell editor.
// PLACEHOLDER bodies, to be replaced by the editing work.
#include "InPlaceEdit.h"

CInPlaceEdit::CInPlaceEdit(QWidget* pParent, QRect& rect, unsigned dwStyle, unsigned nID, int nRow, int nColumn,
                           QString sInitText, unsigned nFirstChar)
    : QLineEdit(pParent), m_nRow(nRow), m_nColumn(nColumn), m_sInitText(sInitText),
      m_bExitOnArrows(nFirstChar != 1), m_Rect(rect)
{
    (void)dwStyle; (void)nID; // PLACEHOLDER
}

CInPlaceEdit::~CInPlaceEdit() = default;

void CInPlaceEdit::EndEdit() {} // PLACEHOLDER
