// Pure page arithmetic of grid printing: the page metrics, the split of rows
// (and, at a fixed scale, columns) into pages, and where a page number lies.
#pragma once

#include "GridGeometryLogic.h"

#include <vector>

namespace gridlogic {

struct PrintMetricsInput {
    long paperWidth = 0, paperHeight = 0;   // printable area, device pixels
    int printerDpiX = 96, printerDpiY = 96;
    int screenDpiX = 96, screenDpiY = 96;
    int charWidth = 0, lineHeight = 0;      // printer font, logical units
    int leftMargin = 4, rightMargin = 4;    // characters
    int headerLines = 2, footerLines = 2, gapLines = 1;
    bool fixedScale = false;
    long totalWidth = 0;                    // all columns
    long fixedWidth = 0, fixedHeight = 0;   // fixed columns, fixed rows
};

struct PrintMetrics {
    long logicalWidth = 0, logicalHeight = 0;
    long marginsWidth = 0;
    long bodyWidth = 0, bodyHeight = 0;
};

// Fixed scale maps screen pixels at three quarters of their size onto the
// paper; otherwise the logical page is as wide as all columns plus the
// margins, with the paper's aspect.
PrintMetrics ComputePrintMetrics(const PrintMetricsInput& in);

// First index of each page's band of entries from `first` on: an entry stays
// on a page while the sum of the page's entries up to its end is at most
// `body`; an entry larger than `body` gets a page of its own (printed
// clipped). Always at least one band (starting at `first`), also when there
// are no entries or the body has no room at all.
std::vector<int> BandStarts(const Sizes& sizes, int first, long body);

// Page `page` (1-based) of `pagesAcross` pages side by side: its band of rows
// and its place across, both 0-based. Pages run across first, then down.
struct PagePlace {
    int band = 0;
    int across = 0;
};
PagePlace PlaceOfPage(int page, int pagesAcross);

// The entries [first, end) of band `band`; end is the count after the last.
struct BandSpan {
    int first = 0;
    int end = 0;
};
BandSpan SpanOfBand(const std::vector<int>& starts, int band, int count);

} // namespace gridlogic
