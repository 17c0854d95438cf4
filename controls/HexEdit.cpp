/*
 * Implements a hex editor widget on a QAbstractScrollArea. It shows a byte buffer, either owned or
 * borrowed, as optional address, hex and ASCII columns under a value header, with a two-nibble
 * caret, a Shift-extended selection and a separately set highlighted range. Option setters only
 * mark the layout dirty. EnsureLayout rebuilds it lazily through ComputeLayout and queues a
 * scrollbar update, and every caret, scroll, hit-test and paint path calls it first. Keys, clicks
 * and clipboard commands move m_caretByte and the selection through MoveCurrentAddress and
 * SetEditCaretPos, which clamp to the buffer and scroll into view. Painting draws each column row
 * by row, building only the cells near the clip.
 */
#include "HexEdit.h"

#include "OwnLoop.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPolygon>
#include <QScrollBar>
#include <QStyleHints>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

using namespace hexedit;

namespace {
// Keeps painter coordinates inside int range and near the widget; every
// outline edge is axis-parallel, so clamping does not change what shows.
int ClampCoord(std::int64_t v, std::int64_t lo, std::int64_t hi)
{
    return int(std::clamp(v, lo, hi));
}

// Clips the 64-bit rect to the bound widened by 16 px on the left and top and 17 px on the right
// and bottom. This keeps hugely scrolled coordinates inside int range, and the extra pixel allows
// for QRect::right() being one less than left + width. An empty QRect means the rect lies wholly
// outside.
QRect ToQRect(const Rect& r, const QRect& bound)
{
    const std::int64_t l = std::max<std::int64_t>(r.left, bound.left() - 16);
    const std::int64_t t = std::max<std::int64_t>(r.top, bound.top() - 16);
    const std::int64_t rr = std::min<std::int64_t>(r.right, bound.right() + 17);
    const std::int64_t b = std::min<std::int64_t>(r.bottom, bound.bottom() + 17);
    if (rr <= l || b <= t) return QRect();
    return QRect(int(l), int(t), int(rr - l), int(b - t));
}

// Cells [first, last) of a column starting at colX whose span meets [clipL, clipR),
// with one cell of margin on each side.
std::pair<std::uint64_t, std::uint64_t> VisibleCells(std::int64_t colX, std::int64_t clipL, std::int64_t clipR,
                                                     std::int64_t cell, std::uint64_t count)
{
    // Returns an empty range when the clip ends before the column starts or the row has no cells.
    if (clipR <= colX || count == 0) return {0, 0};
    // Example: colX 0, cell 30, clip [100, 200), count 16. first is 3 and last is 200/30 + 1 = 7,
    // widened to [2, 8).
    const std::uint64_t first = clipL > colX ? std::uint64_t((clipL - colX) / cell) : 0;
    const std::uint64_t last = std::uint64_t((clipR - colX) / cell) + 1;
    const std::uint64_t f = first > 0 ? first - 1 : 0;
    const std::uint64_t l = std::min(count, last + 1);
    // When the clip lies past the row's end, f can exceed l; the result is then the empty range at
    // l.
    return f < l ? std::make_pair(f, l) : std::make_pair(l, l);
}
} // namespace

CHexEditBase::CHexEditBase(QWidget* parent)
    : QAbstractScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    // paintEvent fills the whole viewport itself, so Qt need not clear it beforehand.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setAutoFillBackground(false);
    viewport()->setCursor(Qt::ArrowCursor);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    const QPalette pal = palette();
    // The unfocused selection pair comes from window text and button colours, the focused pair
    // from the highlight roles; PaintHexData picks between them by focus.
    m_clrSelText = pal.color(QPalette::WindowText);
    m_clrSelBk = pal.color(QPalette::Button);
    m_clrSelFocusText = pal.color(QPalette::HighlightedText);
    m_clrSelFocusBk = pal.color(QPalette::Highlight);

    // Columns only line up with equal-width glyphs, so a system fixed font that is not fixed-pitch
    // is replaced by a named monospace font.
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (!IsFixedPitch(f)) {
        f = QFont(QStringLiteral("DejaVu Sans Mono"));
        f.setStyleHint(QFont::TypeWriter);
    }
    ApplyFont(f);

    m_blink = new QTimer(this);
    // The timer only flips the blink phase and repaints the caret rectangle. PlaceCaret starts it
    // and HideCaret stops it.
    connect(m_blink, &QTimer::timeout, this, [this] {
        m_caretBlinkOn = !m_caretBlinkOn;
        if (m_caretVisible) viewport()->update(m_caretRect);
    });
}

CHexEditBase::~CHexEditBase() = default;

void CHexEditBase::ApplyFont(const QFont& f)
{
    m_font = f;
    // While m_applyingFont is set, changeEvent ignores the FontChange events that these setFont
    // calls raise, so it neither re-applies nor rejects the font recursively.
    m_applyingFont = true;
    setFont(f);
    viewport()->setFont(f);
    m_applyingFont = false;
    m_raw = QRawFont::fromFont(f);
    // Covers printable ASCII 0x20 to 0x7E only; a character the font has no glyph for keeps index
    // 0. DrawCells never reads outside this range.
    std::fill(std::begin(m_glyph), std::end(m_glyph), 0u);
    if (m_raw.isValid()) {
        for (int ch = 0x20; ch <= 0x7E; ++ch) {
            const QList<quint32> g = m_raw.glyphIndexesForString(QString(QChar(ch)));
            m_glyph[ch] = g.isEmpty() ? 0 : g.front();
        }
    }
    // DrawCells adds the ascent to a row's top to get the text baseline.
    m_ascent = QFontMetrics(f).ascent();
    MarkDirty();
}

void CHexEditBase::changeEvent(QEvent* e)
{
    QAbstractScrollArea::changeEvent(e);
    if (e->type() != QEvent::FontChange || m_applyingFont) return;
    const QFont f = font();
    // The same font needs no relayout.
    if (f == m_font) return;
    if (IsFixedPitch(f)) {
        ApplyFont(f);
        PlaceCaret();
        viewport()->update();
    } else {
        // Only fixed-pitch fonts line the columns up; keep the current one.
        m_applyingFont = true;
        setFont(m_font);
        m_applyingFont = false;
    }
}

void CHexEditBase::SetReadOnly(bool readOnly, bool redraw)
{
    m_readOnly = readOnly;
    if (redraw) viewport()->update();
}

void CHexEditBase::OnExtendContextMenu(QMenu&) {}

void CHexEditBase::SetBuffer(std::uint8_t* data, std::uint32_t length, bool owned, bool redraw)
{
    // The selection, anchor and highlight all index the old bytes, so all of them are cleared.
    m_selStart = m_selEnd = kNone;
    m_anchor = m_movingEnd = kNone;
    m_hlStart = m_hlEnd = kNone;
    // The old owned buffer is held until the new pointer is settled. If the caller passes back the
    // very buffer this control owns, ownership is kept instead of freeing bytes still in use.
    std::unique_ptr<std::uint8_t[]> old = std::move(m_owned);
    if (owned) m_owned.reset(data);
    else if (old && data == old.get()) m_owned = std::move(old);   // showing our own copy again
    m_data = data;
    // A null buffer counts as empty, whatever length was given.
    m_length = data ? length : 0;
    MarkDirty();
    if (redraw) viewport()->update();
    // The caret returns to byte 0's high nibble; with no data it is just hidden.
    SetEditCaretPos(0, true);
}

void CHexEditBase::SetData(const std::uint8_t* data, std::uint32_t length, bool redraw)
{
    // Copy before the old buffer goes: the caller may pass our own bytes.
    std::uint8_t* copy = nullptr;
    if (data) {
        // Allocates at least one byte, so a zero-length copy still has a non-null owned pointer.
        copy = new std::uint8_t[std::max<std::uint32_t>(length, 1)];
        if (length) std::memcpy(copy, data, length);
    }
    SetBuffer(copy, length, true, redraw);
}

void CHexEditBase::SetDirectDataPtr(std::uint8_t* data, std::uint32_t length, bool redraw)
{
    SetBuffer(data, length, false, redraw);
}

// Only sets the flag; the next EnsureLayout rebuilds the layout.
void CHexEditBase::MarkDirty() { m_layoutDirty = true; }

void CHexEditBase::AfterOptionChange(bool redraw)
{
    MarkDirty();
    // PlaceCaret calls EnsureLayout, so the new layout is computed here rather than at the next
    // paint.
    PlaceCaret();
    if (redraw) viewport()->update();
}

void CHexEditBase::SetBytesPerRow(std::uint32_t count, bool automatic, bool redraw)
{
    // An unchanged setting skips the relayout.
    if (count == m_bytesPerRowSetting && automatic == m_autoBytesPerRow) return;
    m_bytesPerRowSetting = count;
    m_autoBytesPerRow = automatic;
    AfterOptionChange(redraw);
}

void CHexEditBase::SetShown(bool& part, bool show, bool redraw)
{
    if (show == part) return;
    part = show;
    AfterOptionChange(redraw);
}

void CHexEditBase::SetShowAddress(bool show, bool redraw) { SetShown(m_showAddress, show, redraw); }
void CHexEditBase::SetShowAscii(bool show, bool redraw) { SetShown(m_showAscii, show, redraw); }
void CHexEditBase::SetShowValueHeader(bool show, bool redraw) { SetShown(m_showHeader, show, redraw); }

void CHexEditBase::SetAddressSize(std::uint8_t digits, bool redraw)
{
    m_addressDigits = digits;
    AfterOptionChange(redraw);
}

void CHexEditBase::SetMultiLine(bool multiLine, bool redraw)
{
    if (multiLine == m_multiLine) return;
    m_multiLine = multiLine;
    // A single line never scrolls vertically, so the view returns to row 0.
    if (!multiLine) m_topRow = 0;
    AfterOptionChange(redraw);
    // Runs at once rather than queued, so the bar policy switches together with the mode.
    UpdateScrollbars();
}

const Layout& CHexEditBase::GetLayout()
{
    EnsureLayout();
    return m_layout;
}

void CHexEditBase::CalculatePaintingDetails()
{
    m_layoutDirty = false;
    const QFontMetrics fm(m_font);
    LayoutInput in;
    // The cell width is the advance of '0'; with a fixed-pitch font every character shares it.
    in.charWidth = fm.horizontalAdvance(QLatin1Char('0'));
    in.lineHeight = fm.height();
    const QRect cr = viewport()->rect();
    in.client = Rect{cr.left(), cr.top(), cr.left() + cr.width(), cr.top() + cr.height()};
    in.multiLine = m_multiLine;
    in.showAddress = m_showAddress;
    in.showAscii = m_showAscii;
    in.showHeader = m_showHeader;
    in.autoBytesPerRow = m_autoBytesPerRow;
    in.bytesPerRowSetting = m_bytesPerRowSetting;
    in.addressDigitsSetting = m_addressDigits;
    // Without data the layout is computed for zero bytes.
    in.length = HasData() ? m_length : 0;
    m_layout = ComputeLayout(in);
    // Scroll positions are clamped to the new limits; e.g. a top row of 40 drops to 25 if
    // maxTopRow becomes 25.
    m_topRow = std::min(m_topRow, m_layout.maxTopRow);
    m_hScroll = std::clamp<std::int64_t>(m_hScroll, 0, m_layout.maxHScroll);
}

void CHexEditBase::EnsureLayout()
{
    if (!m_layoutDirty) return;
    CalculatePaintingDetails();
    ScheduleScrollbarUpdate();
}

void CHexEditBase::ScheduleScrollbarUpdate()
{
    // Many layout rebuilds in one event-loop pass collapse into a single queued UpdateScrollbars
    // call.
    if (m_scrollUpdatePending) return;
    m_scrollUpdatePending = true;
    QMetaObject::invokeMethod(this, [this] { UpdateScrollbars(); }, Qt::QueuedConnection);
}

void CHexEditBase::UpdateScrollbars()
{
    // Cleared first, so a layout change during this call can queue a fresh update.
    m_scrollUpdatePending = false;
    EnsureLayout();
    if (!m_multiLine) {
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        return;
    }
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Setting the bars can resize the viewport and bring us back here; the
    // nested pass only queues another update.
    if (m_inBarUpdate) { ScheduleScrollbarUpdate(); return; }
    m_inBarUpdate = true;
    // m_settingBars makes scrollContentsBy ignore the value changes these setters emit, so they do
    // not scroll the content a second time.
    m_settingBars = true;
    QScrollBar* v = verticalScrollBar();
    v->setSingleStep(1);
    // The vertical bar counts rows: a step is one row, a page is the whole rows shown. All values
    // are capped at INT_MAX because the bars take int.
    v->setPageStep(int(std::min<std::uint64_t>(m_layout.fullRows, INT_MAX)));
    v->setRange(0, int(std::min<std::uint64_t>(m_layout.maxTopRow, INT_MAX)));
    v->setValue(int(std::min<std::uint64_t>(m_topRow, INT_MAX)));
    QScrollBar* h = horizontalScrollBar();
    // The horizontal bar counts pixels, one character width per step and the inner width per page.
    h->setSingleStep(m_layout.charWidth);
    h->setPageStep(int(std::min<std::int64_t>(m_layout.inner.width(), INT_MAX)));
    h->setRange(0, int(std::min<std::int64_t>(m_layout.maxHScroll, INT_MAX)));
    h->setValue(int(std::min<std::int64_t>(m_hScroll, INT_MAX)));
    m_settingBars = false;
    m_inBarUpdate = false;
}

void CHexEditBase::scrollContentsBy(int dx, int dy)
{
    // A bar moved by the user becomes the new top row or pixel offset; changes made by this
    // control itself are ignored.
    if (m_settingBars || !HasData()) return;
    if (dy) SetScrollPositionY(std::uint64_t(std::max(0, verticalScrollBar()->value())), true);
    if (dx) SetScrollPositionX(horizontalScrollBar()->value(), true);
}

void CHexEditBase::resizeEvent(QResizeEvent*)
{
    // Recomputes immediately, clearing any dirty flag, so the caret and bars follow the new
    // viewport size in this same event.
    CalculatePaintingDetails();
    PlaceCaret();
    UpdateScrollbars();
    viewport()->update();
}

// ---- caret ------------------------------------------------------------------

void CHexEditBase::HideCaret()
{
    if (!m_caretVisible) return;
    m_caretVisible = false;
    m_blink->stop();
    // Repainting the old rectangle erases the caret.
    viewport()->update(m_caretRect);
}

void CHexEditBase::PlaceCaret()
{
    // The caret shows only when there is data and the widget has focus.
    if (!HasData() || !hasFocus()) { HideCaret(); return; }
    EnsureLayout();
    const Layout& l = m_layout;
    const std::uint64_t B = l.bytesPerRow;
    const std::uint64_t first = m_topRow * B;
    const std::uint64_t byte = m_caretByte;
    // Hidden when its byte is outside the rows shown; e.g. 16 bytes per row, top row 10 and 5 rows
    // show bytes 160 to 239.
    if (byte < first || byte >= (m_topRow + l.rowsShown) * B) { HideCaret(); return; }
    const std::uint64_t row = (byte - first) / B, col = (byte - first) % B;
    const std::int64_t c = l.charWidth;
    // The last shown row may be cut off, so its caret uses the shorter lastRowHeight.
    const std::int64_t h = (row + 1 == l.rowsShown) ? l.lastRowHeight : l.lineHeight;
    // Each byte takes three cells (two digits and a space), and the low nibble is one cell
    // further. Column 5, low nibble, width 8: (15 + 1) * 8 = 128 px into the hex column.
    std::int64_t x = l.inner.left + l.hexX - m_hScroll + (3 * std::int64_t(col) + (m_highNibble ? 0 : 1)) * c;
    std::int64_t w = c;
    // A caret wholly outside the inner area (allowing 2 px) is hidden; one partly outside is cut
    // to the area widened by 2 px on each side.
    if (!(x + c > l.inner.left - 2 && x <= l.inner.right)) { HideCaret(); return; }
    if (x < l.inner.left - 2) { w = x - l.inner.left + c + 2; x = l.inner.left - 2; }
    if (x + w > l.inner.right + 2) w = l.inner.right - x + 2;
    const std::int64_t y = l.inner.top + l.headerHeight + std::int64_t(row) * l.lineHeight + 1;
    // The height leaves one pixel of row gap, and y is clamped to stay well inside int range.
    const QRect r(int(x), ClampCoord(y, INT_MIN / 2, INT_MAX / 2), int(w), int(std::max<std::int64_t>(0, h - 1)));
    // An unchanged visible caret is neither repainted nor has its blink restarted.
    if (m_caretVisible && r == m_caretRect) return;
    if (m_caretVisible) viewport()->update(m_caretRect);
    m_caretRect = r;
    m_caretVisible = true;
    m_caretBlinkOn = true;
    viewport()->update(r);
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    // cursorFlashTime is a full on-off cycle, so the phase flips every half. A zero or negative
    // value means no blinking: the caret stays on.
    if (flash > 0) m_blink->start(flash / 2);
    else m_blink->stop();
}

void CHexEditBase::SetEditCaretPos(std::uint32_t byte, bool highNibble)
{
    // Positions past the end clamp to the last byte's low nibble; e.g. byte 300 in a 256-byte
    // buffer becomes 255, low.
    if (HasData() && byte >= m_length) { byte = m_length - 1; highNibble = false; }
    m_caretByte = byte;
    m_highNibble = highNibble;
    if (!HasData()) { HideCaret(); return; }
    EnsureLayout();
    PlaceCaret();
}

void CHexEditBase::focusInEvent(QFocusEvent* e)
{
    QAbstractScrollArea::focusInEvent(e);
    // Restores the caret at its stored position now that focus allows it to show.
    if (HasData()) SetEditCaretPos(m_caretByte, m_highNibble);
    viewport()->update();
}

void CHexEditBase::focusOutEvent(QFocusEvent* e)
{
    HideCaret();
    QAbstractScrollArea::focusOutEvent(e);
    viewport()->update();
}

// ---- ranges and scrolling -----------------------------------------------------

void CHexEditBase::SetHighlighted(std::uint32_t from, std::uint32_t to, bool makeVisible, bool redraw)
{
    // Reversed ends are swapped. The highlight is painted only while both ends are set.
    if (from != kNone && to != kNone && from > to) std::swap(from, to);
    if (from == m_hlStart && to == m_hlEnd) return;
    // Ends past the data clamp to the last byte, or to kNone when there is no data.
    if (to != kNone && to >= m_length) to = m_length ? m_length - 1 : kNone;
    if (from != kNone && from >= m_length) from = m_length ? m_length - 1 : kNone;
    m_hlStart = from;
    m_hlEnd = to;
    if (makeVisible && from != kNone && to != kNone) MakeVisible(from, to, false);
    if (redraw) viewport()->update();
}

void CHexEditBase::MakeVisible(std::uint32_t from, std::uint32_t to, bool redraw)
{
    if (from == kNone || to == kNone || !HasData()) return;
    if (from > to) std::swap(from, to);
    EnsureLayout();
    const Layout& l = m_layout;
    const std::int64_t B = std::int64_t(l.bytesPerRow);
    if (m_multiLine) {
        // A window without a whole row still shows the partial one.
        const std::int64_t V = std::int64_t(std::max<std::uint64_t>(l.fullRows, 1)) * B;
        // F is the first visible byte and E is one past the last byte of the whole rows shown; V
        // is the number of bytes those rows hold.
        const std::int64_t F = std::int64_t(m_topRow) * B, E = F + V;
        const std::int64_t f = from, t = to;
        // The first byte below the last whole row (t == E) needs scrolling too.
        if (f <= F && t >= E) {
        } else if ((t - f <= V && f < F) || (t - f > V && f > F)) {
            // The range fits but starts above the view, or is larger than the view and starts
            // below its top, so its first row becomes the top row. E.g. 16 per row, V 160, F 320,
            // range 300 to 310: top row 18.
            SetScrollPositionY(std::uint64_t(f / B), false);
        } else if ((t - f <= V && t >= E) || (t - f > V && t < E)) {
            // Otherwise the range's end goes on the last whole row. With 16 per row and V 160, an
            // end at byte 500 gives (500 + 16 - 160) / 16 = 22, so rows 22 to 31 show bytes 352 to
            // 511.
            SetScrollPositionY(std::uint64_t(std::max<std::int64_t>(0, (t + B - V) / B)), false);
        }
    }
    const std::int64_t base = l.inner.left + l.hexX - m_hScroll;
    // Horizontally only columns count: x1 is the left of from's first digit, and x2 is the right
    // of to's second digit, both at the current scroll.
    std::int64_t x1 = base + 3 * (std::int64_t(from) % B) * l.charWidth;
    std::int64_t x2 = base + (3 * (std::int64_t(to) % B) + 2) * l.charWidth;
    if (x1 > x2) std::swap(x1, x2);
    std::int64_t ns = m_hScroll;
    // A span wider than the view is left where it is.
    if (x1 <= l.inner.left && x2 >= l.inner.right) {
    } else if (x1 < l.inner.left) {
        // Scrolls left just enough to put x1 at the inner left edge.
        ns = m_hScroll - l.inner.left + x1;
    } else if (x2 >= l.inner.right) {
        ns = m_hScroll + x2 - l.inner.right + l.inner.left;
    }
    if (ns != m_hScroll) SetScrollPositionX(ns, false);
    if (redraw) viewport()->update();
}

void CHexEditBase::ScrollByRows(std::int64_t rows, bool redraw)
{
    const std::int64_t r = std::int64_t(m_topRow) + rows;
    // Negative rows clamp to 0 here; SetScrollPositionY clamps the top end to maxTopRow.
    SetScrollPositionY(std::uint64_t(std::max<std::int64_t>(0, r)), redraw);
}

void CHexEditBase::ScrollByPixels(std::int64_t pixels, bool redraw)
{
    SetScrollPositionX(std::max<std::int64_t>(0, m_hScroll + pixels), redraw);
}

void CHexEditBase::SetScrollPositionY(std::uint64_t row, bool redraw)
{
    // Single-line mode has no vertical scrolling.
    if (!m_multiLine) return;
    EnsureLayout();
    row = std::min(row, m_layout.maxTopRow);
    // Guarded so the bar's value change does not call back through scrollContentsBy.
    m_settingBars = true;
    verticalScrollBar()->setValue(int(std::min<std::uint64_t>(row, INT_MAX)));
    m_settingBars = false;
    // Repaints only if the row changed, but the caret is always re-placed, since it may have
    // entered or left the view.
    if (row != m_topRow && redraw) viewport()->update();
    m_topRow = row;
    PlaceCaret();
}

void CHexEditBase::SetScrollPositionX(std::int64_t pixels, bool redraw)
{
    EnsureLayout();
    pixels = std::clamp<std::int64_t>(pixels, 0, m_layout.maxHScroll);
    m_settingBars = true;
    horizontalScrollBar()->setValue(int(std::min<std::int64_t>(pixels, INT_MAX)));
    m_settingBars = false;
    if (pixels != m_hScroll && redraw) viewport()->update();
    m_hScroll = pixels;
    PlaceCaret();
}

void CHexEditBase::HitTest(QPoint pt, std::uint32_t& byte, bool& highNibble)
{
    byte = 0;
    highNibble = true;
    if (!HasData()) return;
    EnsureLayout();
    const Layout& l = m_layout;
    const std::int64_t c = l.charWidth;
    // Adding half a character makes a click on a cell's right half round to the next cell.
    std::int64_t x = pt.x() + m_hScroll + c / 2 - (m_multiLine ? 5 : 0);
    std::int64_t y = pt.y() - (l.inner.top + l.headerHeight);
    // Clicks above or below the rows clamp to the first or last shown row.
    y = std::clamp<std::int64_t>(y, 0, std::max<std::int64_t>(0, std::int64_t(l.rowsShown) * l.lineHeight - 1));
    x = std::clamp<std::int64_t>(x, l.hexX, l.hexX + l.hexWidth - 5);
    const std::uint64_t row = std::uint64_t(y / l.lineHeight);
    const std::uint64_t k = std::uint64_t((x - l.hexX) / c);
    const std::uint64_t b = (m_topRow + row) * l.bytesPerRow + k / 3;
    // Of a byte's three cells, only k % 3 == 0 is the high digit; the low digit and the following
    // space both select the low nibble. E.g. k 7 is byte 2, low nibble.
    highNibble = (k % 3) == 0;
    // A point past the data selects the last byte's low nibble.
    if (b >= m_length) { byte = m_length - 1; highNibble = false; }
    else byte = std::uint32_t(b);
}

// ---- keyboard ----------------------------------------------------------------

bool CHexEditBase::event(QEvent* e)
{
    if (e->type() == QEvent::ShortcutOverride) {
        auto* ke = static_cast<QKeyEvent*>(e);
        // Claiming Ctrl+A, Ctrl+C and Ctrl+V in ShortcutOverride stops application shortcuts from
        // taking them before keyPressEvent sees them.
        if ((ke->modifiers() & Qt::ControlModifier)
            && (ke->key() == Qt::Key_A || ke->key() == Qt::Key_C || ke->key() == Qt::Key_V)) {
            ke->accept();
            return true;
        }
    } else if (e->type() == QEvent::KeyPress) {
        auto* ke = static_cast<QKeyEvent*>(e);
        // Tab and Backtab go straight to keyPressEvent, which moves focus itself.
        if (ke->key() == Qt::Key_Tab || ke->key() == Qt::Key_Backtab) {
            keyPressEvent(ke);
            return true;
        }
    }
    return QAbstractScrollArea::event(e);
}

void CHexEditBase::keyPressEvent(QKeyEvent* e)
{
    e->accept();                                   // the control takes every key
    const Qt::KeyboardModifiers mods = e->modifiers();
    const int key = e->key();
    if (mods & Qt::ControlModifier) {
        if (key == Qt::Key_A) { OnEditSelectAll(); return; }
        if (key == Qt::Key_C) { OnEditCopy(); return; }
        if (key == Qt::Key_V) { OnEditPaste(); return; }
    }
    // Shift held, or the Shift key itself, drops the anchor at the caret the first time;
    // MoveCurrentAddress then extends the selection from it.
    m_shiftDown = (mods & Qt::ShiftModifier) || key == Qt::Key_Shift;
    if (m_shiftDown && m_anchor == kNone) m_anchor = m_caretByte;

    EnsureLayout();
    const std::int64_t B = std::int64_t(m_layout.bytesPerRow);
    // A page is one row less than the rows shown, at least one row: 10 rows of 16 bytes move 144
    // bytes.
    const std::int64_t page = std::int64_t(std::max<std::uint64_t>(m_layout.rowsShown, 2) - 1) * B;
    switch (key) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        // Shift+Tab arrives either as Backtab or as Tab with Shift; both move backwards.
        focusNextPrevChild(key == Qt::Key_Tab && !(mods & Qt::ShiftModifier));
        break;
    case Qt::Key_PageUp: MoveCurrentAddress(-page, m_highNibble); break;
    case Qt::Key_PageDown: MoveCurrentAddress(page, m_highNibble); break;
    case Qt::Key_End:
        if (HasData()) MoveCurrentAddress(std::int64_t(m_length) - 1 - m_caretByte, false);
        break;
    case Qt::Key_Home: MoveCurrentAddress(-std::int64_t(m_caretByte), true); break;
    case Qt::Key_Left:
        // Left from a high nibble goes to the previous byte's low nibble; from a low nibble it
        // goes to the same byte's high one.
        if (m_highNibble) MoveCurrentAddress(-1, false);
        else MoveCurrentAddress(0, true);
        break;
    case Qt::Key_Right:
        if (m_highNibble) MoveCurrentAddress(0, false);
        else MoveCurrentAddress(1, true);
        break;
    case Qt::Key_Up: MoveCurrentAddress(-B, m_highNibble); break;
    case Qt::Key_Down: MoveCurrentAddress(B, m_highNibble); break;
    default:
        break;
    }
    // Any key that yields text is also offered as hex input after the movement; OnEditInput
    // ignores characters that are not hex digits.
    const QString text = e->text();
    if (!text.isEmpty() && key != Qt::Key_Backspace && key != Qt::Key_Tab && key != Qt::Key_Backtab)
        OnEditInput(text.front());
    // Shift state lasts for this key press only.
    m_shiftDown = false;
}

void CHexEditBase::MoveCurrentAddress(std::int64_t delta, bool highNibble)
{
    if (!HasData()) return;
    // Without Shift, any selection and anchor are dropped.
    if (!m_shiftDown) {
        m_anchor = m_movingEnd = kNone;
        m_selStart = m_selEnd = kNone;
    }
    std::int64_t pos = std::int64_t(m_caretByte) + delta;
    // Moves past either end clamp: past the end to the last byte's low nibble, before 0 to byte
    // 0's high nibble.
    if (delta > 0 && pos >= std::int64_t(m_length)) { pos = m_length - 1; highNibble = false; }
    if (delta < 0 && -delta > std::int64_t(m_caretByte)) { pos = 0; highNibble = true; }
    const auto p = std::uint32_t(pos);
    if (m_shiftDown && m_anchor != kNone) {
        m_movingEnd = p;
        // The selection spans anchor and new position inclusively, in either order.
        m_selStart = std::min(m_anchor, p);
        m_selEnd = std::min(std::max(m_anchor, p), m_length - 1);
    }
    // Scrolls first, so SetEditCaretPos places the caret in the updated view.
    MakeVisible(p, p, true);
    SetEditCaretPos(p, highNibble);
}

void CHexEditBase::OnEditInput(QChar ch)
{
    // Characters above Latin-1, an empty buffer and read-only mode are all ignored.
    if (ch.unicode() > 255 || !HasData() || m_readOnly) return;
    const char lc = char(ch.toLower().unicode());
    int v;
    if (lc >= '0' && lc <= '9') v = lc - '0';
    else if (lc >= 'a' && lc <= 'f') v = lc - 'a' + 10;
    else return;
    if (m_caretByte >= m_length) return;
    std::uint8_t& b = m_data[m_caretByte];
    // Typing the high nibble keeps the low one and moves to it; typing the low nibble moves to the
    // next byte. Byte 0x3C with 'a' on the high nibble becomes 0xAC.
    if (m_highNibble) {
        b = std::uint8_t((b & 0x0F) | (v << 4));
        MoveCurrentAddress(0, false);
    } else {
        b = std::uint8_t((b & 0xF0) | v);
        MoveCurrentAddress(1, true);
    }
    viewport()->update();
    NotifyParent();
}

// ---- mouse --------------------------------------------------------------------

void CHexEditBase::mousePressEvent(QMouseEvent* e)
{
    e->accept();
    if (e->button() != Qt::LeftButton) return;
    setFocus(Qt::MouseFocusReason);
    if (!HasData()) return;
    std::uint32_t byte;
    bool high;
    HitTest(e->position().toPoint(), byte, high);
    SetEditCaretPos(byte, high);
    // A click also highlights up to four bytes from the clicked one; byte 254 of 256 highlights
    // 254 and 255.
    const std::uint32_t end = std::min<std::uint64_t>(std::uint64_t(byte) + 3, m_length - 1);
    if (!(m_hlStart == byte && m_hlEnd == end)) SetHighlighted(byte, end, true, false);
    viewport()->update();
}

void CHexEditBase::mouseReleaseEvent(QMouseEvent* e)
{
    e->accept();
    viewport()->update();
}

void CHexEditBase::mouseDoubleClickEvent(QMouseEvent* e)
{
    e->accept();
    setFocus(Qt::MouseFocusReason);
}

void CHexEditBase::mouseMoveEvent(QMouseEvent* e) { e->accept(); }

void CHexEditBase::wheelEvent(QWheelEvent* e)
{
    e->accept();
    // High-resolution wheels send fractions of a notch; scroll per whole notch.
    m_wheelAccum += e->angleDelta().y();
    // Accumulating 150 yields one notch and keeps 30. A positive (upward) delta scrolls rows up.
    const int notches = m_wheelAccum / 120;
    m_wheelAccum -= notches * 120;
    if (notches) ScrollByRows(-notches, true);
}

// ---- context menu and clipboard ------------------------------------------------

QMenu* CHexEditBase::BuildContextMenu()
{
    auto* menu = new QMenu(this);
    QAction* copy = menu->addAction(m_copyText, this, &CHexEditBase::OnEditCopy);
    copy->setData(int(ID_EDIT_COPY));
    // Copy needs a selection; Paste needs a writable editor and this control's binary format on
    // the clipboard.
    copy->setEnabled(IsSelection());
    QAction* paste = menu->addAction(m_pasteText, this, &CHexEditBase::OnEditPaste);
    paste->setData(int(ID_EDIT_PASTE));
    paste->setEnabled(!m_readOnly && ClipboardHasBinaryData());
    OnExtendContextMenu(*menu);
    return menu;
}

bool CHexEditBase::ClipboardHasBinaryData()
{
    const QMimeData* md = QGuiApplication::clipboard()->mimeData();
    return md && md->hasFormat(QString::fromLatin1(kBinaryDataMime));
}

bool CHexEditBase::IsEditCommandEnabled(EditCommand cmd) const
{
    switch (cmd) {
    // Cut is never enabled, and RunEditCommand ignores it.
    case EditCommand::Cut: return false;
    case EditCommand::Copy: return HasData() && IsSelection();
    case EditCommand::Paste: return HasData() && !m_readOnly && ClipboardHasBinaryData();
    case EditCommand::SelectAll: return HasData();
    }
    return false;
}

void CHexEditBase::RunEditCommand(EditCommand cmd)
{
    switch (cmd) {
    case EditCommand::Cut: break;
    case EditCommand::Copy: OnEditCopy(); break;
    case EditCommand::Paste: OnEditPaste(); break;
    case EditCommand::SelectAll: OnEditSelectAll(); break;
    }
}

void CHexEditBase::contextMenuEvent(QContextMenuEvent* e)
{
    e->accept();
    // A keyboard-opened menu appears at (5, 5) in the viewport and leaves caret and selection
    // unchanged.
    QPoint pos(5, 5);
    if (e->reason() != QContextMenuEvent::Keyboard) {
        pos = e->pos();
        if (HasData()) {
            std::uint32_t byte;
            bool high;
            HitTest(pos, byte, high);
            // A right-click outside the selection clears it and moves the caret there; inside,
            // both are kept so Copy applies to them.
            if (!(IsSelection() && byte >= m_selStart && byte <= m_selEnd)) {
                if (IsSelection()) {
                    m_selStart = m_selEnd = kNone;
                    viewport()->update();
                }
                SetEditCaretPos(byte, true);
            }
        }
    }
    const QPointer<QMenu> menu(BuildContextMenu());
    {
        const COwnLoopScope loop;
        ExecContextMenu(*menu, viewport()->mapToGlobal(pos));
    }
    // The loop may have deleted this editor, and the menu, its child, with
    // it: nothing of either is touched unless the menu is still there.
    delete menu.data();
}

void CHexEditBase::ExecContextMenu(QMenu& menu, QPoint globalPos)
{
    menu.exec(globalPos);
}

void CHexEditBase::OnEditCopy()
{
    if (!IsSelection() || !HasData()) return;
    // Both ends are clamped to the last byte before the count is taken.
    const std::uint32_t s = std::min(m_selStart, m_length - 1);
    const std::uint32_t e = std::min(m_selEnd, m_length - 1);
    if (s > e) return;
    const std::uint32_t n = e - s + 1;
    QByteArray block;
    // The binary format is a 4-byte little-endian count followed by the bytes; 300 bytes give the
    // header 2C 01 00 00.
    block.resize(qsizetype(n) + 4);
    block[0] = char(n & 0xFF);
    block[1] = char((n >> 8) & 0xFF);
    block[2] = char((n >> 16) & 0xFF);
    block[3] = char((n >> 24) & 0xFF);
    std::memcpy(block.data() + 4, m_data + s, n);
    auto* md = new QMimeData;
    md->setData(QString::fromLatin1(kBinaryDataMime), block);
    // A plain-text form is offered too, laid out with the current bytes per row.
    md->setData(QStringLiteral("text/plain"), ClipboardText(m_data + s, n, s, GetLayout().bytesPerRow));
    QGuiApplication::clipboard()->setMimeData(md);
}

void CHexEditBase::OnEditPaste()
{
    if (m_readOnly || !HasData()) return;
    const QMimeData* md = QGuiApplication::clipboard()->mimeData();
    const QString fmt = QString::fromLatin1(kBinaryDataMime);
    if (!md || !md->hasFormat(fmt)) return;
    const QByteArray block = md->data(fmt);
    if (block.size() < 4) return;
    const auto* p = reinterpret_cast<const std::uint8_t*>(block.constData());
    const std::uint32_t n = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16
                            | std::uint32_t(p[3]) << 24;
    // Pasting overwrites in place from the selection's start or the caret, so the buffer's length
    // never changes.
    std::uint32_t dest = IsSelection() ? m_selStart : m_caretByte;
    if (dest >= m_length) return;
    // The stored count is only a claim: never read past the block or write past the data.
    const std::uint64_t count = std::min<std::uint64_t>({n, std::uint64_t(block.size() - 4), m_length - dest});
    if (count == 0) return;
    std::memcpy(m_data + dest, p + 4, count);
    const auto last = std::uint32_t(dest + count - 1);
    // The pasted bytes become the selection, and the caret ends on the last one's low nibble.
    m_selStart = dest;
    m_selEnd = last;
    MakeVisible(dest, last, false);
    SetEditCaretPos(last, false);
    viewport()->update();
    NotifyParent();
}

void CHexEditBase::OnEditSelectAll()
{
    if (!HasData()) return;
    // Everything is already selected, so nothing is repainted.
    if (m_selStart == 0 && m_selEnd == m_length - 1) return;
    m_selStart = 0;
    m_selEnd = m_length - 1;
    viewport()->update();
}

// ---- painting --------------------------------------------------------------------

void CHexEditBase::DrawCells(QPainter& p, std::int64_t x, std::int64_t rowTop, const char* chars, std::size_t n,
                             const QColor& color)
{
    if (n == 0) return;
    const int c = m_layout.charWidth;
    p.setPen(color);
    const qreal baseline = qreal(rowTop + m_ascent);
    if (m_raw.isValid()) {
        // Every glyph sits on a whole multiple of the char width, so columns
        // never drift even when the font's advance is fractional.
        QList<quint32> glyphs;
        QList<QPointF> pos;
        glyphs.reserve(qsizetype(n));
        pos.reserve(qsizetype(n));
        for (std::size_t i = 0; i < n; ++i) {
            const unsigned char ch = static_cast<unsigned char>(chars[i]);
            // Spaces and unprintable bytes are skipped but keep their cell, since each position
            // uses the original index i.
            if (ch <= 0x20 || ch > 0x7E) continue;
            glyphs.push_back(m_glyph[ch]);
            // Positions are relative to the run's origin at x, with y 0 on the baseline.
            pos.push_back(QPointF(qreal(i) * c, 0));
        }
        if (glyphs.isEmpty()) return;
        QGlyphRun run;
        run.setRawFont(m_raw);
        run.setGlyphIndexes(glyphs);
        run.setPositions(pos);
        p.drawGlyphRun(QPointF(qreal(x), baseline), run);
    } else {
        // Without a raw font, characters are drawn one by one at the same whole-cell offsets.
        for (std::size_t i = 0; i < n; ++i)
            if (chars[i] != ' ')
                p.drawText(QPointF(qreal(x + std::int64_t(i) * c), baseline), QString(QLatin1Char(chars[i])));
    }
}

void CHexEditBase::paintEvent(QPaintEvent*)
{
    QPainter p(viewport());
    EnsureLayout();
    const QRect client = viewport()->rect();
    p.fillRect(client, m_clrWindowBk);
    if (HasData()) {
        const Layout& l = m_layout;
        // Clipped to the inner area widened by 2 px horizontally, matching the caret's margin.
        p.setClipRect(ToQRect(Rect{l.inner.left - 2, l.inner.top, l.inner.right + 2, l.inner.bottom}, client));
        if (m_showHeader) PaintValueHeader(p);
        if (m_showAddress) PaintAddresses(p);
        PaintHexData(p);
        if (m_showAscii) PaintAsciiData(p);
    }
    // Drawn last, unclipped, in Difference mode: white inverts whatever lies beneath, so the caret
    // shows on any colour.
    if (m_caretVisible && m_caretBlinkOn && hasFocus()) {
        p.setClipping(false);
        p.setCompositionMode(QPainter::CompositionMode_Difference);
        p.fillRect(m_caretRect, Qt::white);
    }
}

void CHexEditBase::PaintValueHeader(QPainter& p)
{
    const Layout& l = m_layout;
    const QRect client = viewport()->rect();
    // The header band across the whole width, and below it the columns'
    // span, so the gaps between the columns take its colour; right of the
    // columns stays window background.
    const std::int64_t top = l.inner.top + l.headerHeight;
    p.fillRect(ToQRect(Rect{l.inner.left, l.inner.top, l.inner.right, top}, client), m_clrHeaderBk);
    const std::int64_t x = l.inner.left - m_hScroll;
    p.fillRect(ToQRect(Rect{std::max(x, l.inner.left), top, std::min(x + l.totalWidth, l.inner.right), l.inner.bottom},
                       client),
               m_clrHeaderBk);
    if (m_caretByte >= m_length) return;
    // Up to four bytes from the caret go to ValueHeaderLines; caret 254 of 256 passes 2.
    const QStringList lines = ValueHeaderLines(m_data + m_caretByte, std::min<std::size_t>(4, m_length - m_caretByte));
    for (int i = 0; i < lines.size(); ++i) {
        const QByteArray t = lines[i].toLatin1();
        // Header lines start at the inner left edge without horizontal scroll, one line height
        // apart.
        DrawCells(p, l.inner.left, l.inner.top + std::int64_t(i) * l.lineHeight, t.constData(), std::size_t(t.size()),
                  m_clrHeaderText);
    }
}

void CHexEditBase::PaintAddresses(QPainter& p)
{
    const Layout& l = m_layout;
    const QRect client = viewport()->rect();
    const std::int64_t x = l.inner.left + l.addressX - m_hScroll;
    const std::int64_t top = l.inner.top + l.headerHeight;
    p.fillRect(ToQRect(Rect{x, top, x + l.addressWidth - 5, l.inner.bottom}, client), m_clrAddressBk);
    const std::uint64_t B = l.bytesPerRow;
    char buf[32];
    for (std::uint64_t n = 0; n < l.rowsShown; ++n) {
        const std::uint64_t start = (m_topRow + n) * B;
        // Rows past the data get no address.
        if (start >= m_length) break;
        // Each row's first byte in hex, zero-padded to addressDigits and capped at 30 to fit buf;
        // row 3 at 16 per row with 8 digits gives 00000030.
        const int len = std::snprintf(buf, sizeof buf, "%0*llX", int(std::min<std::uint32_t>(l.addressDigits, 30)),
                                      static_cast<unsigned long long>(start));
        DrawCells(p, x, top + std::int64_t(n) * l.lineHeight, buf, std::size_t(std::clamp(len, 0, 31)), m_clrAddressText);
    }
}

void CHexEditBase::PaintHexData(QPainter& p)
{
    const Layout& l = m_layout;
    const QRect client = viewport()->rect();
    const std::int64_t c = l.charWidth, L = l.lineHeight;
    const std::int64_t x = l.inner.left + l.hexX - m_hScroll;
    const std::int64_t top = l.inner.top + l.headerHeight;
    const std::uint64_t B = l.bytesPerRow;
    const std::int64_t clipL = l.inner.left - 2, clipR = l.inner.right + 2;
    p.fillRect(ToQRect(Rect{x, top, x + l.hexWidth - 5, l.inner.bottom}, client), m_clrHexBk);

    const bool hl = m_hlStart != kNone && m_hlEnd != kNone;
    QPolygon outline;
    if (hl) {
        OutlineInput oi;
        oi.x0 = x; oi.top = top; oi.charWidth = c; oi.lineHeight = L; oi.bytesPerRow = B;
        oi.topRow = m_topRow; oi.rowsShown = l.rowsShown; oi.from = m_hlStart; oi.to = m_hlEnd;
        // Outline points are clamped to 8 px beyond the horizontal clip and two rows beyond the
        // visible rows.
        for (const Point64& pt : GetHighlightOutline(oi))
            outline << QPoint(ClampCoord(pt.x, clipL - 8, clipR + 8),
                              ClampCoord(pt.y, std::int64_t(top) - 2 * L, l.inner.bottom + 2 * L));
        // The filled outline goes under the text. Its frame is stroked again after all rows, so
        // selection fills do not cover it.
        if (!outline.isEmpty()) {
            p.setPen(m_clrHighlightFrame);
            p.setBrush(m_clrHighlightBk);
            p.drawPolygon(outline);
            p.setBrush(Qt::NoBrush);
        }
    }

    // The selection shows when focused, and always in multi-line mode; its colours follow focus.
    const bool sel = IsSelection() && (hasFocus() || m_multiLine);
    const QColor selText = hasFocus() ? m_clrSelFocusText : m_clrSelText;
    const QColor selBk = hasFocus() ? m_clrSelFocusBk : m_clrSelBk;
    std::vector<char> text;
    for (std::uint64_t n = 0; n < l.rowsShown; ++n) {
        const std::uint64_t rowStart = (m_topRow + n) * B;
        if (rowStart >= m_length) break;
        const std::uint64_t rowBytes = std::min<std::uint64_t>(B, m_length - rowStart);
        // Hex cells are three characters wide, and only the visible ones, with a cell of margin,
        // are built.
        const auto [kf, kl] = VisibleCells(x, clipL, clipR, 3 * c, rowBytes);
        if (kf >= kl) continue;
        // Two digits per byte, single spaces between, no trailing space: 16 bytes give 47
        // characters.
        const std::uint64_t textLen = 3 * rowBytes - 1;
        // pf to pl is the slice of row text for cells kf to kl; it drops the trailing space when
        // kl ends the row.
        const std::uint64_t pf = 3 * kf, pl = std::min<std::uint64_t>(3 * kl, textLen);
        text.assign(std::size_t(pl - pf), ' ');
        for (std::uint64_t k = kf; k < kl; ++k) {
            const std::uint8_t b = m_data[rowStart + k];
            text[std::size_t(3 * k - pf)] = kHexDigits[b >> 4];
            text[std::size_t(3 * k + 1 - pf)] = kHexDigits[b & 0x0F];
        }
        const std::int64_t rowTop = top + std::int64_t(n) * L;
        DrawCells(p, x + std::int64_t(pf) * c, rowTop, text.data(), text.size(), m_clrHexText);

        // Text positions [s, e) of a range within this row, or nothing.
        auto span = [&](std::uint32_t a, std::uint32_t b2, std::uint64_t& s, std::uint64_t& e) {
            const std::uint64_t rowEnd = rowStart + rowBytes - 1;
            if (b2 < rowStart || a > rowEnd) return false;
            // E.g. row bytes 32 to 47 and range 35 to 40 give s 9 and e 26, from byte 35's first
            // digit to byte 40's second.
            s = a <= rowStart ? 0 : 3 * (a - rowStart);
            e = b2 >= rowEnd ? textLen : 3 * (b2 - rowStart) + 2;
            return true;
        };
        auto redraw = [&](std::uint64_t s, std::uint64_t e, const QColor& color) {
            // Redraws only the part of [s, e) inside the built slice, over the text already drawn,
            // in another colour.
            const std::uint64_t a = std::max(s, pf), b2 = std::min(e, pl);
            if (a < b2) DrawCells(p, x + std::int64_t(a) * c, rowTop, text.data() + (a - pf), std::size_t(b2 - a), color);
        };
        std::uint64_t s, e;
        if (hl && span(m_hlStart, m_hlEnd, s, e)) redraw(s, e, m_clrHighlightText);
        // The selection comes after the highlight, so where both overlap its fill and colour win.
        if (sel && span(m_selStart, m_selEnd, s, e)) {
            p.fillRect(ToQRect(Rect{x + std::int64_t(s) * c, rowTop + 1, x + std::int64_t(e) * c + 1, rowTop + L}, client),
                       selBk);
            redraw(s, e, selText);
        }
    }
    if (!outline.isEmpty()) {
        p.setPen(m_clrHighlightFrame);
        p.drawPolyline(outline);
    }
}

void CHexEditBase::PaintAsciiData(QPainter& p)
{
    const Layout& l = m_layout;
    const QRect client = viewport()->rect();
    const std::int64_t c = l.charWidth, L = l.lineHeight;
    const std::int64_t x = l.inner.left + l.asciiX - m_hScroll;
    const std::int64_t top = l.inner.top + l.headerHeight;
    const std::uint64_t B = l.bytesPerRow;
    // The ASCII column shares the header's background and text colours.
    p.fillRect(ToQRect(Rect{x, top, x + l.asciiWidth, l.inner.bottom}, client), m_clrHeaderBk);
    std::vector<char> text;
    for (std::uint64_t n = 0; n < l.rowsShown; ++n) {
        const std::uint64_t rowStart = (m_topRow + n) * B;
        if (rowStart >= m_length) break;
        const std::uint64_t rowBytes = std::min<std::uint64_t>(B, m_length - rowStart);
        // One character per byte, so the cells here are one character wide.
        const auto [kf, kl] = VisibleCells(x, l.inner.left - 2, l.inner.right + 2, c, rowBytes);
        if (kf >= kl) continue;
        text.resize(std::size_t(kl - kf));
        for (std::uint64_t k = kf; k < kl; ++k) text[std::size_t(k - kf)] = AsciiChar(m_data[rowStart + k]);
        DrawCells(p, x + std::int64_t(kf) * c, top + std::int64_t(n) * L, text.data(), text.size(), m_clrHeaderText);
    }
}
