#pragma once
// Shared pieces of the grid widget tests (view, clipboard, printing): a pinned style, palette and font,
// a grid that shows its protected state, and a shown-and-exposed helper.
#include "GridCtrl.h"

#include <QApplication>
#include <QCoreApplication>
#include <QPalette>
#include <QStyleFactory>
#include <QTest>

namespace gridtest {

// Colours of the pinned palette, far apart so a pixel says where it came
// from.
inline const QColor kBase(255, 255, 255);
inline const QColor kButton(200, 200, 200);     // fixed cells
inline const QColor kDark(128, 128, 128);       // the area outside the cells
inline const QColor kLight(250, 250, 240);
inline const QColor kShadow(10, 10, 10);
inline const QColor kHighlight(0, 0, 200);
inline const QColor kHighlightText(255, 255, 0);
inline const QColor kText(0, 0, 0);
inline const QColor kGridLine(192, 192, 192);

inline void PinLook()
{
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette pal;
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        pal.setColor(g, QPalette::Base, kBase);
        pal.setColor(g, QPalette::Button, kButton);
        pal.setColor(g, QPalette::Dark, kDark);
        pal.setColor(g, QPalette::Light, kLight);
        pal.setColor(g, QPalette::Shadow, kShadow);
        pal.setColor(g, QPalette::Highlight, kHighlight);
        pal.setColor(g, QPalette::HighlightedText, kHighlightText);
        pal.setColor(g, QPalette::WindowText, kText);
        pal.setColor(g, QPalette::Text, kText);
    }
    QApplication::setPalette(pal);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSize(9);
    QApplication::setFont(font);
}

// The grid with its protected state in reach of the tests.
class TestGrid : public CGridCtrl {
public:
    using CGridCtrl::CGridCtrl;
    using CGridCtrl::m_nBarState;
    using CGridCtrl::m_nHScrollMax;
    using CGridCtrl::m_nVScrollMax;
    using CGridCtrl::m_nRowsPerWheelNotch;
    using CGridCtrl::m_nPrintPageCount;
    using CGridCtrl::m_nPrintBodyHeight;
    using CGridCtrl::m_LastDragOverCell;
    using CGridCtrl::m_DropTarget;
};

// Rows of `rowHeight` and columns of `colWidth` pixels, no frame, shown at
// `size` and exposed.
inline void Show(CGridCtrl& grid, QSize size, int rowHeight = 20, int colWidth = 60)
{
    grid.setFrameStyle(QFrame::NoFrame);
    for (int r = 0; r < grid.GetRowCount(); ++r) grid.SetRowHeight(r, rowHeight);
    for (int c = 0; c < grid.GetColumnCount(); ++c) grid.SetColumnWidth(c, colWidth);
    grid.resize(size);
    grid.show();
    (void)QTest::qWaitForWindowExposed(&grid);
    grid.ResetScrollBars();
    QCoreApplication::processEvents();
}

inline QImage Grab(CGridCtrl& grid)
{
    QCoreApplication::processEvents();
    return grid.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

inline QColor Pixel(const QImage& image, int x, int y)
{
    return QColor(image.pixel(x, y));
}

} // namespace gridtest
