// What the print operations of the grid receive besides the painter: the
// page being printed (1-based), the page count the grid sets, and the
// drawing rectangle the grid fills before the header and the footer.
#pragma once

#include <QRect>

class QPrinter;

struct CGridPrintInfo {
    QPrinter* m_pPrinter = nullptr;
    int m_nCurPage = 1;
    int m_nMaxPage = 0;
    QRect m_rectDraw;
};
