// Grid view figures on 10,000 x 50 cells (plus one fixed row and column) in
// a 1280 x 1024 viewport: paint of a full page at the top and at row 9,000,
// one scroll step with its paint, ensure-visible from the top to the last
// cell, copy of all cells, paste of a 10,000 x 50 text, auto-size of a
// column over 10,000 rows, and printing the 10,000 rows to a PDF.
// Run with QT_QPA_PLATFORM=offscreen (set by default).
#include "GridCtrl.h"

#include "bench/BenchSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QMimeData>
#include <QPrinter>
#include <QStyleFactory>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kRows = 10000;
constexpr int kCols = 50;
constexpr int kRowHeight = 20;
constexpr int kColWidth = 80;

std::unique_ptr<CGridCtrl> MakeGrid()
{
    auto grid = std::make_unique<CGridCtrl>(kRows + 1, kCols + 1, 1, 1);
    grid->setFrameStyle(QFrame::NoFrame);
    for (int r = 0; r <= kRows; ++r) {
        grid->SetRowHeight(r, kRowHeight);
        for (int c = 0; c <= kCols; ++c) grid->SetItemText(r, c, QStringLiteral("%1-%2").arg(r, 5, 10, QLatin1Char('0')).arg(c, 2, 10, QLatin1Char('0')));
    }
    for (int c = 0; c <= kCols; ++c) grid->SetColumnWidth(c, kColWidth);
    grid->resize(1280, 1024);
    grid->show();
    QCoreApplication::processEvents();
    grid->ResetScrollBars();
    return grid;
}

// Median of `runs` whole-viewport paints into an image.
double PaintMs(CGridCtrl& grid, QImage& image, int runs = 40)
{
    std::vector<double> t;
    for (int i = 0; i < runs + 3; ++i) {
        const double a = NowMs();
        grid.viewport()->render(&image);
        const double b = NowMs();
        if (i >= 3) t.push_back(b - a);
    }
    return Median(t);
}

// Times of `count` scroll steps of `code`, each with its paint into an image.
std::vector<double> ScrollStepsMs(CGridCtrl& grid, QImage& image, unsigned code, int count)
{
    std::vector<double> t;
    for (int i = 0; i < count; ++i) {
        const double a = NowMs();
        grid.OnVScroll(code);
        grid.viewport()->render(&image);
        t.push_back(NowMs() - a);
    }
    return t;
}

} // namespace

int main(int argc, char** argv)
{
    if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

    const double t0 = NowMs();
    auto grid = MakeGrid();
    const double t1 = NowMs();
    QImage image(grid->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    const CCellRange visible = grid->GetVisibleNonFixedCellRange();
    std::printf("grid %d x %d cells, viewport %d x %d, %d x %d cells shown (build and fill %.0f ms)\n", kRows, kCols,
                grid->viewport()->width(), grid->viewport()->height(), visible.GetMaxRow() - visible.GetMinRow() + 1,
                visible.GetMaxCol() - visible.GetMinCol() + 1, t1 - t0);

    std::printf("paint of a full page at the top:      %7.2f ms\n", PaintMs(*grid, image));
    grid->SetScrollPos32(SB_VERT, 9000 * kRowHeight);
    std::printf("paint of a full page at row 9,000:    %7.2f ms (top-left row %d)\n", PaintMs(*grid, image),
                grid->GetTopleftNonFixedCell().row);

    grid->SetScrollPos32(SB_VERT, 0);
    const std::vector<double> steps = ScrollStepsMs(*grid, image, SB_LINEDOWN, 500);
    const auto worst = std::max_element(steps.begin(), steps.end());
    std::printf("one line down and its paint:          %7.2f ms median, %.2f ms worst of 500 (step %d)\n",
                Median(steps), *worst, int(worst - steps.begin()));
    std::printf("one page down and its paint:          %7.2f ms median\n",
                Median(ScrollStepsMs(*grid, image, SB_PAGEDOWN, 100)));

    grid->SetScrollPos32(SB_VERT, 0);
    grid->SetScrollPos32(SB_HORZ, 0);
    double a = NowMs();
    grid->EnsureVisible(kRows, kCols);
    double b = NowMs();
    std::printf("ensure-visible top -> last cell:      %7.1f ms (top-left %d, %d)\n", b - a,
                grid->GetTopleftNonFixedCell().row, grid->GetTopleftNonFixedCell().col);

    grid->SelectAllCells();
    a = NowMs();
    grid->OnEditCopy();
    b = NowMs();
    const qsizetype copied = QGuiApplication::clipboard()->text().size();
    std::printf("copy all (%lld characters):       %7.1f ms\n", (long long)copied, b - a);

    // A fresh text for every cell, pasted at the first body cell.
    QString text;
    text.reserve(qsizetype(kRows) * kCols * 8);
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kCols; ++c) {
            if (c) text += QLatin1Char('\t');
            text += QStringLiteral("p%1").arg(r * kCols + c);
        }
        text += QLatin1Char('\n');
    }
    QMimeData data;
    data.setText(text);
    a = NowMs();
    grid->PasteTextToGrid(CCellID(1, 1), &data, true);
    b = NowMs();
    std::printf("paste %d x %d:                     %7.1f ms (last cell \"%s\")\n", kRows, kCols, b - a,
                qPrintable(grid->GetItemText(kRows, kCols)));
    grid->ResetSelectedRange();

    a = NowMs();
    grid->AutoSizeColumn(5);
    b = NowMs();
    std::printf("auto-size a column over %d rows:   %7.1f ms (width %d)\n", kRows + 1, b - a, grid->GetColumnWidth(5));

    const QString file = QDir::temp().filePath(QStringLiteral("bench_gridview.pdf"));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(file);
    for (int c = 11; c <= kCols; ++c) grid->SetColumnWidth(c, 0); // ten columns, fitted to the width
    a = NowMs();
    grid->Print(&printer);
    b = NowMs();
    std::printf("print %d rows x 10 columns to PDF:  %7.1f ms (%lld KiB)\n", kRows, b - a,
                (long long)(QFileInfo(file).size() / 1024));
    QFile::remove(file);
    std::printf("peak RSS %ld MiB\n", StatusKb("VmHWM:") / 1024);
    return 0;
}
