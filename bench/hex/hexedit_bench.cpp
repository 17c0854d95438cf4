// Hex editor figures: paint time of one full 800x600 view and memory for
// buffers from 1.5 KB to 256 MB, and a select-all copy of 16 MB.
// Run with QT_QPA_PLATFORM=offscreen (set by default).
#include "HexEdit.h"

#include "bench/BenchSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Median of `runs` paints of the whole view.
double paintMs(CHexEditBase& w, QImage& img, int runs = 60)
{
    std::vector<double> t;
    for (int i = 0; i < runs + 5; ++i) {
        const double a = NowMs();
        w.viewport()->render(&img);
        const double b = NowMs();
        if (i >= 5) t.push_back(b - a);
    }
    return Median(t);
}

std::unique_ptr<CHexEditBase> makeEditor()
{
    auto w = std::make_unique<CHexEditBase>();
    // A fixed monospace font at 12 px keeps the cell size the same, so each buffer paints the same
    // number of rows and columns in 800x600.
    QFont f(QStringLiteral("DejaVu Sans Mono"));
    f.setPixelSize(12);
    w->setFont(f);
    w->SetShowAddress(true, false);
    w->SetAddressSize(4, false);
    w->SetShowAscii(true, false);
    w->SetShowValueHeader(true, false);
    w->resize(800, 600);
    w->show();
    QCoreApplication::processEvents();
    return w;
}

} // namespace

int main(int argc, char** argv)
{
    if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // A single image, matching the editor's 800x600 size, is reused for every paint.
    QImage img(800, 600, QImage::Format_ARGB32_Premultiplied);

    std::printf("%-10s %12s %12s %12s %14s\n", "buffer", "paint top", "paint end", "single row", "SetData RSS");
    // In bytes: 1,536, 1,048,576, 16,777,216 and 268,435,456.
    const std::pair<const char*, std::uint32_t> sizes[] = {
        {"1.5 KB", 1536}, {"1 MB", 1u << 20}, {"16 MB", 16u << 20}, {"256 MB", 256u << 20}};
    for (auto [name, n] : sizes) {
        std::vector<std::uint8_t> src(n);
        // Each byte is i*31 + (i>>8) truncated to 8 bits. For example, i=1 gives 31, and i=256
        // gives 7,937, which becomes 1.
        for (std::uint32_t i = 0; i < n; ++i) src[i] = std::uint8_t(i * 31 + (i >> 8));
        auto w = makeEditor();
        const long before = StatusKb("VmRSS:");
        w->SetData(src.data(), n);
        // The resident-size difference around SetData is in KiB; the printout divides it by 1024
        // to give MB.
        const long after = StatusKb("VmRSS:");
        w->SetHighlighted(0, 3);
        const double top = paintMs(*w, img);
        // The largest 64-bit value is passed as the scroll position, for the "paint end" column.
        w->SetScrollPositionY(~std::uint64_t(0));
        const double end = paintMs(*w, img);
        w->SetMultiLine(false);
        // In single-line mode, the view is scrolled to half of the layout's maxHScroll before
        // painting.
        w->SetScrollPositionX(w->GetLayout().maxHScroll / 2);
        const double single = paintMs(*w, img);
        std::printf("%-10s %9.3f ms %9.3f ms %9.3f ms %11.1f MB\n", name, top, end, single,
                    double(after - before) / 1024.0);
    }

    {
        const std::uint32_t n = 16u << 20;
        std::vector<std::uint8_t> src(n, 0x5A);
        auto w = makeEditor();
        // w is declared after src, so w is destroyed first while the data it points at still
        // exists.
        w->SetDirectDataPtr(src.data(), n);
        w->OnEditSelectAll();
        { std::ofstream("/proc/self/clear_refs") << "5"; }   // restart the peak RSS count
        const long rss0 = StatusKb("VmRSS:");
        const double a = NowMs();
        w->OnEditCopy();
        const double b = NowMs();
        // VmHWM minus the resident size taken right after the reset gives the peak growth during
        // the copy.
        const long hwm = StatusKb("VmHWM:");
        const QMimeData* md = QGuiApplication::clipboard()->mimeData();
        // Each size falls back to 0 when the clipboard returns no mime data.
        std::printf("copy 16 MB to the clipboard: %.1f ms, text %.1f MB, block %.1f MB, peak RSS %.1f MB above start\n",
                    b - a, md ? double(md->data(QStringLiteral("text/plain")).size()) / 1048576.0 : 0.0,
                    md ? double(md->data(QString::fromLatin1(CHexEditBase::kBinaryDataMime)).size()) / 1048576.0 : 0.0,
                    double(hwm - rss0) / 1024.0);
    }
    return 0;
}
