// Grid control: printing.
// PLACEHOLDER bodies, to be replaced by the printing work.
#include "GridCtrl.h"

void CGridCtrl::OnBeginPrinting(QPainter* pDC, CGridPrintInfo* pInfo) { (void)pDC; (void)pInfo; } // PLACEHOLDER
void CGridCtrl::OnPrint(QPainter* pDC, CGridPrintInfo* pInfo) { (void)pDC; (void)pInfo; }         // PLACEHOLDER
void CGridCtrl::OnEndPrinting(QPainter* pDC, CGridPrintInfo* pInfo) { (void)pDC; (void)pInfo; }   // PLACEHOLDER

void CGridCtrl::PrintFixedRowCells(int nStartColumn, int nStopColumn, int& row, QRect& rect,
                                   QPainter* pDC, bool& bFirst)
{
    (void)nStartColumn; (void)nStopColumn; (void)row; (void)rect; (void)pDC; (void)bFirst; // PLACEHOLDER
}

void CGridCtrl::PrintColumnHeadings(QPainter* pDC, CGridPrintInfo* pInfo) { (void)pDC; (void)pInfo; } // PLACEHOLDER
void CGridCtrl::PrintHeader(QPainter* pDC, CGridPrintInfo* pInfo) { (void)pDC; (void)pInfo; }         // PLACEHOLDER
void CGridCtrl::PrintFooter(QPainter* pDC, CGridPrintInfo* pInfo) { (void)pDC; (void)pInfo; }         // PLACEHOLDER
void CGridCtrl::PrintRows(QPainter* pDC, CGridPrintInfo* pInfo) { (void)pDC; (void)pInfo; }           // PLACEHOLDER
