// Grid control: in-place editing of a cell.
// PLACEHOLDER bodies, to be replaced by the editing work.
#include "GridCtrl.h"
#include "InPlaceEdit.h"

void CGridCtrl::OnEditCell(int nRow, int nCol, QPoint point, unsigned nChar)
{
    (void)nRow; (void)nCol; (void)point; (void)nChar; // PLACEHOLDER
}

void CGridCtrl::OnEndEditCell(int nRow, int nCol, QString str)
{
    (void)nRow; (void)nCol; (void)str; // PLACEHOLDER
}

void CGridCtrl::OnEndInPlaceEdit(const GRIDDISPINFO& dispInfo)
{
    (void)dispInfo; // PLACEHOLDER
}

void CGridCtrl::EndEditing() {} // PLACEHOLDER

bool CGridCell::Edit(int nRow, int nCol, QRect rect, QPoint point, unsigned nID, unsigned nChar)
{
    (void)nRow; (void)nCol; (void)rect; (void)point; (void)nID; (void)nChar; // PLACEHOLDER
    return true;
}

void CGridCell::EndEdit() {} // PLACEHOLDER
