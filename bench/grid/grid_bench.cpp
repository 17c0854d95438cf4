// Grid model figures on 10,000 x 50 cells plus one fixed row and column:
// building and filling, heap bytes per cell, deleting, selecting all and
// clearing, extending a large selection by one row, and sorting on random,
// sorted and equal keys. Run with QT_QPA_PLATFORM=offscreen (set by
// default); a release build gives the figures that count.
#include "GridCtrl.h"

#include "bench/BenchSupport.h"

#include <QApplication>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace {

// kRows and kCols count body cells only; Build adds one fixed row and one fixed column, so every
// grid here holds 10,001 x 51 cells.
constexpr int kRows = 10000;
constexpr int kCols = 50;

std::size_t HeapInUse()
{
    // uordblks is the number of bytes glibc malloc has handed out and not yet freed, so the
    // difference between two calls is the net heap growth of the code in between; blocks malloc
    // serves by mmap are counted in hblkhd instead.
    return mallinfo2().uordblks;
}

double Millis(const std::function<void()>& f)
{
    const double a = NowMs();
    f();
    return NowMs() - a;
}

// Median of `runs` timings, each after `prepare` (not timed).
double Median(int runs, const std::function<void()>& prepare, const std::function<void()>& f)
{
    // Only the call of f is timed; prepare runs first, outside the clock. runs must be at least 1,
    // because t[0] does not exist when t is empty.
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        prepare();
        t.push_back(Millis(f));
    }
    // After sorting, t[size/2] is the middle value. With 5 runs that is index 2; with an even
    // count it is the upper of the two middle values.
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

std::unique_ptr<CGridCtrl> MakeGrid()
{
    auto grid = std::make_unique<CGridCtrl>();
    grid->resize(1280, 1024);
    grid->show();
    // The events queued by show() and resize() are handled here, inside prepare, so they are not
    // part of a timed step.
    QCoreApplication::processEvents();
    return grid;
}

void Build(CGridCtrl& g)
{
    // The counts include the fixed row and column: 10,001 rows and 51 columns.
    g.SetRowCount(kRows + 1);
    g.SetColumnCount(kCols + 1);
    g.SetFixedRowCount(1);
    g.SetFixedColumnCount(1);
}

void Fill(CGridCtrl& g)
{
    // The loops start at 1, so fixed row 0 and column 0 stay empty. Each text is r*100+c padded to
    // 8 digits; r=3, c=7 gives "00000307". Because c stays below 100, no two cells get the same
    // text.
    for (int r = 1; r <= kRows; ++r)
        for (int c = 1; c <= kCols; ++c) g.SetItemText(r, c, QStringLiteral("%1").arg(r * 100 + c, 8, 10, QLatin1Char('0')));
}

// Column 1 gets random keys, column 2 sorted ones, column 3 all equal.
void FillKeys(CGridCtrl& g, unsigned seed)
{
    // With the same seed, every call writes the same column 1. Keys in 0..999,999 are padded to 8
    // digits, so text order matches numeric order.
    std::mt19937 rng(seed);
    for (int r = 1; r <= kRows; ++r) {
        g.SetItemText(r, 1, QStringLiteral("%1").arg(rng() % 1000000, 8, 10, QLatin1Char('0')));
        g.SetItemText(r, 2, QStringLiteral("%1").arg(r, 8, 10, QLatin1Char('0')));
        g.SetItemText(r, 3, QStringLiteral("same"));
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // 10,001 x 51 = 510,051 cells.
    const double cells = double(kRows + 1) * (kCols + 1);
    std::printf("grid %d x %d plus one fixed row and column (%.0f cells)\n", kRows, kCols, cells);

    // Build and fill, median of 5.
    {
        std::unique_ptr<CGridCtrl> g;
        // Assigning a new grid in prepare destroys the previous one there, so neither teardown nor
        // setup is timed.
        const double build = Median(5, [&] { g = MakeGrid(); }, [&] { Build(*g); });
        const double buildFill = Median(5, [&] { g = MakeGrid(); }, [&] { Build(*g); Fill(*g); });
        std::printf("build                    %8.1f ms\n", build);
        std::printf("build and fill 500,000   %8.1f ms   (budget 500)\n", buildFill);
        // Building and filling happen in prepare, so the timed step is only DeleteAllItems.
        const double del = Median(5, [&] { g = MakeGrid(); Build(*g); Fill(*g); }, [&] { g->DeleteAllItems(); });
        std::printf("delete all               %8.1f ms   (budget 200)\n", del);
    }

    // Heap per cell, without and with texts.
    {
        auto g = MakeGrid();
        const std::size_t before = HeapInUse();
        Build(*g);
        const std::size_t built = HeapInUse();
        Fill(*g);
        const std::size_t filled = HeapInUse();
        // This figure divides by all 510,051 cells. The text figure below divides by the 500,000
        // body cells, since Fill writes only those.
        std::printf("heap per cell, no text   %8.1f bytes (budget 128)\n", double(built - before) / cells);
        std::printf("heap per 8-char text     %8.1f bytes\n", double(filled - built) / (double(kRows) * kCols));
    }

    // Selection.
    {
        auto g = MakeGrid();
        Build(*g);
        Fill(*g);
        // Each step starts from the opposite state: select all is timed after a reset, and the
        // clear is timed after a select all.
        const double selectAll = Median(5, [&] { g->ResetSelectedRange(); }, [&] { g->SelectAllCells(); });
        const double clear = Median(5, [&] { g->SelectAllCells(); }, [&] { g->ResetSelectedRange(); });
        std::printf("select all               %8.1f ms   (budget 300)\n", selectAll);
        std::printf("clear selection          %8.1f ms   (budget 100)\n", clear);
        // The prepared block is 5,000 x 50 = 250,000 cells. The timed call asks for one more row
        // of 50 cells. With 9 runs the median is t[4].
        const double extend = Median(
            9, [&] { g->SetSelectedRange(1, 1, 5000, 50); }, [&] { g->SetSelectedRange(1, 1, 5001, 50); });
        std::printf("extend 250,000 by a row  %8.1f ms   (budget 16)\n", extend);
        g->ResetSelectedRange();
        const std::size_t cleared = HeapInUse();
        g->SelectAllCells();
        const std::size_t selected = HeapInUse();
        std::printf("selection set per cell   %8.1f bytes\n",
                    selected > cleared ? double(selected - cleared) / (double(kRows) * kCols) : 0.0);
    }

    // Sorting 10,000 rows.
    {
        auto g = MakeGrid();
        Build(*g);
        Fill(*g);
        const double random = Median(5, [&] { FillKeys(*g, 11); }, [&] { g->SortTextItems(1, true); });
        // Column 2 is already ascending after FillKeys. The untimed sort in prepare is followed by
        // a timed ascending sort of data that is already in order.
        const double sorted = Median(5, [&] { FillKeys(*g, 11); g->SortTextItems(2, true); }, [&] { g->SortTextItems(2, true); });
        const double equal = Median(5, [&] { FillKeys(*g, 11); }, [&] { g->SortTextItems(3, true); });
        // Column 2 is ascending, so a descending sort has to reverse all 10,000 rows.
        const double reversed = Median(5, [&] { FillKeys(*g, 11); }, [&] { g->SortTextItems(2, false); });
        std::printf("sort random keys         %8.1f ms   (budget 100)\n", random);
        std::printf("sort sorted keys         %8.1f ms   (budget 100)\n", sorted);
        std::printf("sort equal keys          %8.1f ms   (budget 100)\n", equal);
        std::printf("sort reversed keys       %8.1f ms\n", reversed);
    }
    return 0;
}
