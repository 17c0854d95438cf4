// The hex editor as a user drives it: keys, typing, mouse, wheel, clipboard,
// context menu and what it paints.
#include "HexEdit.h"

#include "OwnLoopCounter.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <memory>
#include <numeric>

namespace {

// The clipboard format for binary blocks, as a QString for QMimeData calls.
const QString kBin = QString::fromLatin1(CHexEditBase::kBinaryDataMime);

// A fixed monospace font at a set pixel size keeps the metrics and pixel checks below stable.
QFont pinnedFont(int px = 12)
{
    QFont f(QStringLiteral("DejaVu Sans Mono"));
    f.setPixelSize(px);
    return f;
}

// A 4-byte count, low byte first, then the payload; block(3, ...) starts 03 00 00 00, as in the
// copy test. The count is whatever the caller passes, so it need not match the payload.
QByteArray block(std::uint32_t n, QByteArray payload)
{
    QByteArray b(4, 0);
    for (int i = 0; i < 4; ++i) b[i] = char((n >> (8 * i)) & 0xFF);
    return b + payload;
}

void putOnClipboard(const QString& fmt, const QByteArray& data)
{
    auto* md = new QMimeData;
    md->setData(fmt, data);
    // QClipboard takes ownership of the mime data, so md is not freed here.
    QGuiApplication::clipboard()->setMimeData(md);
}

// Records where the context menu would open instead of showing it.
class RecordingHexEdit : public CHexEditBase
{
public:
    using CHexEditBase::CHexEditBase;
    // Global position the menu would have opened at; (-1, -1) until a menu is requested.
    QPoint menuAt{-1, -1};
    QStringList menuTexts;
protected:
    // Records the position and action texts instead of running the menu, so the test never blocks
    // in a popup loop.
    void ExecContextMenu(QMenu& menu, QPoint globalPos) override
    {
        menuAt = globalPos;
        for (QAction* a : menu.actions()) menuTexts << a->text();
    }
};

class HexEditTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A flash time of zero keeps the caret drawn at all times, so grabs do not depend on
        // timing.
        QGuiApplication::styleHints()->setCursorFlashTime(0);   // a steady caret
        // Distinct palette colours let the rendering tests find selection and text pixels by exact
        // RGB.
        QPalette pal;
        pal.setColor(QPalette::Highlight, QColor(10, 20, 30));
        pal.setColor(QPalette::HighlightedText, QColor(250, 240, 230));
        pal.setColor(QPalette::WindowText, QColor(1, 2, 3));
        pal.setColor(QPalette::Button, QColor(200, 100, 50));
        QApplication::setPalette(pal);
        // Starts each test with an empty clipboard; the paste-enabled check in ContextMenu depends
        // on this.
        QGuiApplication::clipboard()->clear();
    }

    // An editor with len bytes 0, 1, 2, ... shown live from `buf`.
    RecordingHexEdit& make(std::size_t len, QSize size = {600, 300}, bool header = false)
    {
        // The editor shows buf's memory directly, so buf must stay alive and unresized while w
        // uses it.
        buf.resize(len);
        // Byte i holds i modulo 256, which lets paste tests spot unchanged bytes by their index.
        std::iota(buf.begin(), buf.end(), std::uint8_t(0));
        w = std::make_unique<RecordingHexEdit>();
        w->setFont(pinnedFont());
        w->SetShowAddress(true, false);
        w->SetAddressSize(4, false);
        w->SetShowAscii(true, false);
        w->SetShowValueHeader(header, false);
        w->SetDirectDataPtr(buf.data(), std::uint32_t(len));
        w->resize(size);
        w->show();
        w->activateWindow();
        // Key clicks reach the editor only once its window is active.
        EXPECT_TRUE(QTest::qWaitForWindowActive(w.get()));
        w->setFocus();
        // Lets queued layout and resize work run, so GetLayout reflects the size set above.
        QCoreApplication::processEvents();
        return *w;
    }

    void key(int k, Qt::KeyboardModifiers m = Qt::NoModifier) { QTest::keyClick(w.get(), Qt::Key(k), m); }

    // Snapshot of caret and selection; kNone in s, e and anchor means no selection.
    struct State { std::uint32_t byte; bool high; std::uint32_t s, e, anchor; };
    State state() const
    {
        return {w->CaretByte(), w->CaretHighNibble(), w->SelectionStart(), w->SelectionEnd(), w->SelectionAnchor()};
    }

    std::vector<std::uint8_t> buf;
    std::unique_ptr<RecordingHexEdit> w;
};

constexpr std::uint32_t N = CHexEditBase::kNone;

struct KeyCase {
    const char* name;
    std::size_t len;
    std::uint32_t startByte;
    bool startHigh;
    // Key and modifier pairs sent in order after the caret is placed.
    std::vector<std::pair<int, Qt::KeyboardModifiers>> keys;
    std::uint32_t byte;
    bool high;
    std::uint32_t selS, selE, anchor;
};

const Qt::KeyboardModifiers S = Qt::ShiftModifier, no = Qt::NoModifier;

// In "shift right once" the caret goes from byte 5's low nibble to byte 6's high nibble, and the
// selection covers 5..6 anchored at 5. In "down then up", 3 + 16 + 16 - 16 = 19.
const KeyCase kKeys[] = {
    {"shift right once", 64, 5, false, {{Qt::Key_Right, S}}, 6, true, 5, 6, 5},
    {"shift right twice", 64, 5, false, {{Qt::Key_Right, S}, {Qt::Key_Right, S}}, 6, false, 5, 6, 5},
    {"shift right thrice", 64, 5, false, {{Qt::Key_Right, S}, {Qt::Key_Right, S}, {Qt::Key_Right, S}}, 7, true, 5, 7, 5},
    {"left clears", 64, 5, false,
     {{Qt::Key_Right, S}, {Qt::Key_Right, S}, {Qt::Key_Right, S}, {Qt::Key_Left, no}}, 6, false, N, N, N},
    {"shift left backwards", 64, 5, true, {{Qt::Key_Left, S}, {Qt::Key_Left, S}, {Qt::Key_Left, S}}, 3, false, 3, 5, 5},
    {"end one byte", 1, 0, true, {{Qt::Key_End, no}}, 0, false, N, N, N},
    {"home one byte", 1, 0, false, {{Qt::Key_Home, no}}, 0, true, N, N, N},
    {"end 1000", 1000, 17, true, {{Qt::Key_End, no}}, 999, false, N, N, N},
    {"home 1000", 1000, 500, false, {{Qt::Key_Home, no}}, 0, true, N, N, N},
    {"shift end selects", 1000, 990, true, {{Qt::Key_End, S}}, 999, false, 990, 999, 990},
    {"left at start stays", 64, 0, true, {{Qt::Key_Left, no}}, 0, true, N, N, N},
    {"right at end stays", 64, 63, false, {{Qt::Key_Right, no}}, 63, false, N, N, N},
    {"up on first row", 64, 5, false, {{Qt::Key_Up, no}}, 0, true, N, N, N},
    {"down on last row", 100, 90, true, {{Qt::Key_Down, no}}, 99, false, N, N, N},
    {"down then up", 100, 3, true, {{Qt::Key_Down, no}, {Qt::Key_Down, no}, {Qt::Key_Up, no}}, 19, true, N, N, N},
};

void PrintTo(const KeyCase& k, std::ostream* os) { *os << k.name; }

class HexKeys : public HexEditTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(HexKeys, Sequence)
{
    const KeyCase& k = GetParam();
    make(k.len);
    // Placing the caret with SetEditCaretPos leaves no selection, as the unshifted cases expect.
    w->SetEditCaretPos(k.startByte, k.startHigh);
    for (auto [kk, m] : k.keys) key(kk, m);
    const State s = state();
    EXPECT_EQ(s.byte, k.byte);
    EXPECT_EQ(s.high, k.high);
    EXPECT_EQ(s.s, k.selS);
    EXPECT_EQ(s.e, k.selE);
    EXPECT_EQ(s.anchor, k.anchor);
}

INSTANTIATE_TEST_SUITE_P(Hex, HexKeys, ::testing::ValuesIn(kKeys), [](const auto& info) {
    std::string n = info.param.name;
    for (char& ch : n) if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
});

TEST_F(HexEditTest, PageKeysMoveByShownRowsAndNeverStall)
{
    make(4096);
    const auto& l = w->GetLayout();
    // A page keeps one row of overlap: rowsShown - 1 rows of bytes.
    const std::uint32_t step = std::uint32_t((l.rowsShown - 1) * l.bytesPerRow);
    ASSERT_GT(step, 0u);
    key(Qt::Key_PageDown);
    EXPECT_EQ(w->CaretByte(), step);
    key(Qt::Key_PageUp);
    EXPECT_EQ(w->CaretByte(), 0u);

    // One row or none in view: the page keys still move a row.
    w->resize(600, 20);
    QCoreApplication::processEvents();
    ASSERT_LE(w->GetLayout().rowsShown, 1u);
    key(Qt::Key_PageDown);
    EXPECT_EQ(w->CaretByte(), 16u);
}

TEST_F(HexEditTest, RightFromLastFullRowScrollsOneRow)
{
    // Rows fit exactly: the byte after the last full row is out of view.
    make(4096, {800, 10});
    const int L = w->GetLayout().lineHeight;
    // 10 px of insets plus exactly eight rows leave no partial row, so the next row is fully out
    // of view.
    w->resize(800, 10 + 8 * L);
    QCoreApplication::processEvents();
    const auto& l = w->GetLayout();
    ASSERT_EQ(l.rowsShown, l.fullRows);
    // The low nibble of the last byte in view, so Right moves to the next byte rather than the
    // next nibble.
    const auto last = std::uint32_t(l.fullRows * l.bytesPerRow - 1);
    w->SetEditCaretPos(last, false);
    ASSERT_FALSE(w->CaretRect().isEmpty());
    key(Qt::Key_Right);
    EXPECT_EQ(w->CaretByte(), last + 1);
    EXPECT_EQ(w->TopRow(), 1u);
    EXPECT_FALSE(w->CaretRect().isEmpty());
}

TEST_F(HexEditTest, TypingOverwritesNibbles)
{
    make(8);
    std::fill(buf.begin(), buf.end(), 0);
    QSignalSpy spy(w.get(), &CHexEditBase::Changed);
    // Each hex digit writes one nibble and emits Changed once, so "ab" gives 0xAB and two signals.
    QTest::keyClicks(w.get(), "ab");
    EXPECT_EQ(buf[0], 0xAB);                      // the caller's own memory
    EXPECT_EQ(w->CaretByte(), 1u);
    EXPECT_TRUE(w->CaretHighNibble());
    EXPECT_EQ(spy.count(), 2);

    // A non-hex letter and Backspace change nothing and emit nothing.
    QTest::keyClicks(w.get(), "g");
    key(Qt::Key_Backspace);
    EXPECT_EQ(spy.count(), 2);
    EXPECT_EQ(buf[1], 0);

    QTest::keyClicks(w.get(), "F");               // upper case without Shift is a digit
    EXPECT_EQ(buf[1], 0xF0);
    EXPECT_FALSE(w->CaretHighNibble());

    w->SetReadOnly(true);
    QTest::keyClicks(w.get(), "7");
    EXPECT_EQ(buf[1], 0xF0);
    w->SetReadOnly(false);

    // At the last byte the caret stays on its low nibble.
    w->SetEditCaretPos(7, true);
    // At the last byte: '1' sets the high nibble and '2' the low one. The caret cannot advance, so
    // '3' overwrites the low nibble again, giving 0x13.
    QTest::keyClicks(w.get(), "123");
    EXPECT_EQ(buf[7], 0x13);
    EXPECT_EQ(w->CaretByte(), 7u);
    EXPECT_FALSE(w->CaretHighNibble());
    EXPECT_EQ(buf.size(), 8u);
}

TEST_F(HexEditTest, CopyGivesBothFormats)
{
    std::vector<std::uint8_t> three{1, 2, 3};
    make(3);
    // Replacing buf's contents calls for pointing the editor at buf.data() again.
    buf = three;
    w->SetDirectDataPtr(buf.data(), 3);
    key(Qt::Key_A, Qt::ControlModifier);
    key(Qt::Key_C, Qt::ControlModifier);
    const QMimeData* md = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(md);
    EXPECT_EQ(md->formats().value(0), kBin);       // offered first
    // Count 3 low byte first, then the three bytes.
    EXPECT_EQ(md->data(kBin), QByteArray("\x03\x00\x00\x00\x01\x02\x03", 7));
    EXPECT_EQ(md->text(), "01 02 03\n");
}

TEST_F(HexEditTest, CopyOfLongSelectionFollowsRows)
{
    make(64);
    w->SetEditCaretPos(3, true);
    // Down with Shift from byte 3 reaches byte 19. Each shifted Right below moves one nibble: 19
    // high to 19 low to 20 high.
    key(Qt::Key_Down, S);                          // 3..19: B + 1 bytes
    key(Qt::Key_Right, S);
    key(Qt::Key_Right, S);                         // 3..20: B + 2 bytes
    ASSERT_EQ(w->SelectionStart(), 3u);
    ASSERT_EQ(w->SelectionEnd(), 20u);
    w->OnEditCopy();
    // The first line is indented past columns 0..2 (9 spaces) because more than B + 1 bytes follow
    // the rows.
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              "         03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F\n10 11 12 13 14\n");
}

TEST_F(HexEditTest, CopyWithoutSelectionLeavesClipboard)
{
    make(16);
    QGuiApplication::clipboard()->setText(QStringLiteral("keep"));
    key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "keep");
}

TEST_F(HexEditTest, PasteIsCutToTheData)
{
    make(32);
    // The block claims ten bytes but only 28..31 lie inside the 32-byte buffer.
    putOnClipboard(kBin, block(10, QByteArray(10, char(0xEE))));
    w->SetEditCaretPos(28, true);
    QSignalSpy spy(w.get(), &CHexEditBase::Changed);
    key(Qt::Key_V, Qt::ControlModifier);
    // Bytes past the end are dropped, and the selection and caret end on the last written byte.
    for (int i = 0; i < 32; ++i) EXPECT_EQ(buf[i], i >= 28 ? 0xEE : i) << i;
    EXPECT_EQ(w->SelectionStart(), 28u);
    EXPECT_EQ(w->SelectionEnd(), 31u);
    EXPECT_EQ(w->CaretByte(), 31u);
    EXPECT_FALSE(w->CaretHighNibble());
    EXPECT_EQ(spy.count(), 1);
}

TEST_F(HexEditTest, PasteTrustsNoCount)
{
    make(32);
    // Claims 100 bytes, carries 3: only those 3 are written.
    putOnClipboard(kBin, block(100, QByteArray("\xAA\xBB\xCC", 3)));
    w->SetEditCaretPos(4, true);
    w->OnEditPaste();
    EXPECT_EQ(buf[4], 0xAA);
    EXPECT_EQ(buf[6], 0xCC);
    // Byte 7 still holds its iota value 7, so writing stopped at the payload's end.
    EXPECT_EQ(buf[7], 7);
    EXPECT_EQ(w->SelectionEnd(), 6u);

    // Nothing changes for: an empty block, a short block, plain text, read-only.
    struct Case { const char* name; QString fmt; QByteArray data; bool readOnly; };
    const Case cases[] = {
        {"zero count", kBin, block(0, "\x11"), false},
        {"short block", kBin, QByteArray("\x01\x00", 2), false},
        {"foreign text", QStringLiteral("text/plain"), QByteArray("41 42 43\n"), false},
        {"read-only", kBin, block(2, "\x11\x22"), true},
    };
    for (const Case& c : cases) {
        // Each case starts from the same bytes, caret and data pointer, so one case cannot mask
        // another.
        std::iota(buf.begin(), buf.end(), std::uint8_t(0));
        w->SetDirectDataPtr(buf.data(), 32);
        w->SetEditCaretPos(0, true);
        w->SetReadOnly(c.readOnly);
        putOnClipboard(c.fmt, c.data);
        QSignalSpy spy(w.get(), &CHexEditBase::Changed);
        w->OnEditPaste();
        for (int i = 0; i < 32; ++i) ASSERT_EQ(buf[i], i) << c.name;
        EXPECT_EQ(spy.count(), 0) << c.name;
        EXPECT_FALSE(w->IsSelection()) << c.name;
        EXPECT_EQ(w->CaretByte(), 0u) << c.name;
        EXPECT_TRUE(w->CaretHighNibble()) << c.name;
    }
}

TEST_F(HexEditTest, CopyPasteRoundTripBetweenEditors)
{
    make(64);
    w->SetEditCaretPos(10, true);
    // Each pair of shifted Rights moves one whole byte, so the selection ends as 10..15.
    for (int i = 0; i < 5; ++i) key(Qt::Key_Right, S), key(Qt::Key_Right, S);
    w->OnEditCopy();
    std::vector<std::uint8_t> other(64, 0);
    CHexEditBase dst;
    dst.SetDirectDataPtr(other.data(), 64);
    dst.SetEditCaretPos(40, true);
    dst.OnEditPaste();
    // The six bytes 10..15 land at 40..45, hence i - 30.
    for (int i = 0; i < 64; ++i) EXPECT_EQ(other[i], (i >= 40 && i <= 45) ? i - 30 : 0) << i;
}

TEST_F(HexEditTest, ControlClaimsItsShortcuts)
{
    // A window-level Ctrl+C must not take the key from the focused editor.
    QWidget win;
    auto* lay = new QVBoxLayout(&win);
    auto* ed = new CHexEditBase;
    lay->addWidget(ed);
    std::vector<std::uint8_t> d{0x12, 0x34};
    ed->SetDirectDataPtr(d.data(), 2);
    int fired = 0;
    QAction copyAll(&win);
    // A window-wide Ctrl+C that would count its triggers if it got the key.
    copyAll.setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    copyAll.setShortcutContext(Qt::WindowShortcut);
    QObject::connect(&copyAll, &QAction::triggered, [&] { ++fired; });
    win.addAction(&copyAll);
    win.resize(400, 200);
    win.show();
    win.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&win));
    ed->setFocus();
    QTest::keyClick(ed, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(ed, Qt::Key_C, Qt::ControlModifier);
    // The editor handled Ctrl+A and Ctrl+C itself, as the clipboard text shows.
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "12 34\n");
}

TEST_F(HexEditTest, ClickOnSpaceGivesLowNibbleAndHighlight)
{
    make(64, {300, 200});
    const auto& l = w->GetLayout();
    const int c = l.charWidth;
    w->SetEditCaretPos(0, true);
    key(Qt::Key_Right, S);
    key(Qt::Key_Right, S);
    const auto selBefore = std::make_pair(w->SelectionStart(), w->SelectionEnd());
    // The cases are clicked byte, horizontal scroll and expected highlight end. Here the highlight
    // runs four bytes from the clicked one (5..8, 9..12) and is cut at the last byte (62..63). A
    // scroll of 21 px is one byte cell.
    struct { std::uint32_t k; std::int64_t scroll; std::uint32_t hlEnd; } cases[] = {{5, 0, 8}, {62, 0, 63}, {9, 3 * 7, 12}};
    for (const auto& k : cases) {
        w->SetScrollPositionX(k.scroll, false);
        const std::int64_t hs = w->HorizontalScroll();
        const auto& l2 = w->GetLayout();
        const std::uint64_t row = k.k / l2.bytesPerRow - w->TopRow();
        const std::int64_t col = k.k % l2.bytesPerRow;
        // x lands 1 px into the space after the byte's two digits (char 3 * col + 2), and y lands
        // 3 px into the row.
        const QPoint pt(int(l2.inner.left + l2.hexX - hs + (3 * col + 2) * c + 1),
                        int(l2.inner.top + l2.headerHeight + std::int64_t(row) * l2.lineHeight + 3));
        QTest::mouseClick(w->viewport(), Qt::LeftButton, {}, pt);
        EXPECT_EQ(w->CaretByte(), k.k);
        EXPECT_FALSE(w->CaretHighNibble());
        EXPECT_EQ(w->HighlightStart(), k.k);
        EXPECT_EQ(w->HighlightEnd(), k.hlEnd);
        // A click sets caret and highlight but leaves the selection made before untouched.
        EXPECT_EQ(std::make_pair(w->SelectionStart(), w->SelectionEnd()), selBefore);
    }
    (void)l;
}

TEST_F(HexEditTest, CaretGeometry)
{
    make(100, {600, 10});
    const int L = w->GetLayout().lineHeight;
    // Three full rows and 5 px of a fourth, so byte 63 in row 3 gets a caret height of 5 - 1 = 4.
    w->resize(600, 10 + 3 * L + 5);               // three full rows and a partial one
    QCoreApplication::processEvents();
    const auto& l = w->GetLayout();
    ASSERT_EQ(l.rowsShown, 4u);
    const int c = l.charWidth;
    struct { std::uint32_t byte; bool high; } cases[] = {{0, true}, {17, false}, {50, true}, {63, false}};
    for (const auto& k : cases) {
        w->SetEditCaretPos(k.byte, k.high);
        const std::int64_t row = k.byte / 16 - std::int64_t(w->TopRow()), col = k.byte % 16;
        const std::int64_t h = row + 1 == std::int64_t(l.rowsShown) ? l.lastRowHeight : L;
        // The caret is one character wide on its nibble, inset 1 px from the row top, and one
        // pixel shorter than its row.
        const QRect expect(int(l.inner.left + l.hexX + (3 * col + (k.high ? 0 : 1)) * c),
                           int(l.inner.top + row * L + 1), c, int(h - 1));
        EXPECT_EQ(w->CaretRect(), expect) << k.byte;
    }
    w->SetScrollPositionY(2);
    // Top row 2 starts at byte 32, so byte 5 is out of view and the caret rect is empty.
    w->SetEditCaretPos(5, true);                  // scrolled out of view
    EXPECT_TRUE(w->CaretRect().isEmpty());
    w->SetScrollPositionY(0);
    EXPECT_FALSE(w->CaretRect().isEmpty());
    // Without focus no caret is drawn, so its rect is empty.
    w->clearFocus();
    EXPECT_TRUE(w->CaretRect().isEmpty());
}

TEST_F(HexEditTest, WheelScrollsByWholeNotches)
{
    make(4096);
    w->SetScrollPositionY(5);
    auto wheel = [&](int dy) {
        // 120 units is one wheel notch; a positive delta scrolls up.
        QWheelEvent ev(QPointF(50, 50), w->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, dy), Qt::NoButton,
                       Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(w->viewport(), &ev);
    };
    // Half a notch does not move; the second half completes a notch and scrolls one row.
    wheel(60);
    EXPECT_EQ(w->TopRow(), 5u);
    wheel(60);
    EXPECT_EQ(w->TopRow(), 4u);
    wheel(-120);
    EXPECT_EQ(w->TopRow(), 5u);
}

TEST_F(HexEditTest, ContextMenu)
{
    make(16);
    // The caller owns the menu BuildContextMenu returns.
    std::unique_ptr<QMenu> m(w->BuildContextMenu());
    ASSERT_EQ(m->actions().size(), 2);
    EXPECT_EQ(m->actions()[0]->text(), "Copy");
    EXPECT_EQ(m->actions()[1]->text(), "Paste");
    EXPECT_FALSE(m->actions()[0]->isEnabled());   // no selection
    // The clipboard was cleared in SetUp.
    EXPECT_FALSE(m->actions()[1]->isEnabled());   // nothing to paste

    w->OnEditSelectAll();
    putOnClipboard(kBin, block(1, "\x01"));
    m.reset(w->BuildContextMenu());
    EXPECT_TRUE(m->actions()[0]->isEnabled());
    EXPECT_TRUE(m->actions()[1]->isEnabled());
    w->SetReadOnly(true);
    m.reset(w->BuildContextMenu());
    EXPECT_FALSE(m->actions()[1]->isEnabled());

    QContextMenuEvent ev(QContextMenuEvent::Keyboard, QPoint(40, 40), w->viewport()->mapToGlobal(QPoint(40, 40)));
    QCoreApplication::sendEvent(w->viewport(), &ev);
    // A keyboard-opened menu appears at viewport point (5, 5), not at the event's (40, 40).
    EXPECT_EQ(w->menuAt, w->viewport()->mapToGlobal(QPoint(5, 5)));
    EXPECT_EQ(w->menuTexts, QStringList({"Copy", "Paste"}));
}

// Notes how many loops of their own are open while its menu would run, and
// can delete its window there, as a connection that ends while the menu is
// open deletes the form it sits in.
class MenuLoopHexEdit : public CHexEditBase
{
public:
    using CHexEditBase::CHexEditBase;
    const wbtest::OwnLoopCounter* loops = nullptr;
    // The count is written through this pointer to storage the test owns, since the editor may be
    // gone by the time it is read.
    int* openInside = nullptr;  // the loops open, noted where it outlives the editor
    QWidget* goesInside = nullptr;
protected:
    // Reads the loop count while the menu would run, then deletes goesInside when set. That window
    // is the editor's parent, so the editor deletes itself from inside its own handler.
    void ExecContextMenu(QMenu&, QPoint) override
    {
        *openInside = loops->Open();
        delete goesInside;
    }
};

TEST(HexEditMenu, ItsLoopIsAnnouncedAndMayDeleteTheEditor)
{
    for (bool bDeleted : {false, true}) {
        SCOPED_TRACE(bDeleted ? "deleted in the loop" : "kept");
        auto* window = new QWidget;
        auto* editor = new MenuLoopHexEdit(window);
        std::vector<std::uint8_t> bytes(64, 0x41);
        editor->SetDirectDataPtr(bytes.data(), std::uint32_t(bytes.size()));
        wbtest::OwnLoopCounter loops;
        int openInside = -1;
        editor->loops = &loops;
        editor->openInside = &openInside;
        // In this case the window, and with it the editor, is destroyed inside the event; the
        // editor is not touched after sendEvent.
        if (bDeleted)
            editor->goesInside = window;
        QContextMenuEvent ev(QContextMenuEvent::Keyboard, QPoint(5, 5), editor->viewport()->mapToGlobal(QPoint(5, 5)));
        QCoreApplication::sendEvent(editor->viewport(), &ev);
        if (!bDeleted)
            delete window;
        // Exactly one loop is open during the menu, and it is closed again afterwards in both
        // cases.
        EXPECT_EQ(openInside, 1);
        EXPECT_EQ(loops.opened, 1);
        EXPECT_EQ(loops.closed, 1);
    }
}

TEST_F(HexEditTest, ScrollBarsFollowTheLayout)
{
    make(1000, {600, 200});
    QCoreApplication::processEvents();
    const auto& l = w->GetLayout();
    EXPECT_TRUE(w->verticalScrollBar()->isVisible());
    // ceil(1000 / 16) = 63 rows, so the bar runs up to 63 - fullRows and pages by full rows.
    EXPECT_EQ(std::uint64_t(w->verticalScrollBar()->maximum()), (1000 + 15) / 16 - l.fullRows);
    EXPECT_EQ(std::uint64_t(w->verticalScrollBar()->pageStep()), l.fullRows);

    // Scrolled to the end, a taller window clamps the top row.
    w->SetScrollPositionY(1000);
    const auto before = w->TopRow();
    // A taller window lowers maxTopRow, so the top row has to fall with it.
    w->resize(600, 400);
    QCoreApplication::processEvents();
    EXPECT_LT(w->TopRow(), before);
    EXPECT_EQ(w->TopRow(), w->GetLayout().maxTopRow);

    // Everything fits: no bar (the bar hides after a queued layout pass).
    w->SetDirectDataPtr(buf.data(), 16);
    // 16 bytes fit in one row; the bar hides only after a queued pass, so the check waits up to 2
    // s.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w->verticalScrollBar()->isVisible(); }, 2000));

    // One row holds all bytes: never a bar.
    w->SetDirectDataPtr(buf.data(), 1000);
    // In single-line mode bytesPerRow becomes the whole length, so no scroll range is left.
    w->SetMultiLine(false);
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();   // run the queued bar update
    EXPECT_FALSE(w->verticalScrollBar()->isVisible());
    EXPECT_FALSE(w->horizontalScrollBar()->isVisible());
    EXPECT_EQ(w->GetLayout().bytesPerRow, 1000u);
}

TEST_F(HexEditTest, OnlyFixedPitchFontsAreTaken)
{
    make(64);
    const QFont before = w->font();
    const int c = w->GetLayout().charWidth;
    QFont prop(QStringLiteral("DejaVu Sans"));
    prop.setPixelSize(20);
    w->setFont(prop);
    // A proportional font is refused: the widget keeps its old font and metrics.
    EXPECT_EQ(w->font(), before);
    EXPECT_EQ(w->GetLayout().charWidth, c);
    w->setFont(pinnedFont(20));
    EXPECT_GT(w->GetLayout().charWidth, c);
    EXPECT_EQ(w->EditFont(), pinnedFont(20));
}

// ---- rendering ---------------------------------------------------------------

template <class Pred>
int countIf(const QImage& img, const QRect& r, Pred pred)
{
    int n = 0;
    // Clipped to the image; QRect right() and bottom() are inclusive, so the loops use <=.
    const QRect rr = r.intersected(img.rect());
    for (int y = rr.top(); y <= rr.bottom(); ++y)
        for (int x = rr.left(); x <= rr.right(); ++x)
            if (pred(img.pixelColor(x, y))) ++n;
    return n;
}

int countColor(const QImage& img, const QRect& r, QColor c)
{
    // Compares RGB only, ignoring alpha.
    return countIf(img, r, [&](QColor p) { return p.rgb() == c.rgb(); });
}

// Blue hex text, anti-aliased over the hex background.
bool bluish(QColor p) { return p.red() < 150 && p.blue() > p.red() + 60; }

QImage grab(CHexEditBase& w)
{
    QCoreApplication::processEvents();
    // RGB32 makes pixelColor().rgb() directly comparable to the QColor constants.
    return w.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

TEST_F(HexEditTest, RenderingWithoutDataIsBackgroundOnly)
{
    make(0, {300, 200}, true);
    const QImage img = grab(*w);
    // With no bytes the view is one flat colour, even with the header switched on.
    EXPECT_EQ(countColor(img, img.rect(), QColor(210, 210, 210)), img.width() * img.height());
}

TEST_F(HexEditTest, RenderingPutsEverythingWhereTheMetricsSay)
{
    make(256, {700, 300}, true);
    buf[15] = 0x88;
    w->SetHighlighted(0, 3);
    w->SetEditCaretPos(40, true);
    w->OnEditCopy();
    key(Qt::Key_Right, S); key(Qt::Key_Right, S); key(Qt::Key_Right, S);   // select 40..41
    const auto& l = w->GetLayout();
    const int c = l.charWidth, L = l.lineHeight;
    const int x0 = int(l.inner.left + l.hexX), T = int(l.inner.top + l.headerHeight);
    // Rect of character column chr on data row row, measured from the hex column's left edge; byte
    // k starts at chr 3k.
    auto cell = [&](int row, int chr, int chars = 1) { return QRect(x0 + chr * c, T + row * L, chars * c, L); };
    auto mid = [&](const QRect& r) { return r.center(); };
    const QImage img = grab(*w);
    // Setting WB_HEX_RENDER_PNG to a path saves the grab for inspection.
    if (qEnvironmentVariableIsSet("WB_HEX_RENDER_PNG")) img.save(qEnvironmentVariable("WB_HEX_RENDER_PNG"));

    auto px = [&](QPoint p) { return img.pixelColor(p).rgb(); };
    // Address column, header strip, hex gap, text column background.
    EXPECT_GT(countColor(img, QRect(int(l.inner.left), T, int(l.addressWidth - 5), 5 * L), QColor(90, 0, 0)), 0);
    EXPECT_GT(countColor(img, QRect(int(l.inner.left), T, int(l.addressWidth - 5), 5 * L), QColor(255, 0, 0)), 0);
    // A pixel near the right edge, inside the header band (4L + 2 below the top), must be the
    // header colour.
    EXPECT_EQ(px(QPoint(int(l.inner.right) - 2, int(l.inner.top) + 4 * L + 2)), QColor(0, 20, 0).rgb());
    // Character 17 on row 1 is the gap after byte 5.
    EXPECT_EQ(px(mid(cell(1, 3 * 5 + 2))), QColor(180, 210, 190).rgb());
    EXPECT_GT(countColor(img, QRect(int(l.inner.left + l.asciiX), T, int(l.asciiWidth), L), QColor(0, 255, 0)), 0);
    // Highlight of bytes 0..3: fill between bytes 1 and 2, outline at the left edge.
    EXPECT_EQ(px(mid(cell(0, 3 * 1 + 2))), QColor(0, 90, 210).rgb());
    // Two pixels left of the hex column, where the highlight outline runs.
    EXPECT_EQ(px(QPoint(x0 - 2, T + L / 2)), QColor(0, 255, 255).rgb());
    EXPECT_GT(countColor(img, cell(0, 0, 2), QColor(0, 200, 0)), 0);
    // Hex digits of byte 15 (0x88) sit in their own cells: no drift into the
    // cells next to them.
    EXPECT_GT(countIf(img, cell(0, 45, 2), bluish), 20);
    EXPECT_EQ(countIf(img, cell(0, 44), bluish), 0);
    EXPECT_EQ(countIf(img, cell(0, 47), bluish), 0);
    // Selection 40..41 (row 2, columns 8..9): focused colours between the bytes.
    EXPECT_EQ(px(mid(cell(2, 3 * 8 + 2))), QColor(10, 20, 30).rgb());
    EXPECT_GT(countColor(img, cell(2, 3 * 8, 2), QColor(250, 240, 230)), 0);
    // Caret on byte 41's low nibble, inverted over the selection colour.
    const QRect caret = w->CaretRect();
    // Byte 41's low nibble is character 3 * 9 + 1 = 28, on row 2.
    EXPECT_EQ(caret.left(), x0 + (3 * 9 + 1) * c);
    EXPECT_EQ(caret.top(), T + 2 * L + 1);
    EXPECT_GT(countColor(img, caret, QColor(245, 235, 225)), caret.width() * caret.height() / 3);
}

TEST_F(HexEditTest, RightOfTheColumnsIsWindowBackgroundBelowTheHeader)
{
    const QColor window(210, 210, 210), headerBk(0, 20, 0);
    struct Case { const char* name; bool header, ascii; };
    for (const Case& k : {Case{"header and text column", true, true}, Case{"header, no text column", true, false},
                          Case{"text column, no header", false, true}}) {
        SCOPED_TRACE(k.name);
        make(256, {700, 300}, k.header);
        w->SetShowAscii(k.ascii);
        w->clearFocus();                            // no caret in the picture
        const auto& l = w->GetLayout();
        const int T = int(l.inner.top + l.headerHeight);
        const QImage img = grab(*w);
        // From two pixels on: a glyph's anti-aliased edge may reach one
        // pixel past its column.
        const int x = int(l.inner.left + l.totalWidth) + 2;
        const QRect right(x, T, int(l.inner.right) - x, int(l.inner.bottom) - T);
        ASSERT_GT(right.width(), 20);
        // Every pixel right of the columns, below the header, is window background.
        EXPECT_EQ(countColor(img, right, window), right.width() * right.height());
        if (!k.header) continue;
        // The header band keeps its colour across the whole width, and so
        // does the gap left of the hex column.
        const int bandY = int(l.inner.top) + 4 * l.lineHeight + 2;
        EXPECT_EQ(img.pixelColor(int(l.inner.right) - 2, bandY).rgb(), headerBk.rgb());
        // Three pixels left of the hex column on the first data row still shows the header colour.
        EXPECT_EQ(img.pixelColor(int(l.inner.left + l.hexX) - 3, T + l.lineHeight / 2).rgb(), headerBk.rgb());
    }
}

TEST_F(HexEditTest, WideBuffersShowTheirAddresses)
{
    make(0x20000, {700, 300}, true);
    // End puts the caret on the last byte's low nibble; two Lefts reach 0x1FFFE's low nibble.
    key(Qt::Key_End);
    key(Qt::Key_Left);
    key(Qt::Key_Left);                              // header on the last two bytes
    EXPECT_EQ(w->CaretByte(), 0x1FFFEu);
    const auto& l = w->GetLayout();
    // The last row starts at 0x1FFF0, which needs five digits.
    EXPECT_EQ(l.addressDigits, 5u);
    EXPECT_EQ(w->TopRow(), l.maxTopRow);
    const QImage img = grab(*w);
    // The fifth digit of the last row's address "1FFF0" is painted.
    const int T = int(l.inner.top + l.headerHeight);
    // The index within the view of the last row, row 8191.
    const std::int64_t lastRow = (0x20000 / 16 - 1) - std::int64_t(w->TopRow());
    // The fifth character cell of the address column on that row.
    const QRect fifth(int(l.inner.left) + 4 * l.charWidth, T + int(lastRow) * l.lineHeight, l.charWidth, l.lineHeight);
    EXPECT_GT(countColor(img, fifth, QColor(255, 0, 0)), 0);
}

TEST_F(HexEditTest, SingleRowOfAMegabytePaints)
{
    make(1 << 20, {700, 120});
    w->SetMultiLine(false);
    // End scrolls sideways to the last of a million bytes; its caret must be in view and text must
    // be painted.
    key(Qt::Key_End);
    const QImage img = grab(*w);
    EXPECT_EQ(w->GetLayout().bytesPerRow, std::uint64_t(1) << 20);
    EXPECT_FALSE(w->CaretRect().isEmpty());
    EXPECT_GT(countColor(img, img.rect(), QColor(0, 0, 255)), 0);
}

} // namespace
