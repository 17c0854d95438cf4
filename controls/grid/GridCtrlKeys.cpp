// Grid control: keyboard handling.
// PLACEHOLDER bodies, to be replaced by the keyboard work.
#include "GridCtrl.h"

#include <QKeyEvent>

void CGridCtrl::OnKeyDown(unsigned nChar, unsigned nRepCnt, unsigned nFlags)
{
    (void)nChar; (void)nRepCnt; (void)nFlags; // PLACEHOLDER
}

void CGridCtrl::OnChar(unsigned nChar, unsigned nRepCnt, unsigned nFlags)
{
    (void)nChar; (void)nRepCnt; (void)nFlags; // PLACEHOLDER
}

void CGridCtrl::keyPressEvent(QKeyEvent* event) { QAbstractScrollArea::keyPressEvent(event); } // PLACEHOLDER

bool CGridCtrl::focusNextPrevChild(bool next)
{
    return QAbstractScrollArea::focusNextPrevChild(next); // PLACEHOLDER
}
