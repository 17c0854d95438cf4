// Grid input figures: a mouse selection of 250,000 cells dragged on by one
// row at a time, as the mouse moves and the auto-scroll timer do it at 40 Hz
// (budget 16 ms per step). 10,000 x 50 cells plus a fixed row and column,
// 20 px rows, 80 px columns, a 1280 x 1024 view.
// Run with QT_QPA_PLATFORM=offscreen (set by default).
#include "GridCtrl.h"
#include "GridInputRules.h"

#include "bench/BenchSupport.h"

#include <QApplication>
#include <QCursor>
#include <QImage>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

class BenchGrid : public CGridCtrl {
public:
    using CGridCtrl::CGridCtrl;
    using CGridCtrl::m_MouseMode;
};

struct Figures {
    double median = 0, worst = 0;
};

template <class Step>
Figures Measure(int runs, Step step)
{
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        const double a = NowMs();
        step(i);
        t.push_back(NowMs() - a);
    }
    std::sort(t.begin(), t.end());
    return {t[t.size() / 2], t.back()};
}

} // namespace

int main(int argc, char** argv)
{
    if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    constexpr int kRows = 10001, kCols = 51;
    BenchGrid grid(kRows, kCols, 1, 1);
    grid.m_bEditable = false;
    for (int r = 0; r < kRows; ++r) grid.SetRowHeight(r, 20);
    for (int c = 0; c < kCols; ++c) grid.SetColumnWidth(c, 80);
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kCols; ++c) grid.SetItemText(r, c, QStringLiteral("%1").arg(r * kCols + c, 8, 10, QLatin1Char('0')));
    grid.resize(1280, 1024);
    grid.show();
    QCoreApplication::processEvents();
    grid.ResetScrollBars();

    // A press on (1, 1) starts a cell selection; the drag then reaches row
    // 5,000, column 50: 250,000 cells.
    QRect first;
    grid.GetCellRect(1, 1, &first);
    grid.OnLButtonDown(gridinput::MK_LBUTTON, first.center());
    grid.OnSelecting(CCellID(5000, 50));
    grid.SetFocusCell(5000, 50);
    grid.EnsureVisible(5000, 50);
    std::printf("selected before the drag: %d cells (mode %d)\n", grid.GetSelectedCount(), grid.m_MouseMode);

    // The selection step alone: the block grows by one row.
    const Figures extend = Measure(100, [&](int i) { grid.OnSelecting(CCellID(5001 + i, 50)); });
    std::printf("extend by one row (selection only):   median %7.2f ms, worst %7.2f ms  [budget 16]\n",
                extend.median, extend.worst);

    // One auto-scroll tick with the cursor below the view, over column 50: a line scroll and the focus moved (the arrow key), the
    // selection extended to the bottom edge, then the repaint of the view.
    // The tick is also timed in its parts.
    QImage img(grid.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    QRect lastColumn;
    grid.GetCellRect(grid.GetFocusCell().row, 50, &lastColumn);
    const QPoint below(lastColumn.center().x(), grid.viewport()->height() + 40);
    QCursor::setPos(grid.viewport()->mapToGlobal(below));
    const QPoint edge(below.x(), grid.viewport()->height());
    std::vector<double> keyMs, selectMs, paintMs;
    const Figures tick = Measure(100, [&](int) {
        const double a = NowMs();
        grid.OnKeyDown(VK_DOWN, 0, 0);
        const double b = NowMs();
        grid.OnSelecting(grid.GetCellFromPt(edge));
        const double c = NowMs();
        grid.viewport()->render(&img);
        const double d = NowMs();
        keyMs.push_back(b - a);
        selectMs.push_back(c - b);
        paintMs.push_back(d - c);
    });
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::printf("auto-scroll tick with repaint:        median %7.2f ms, worst %7.2f ms  [budget 16]\n",
                tick.median, tick.worst);
    std::printf("  of which: arrow key (scroll, focus) %.2f ms, selection %.2f ms, repaint %.2f ms (medians)\n",
                median(keyMs), median(selectMs), median(paintMs));
    const Figures timerTick = Measure(50, [&](int) { grid.OnTimer(AUTOSCROLL_TIMER_ID); });
    std::printf("auto-scroll timer tick, no repaint:   median %7.2f ms, worst %7.2f ms\n", timerTick.median,
                timerTick.worst);
    std::printf("selected after the drag: %d cells, focus row %d\n", grid.GetSelectedCount(), grid.GetFocusCell().row);

    grid.OnLButtonUp(0, first.center());
    return 0;
}
