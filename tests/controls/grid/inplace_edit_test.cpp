// The in-place cell editor and the title tip on their own, over a stub parent.
#include "InPlaceEdit.h"
#include "TitleTip.h"

#include "ShortcutWindow.h"

#include "EventLoop.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>

#include <memory>
#include <vector>

namespace {

// One editEnded report: the cell, the final text, the key that ended the edit and its modifiers.
struct Report {
    int row, col;
    QString text;
    int lastKey;
    Qt::KeyboardModifiers mods;
};

// A window with a parent area for the editor and another widget to move the
// focus to; it records what the editor reports.
struct Host {
    QWidget window;
    QWidget* area = nullptr;
    QWidget* other = nullptr;
    std::vector<Report> reports;

    // Waits until the window is active, so focus and key clicks reach the editor.
    Host()
    {
        window.resize(400, 200);
        auto* lay = new QVBoxLayout(&window);
        area = new QWidget;
        area->setFocusPolicy(Qt::StrongFocus);
        area->setMinimumSize(300, 120);
        other = new QWidget;
        other->setFocusPolicy(Qt::StrongFocus);
        lay->addWidget(area);
        lay->addWidget(other);
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    // Every editor is opened for cell (3, 4), which is what the reports must carry back. The
    // connection uses the editor as its context, so it goes away when the editor deletes itself.
    CInPlaceEdit* Open(const QString& text, const GridEditStart& start, QRect rect = QRect(10, 10, 80, 20))
    {
        auto* ed = new CInPlaceEdit(area, rect, Qt::AlignLeft, 8, 3, 4, text, start);
        QObject::connect(ed, &CInPlaceEdit::editEnded, ed, [this](int r, int c, const QString& t, int k, Qt::KeyboardModifiers m) {
            reports.push_back({r, c, t, k, m});
        });
        return ed;
    }
};

TEST(InPlaceEdit, FirstKeyTable)
{
    Host host;
    struct Case { const char* name; GridEditStart start; QString text; bool allSelected; };
    // Key starts use Windows virtual-key codes (return 0x0D, backspace 0x08, tab 0x09, down 0x28),
    // and every editor starts from the text "old".
    const Case cases[] = {
        {"typed x replaces", GridEditStart::FromText("x"), "x", false},
        {"typed percent replaces", GridEditStart::FromText("%"), "%", false},
        {"typed space replaces", GridEditStart::FromText(" "), " ", false},
        {"mouse keeps text", GridEditStart::FromMouse(), "old", false},
        {"return keeps text", GridEditStart::FromKey(0x0D), "old", false},
        {"backspace drops last", GridEditStart::FromKey(0x08), "ol", false},
        {"tab selects all", GridEditStart::FromKey(0x09), "old", true},
        {"down selects all", GridEditStart::FromKey(0x28), "old", true},
    };
    for (const Case& c : cases) {
        // The QPointer turns null once the editor deletes itself, which is what the wait below
        // polls for.
        QPointer<CInPlaceEdit> ed = host.Open("old", c.start);
        EXPECT_EQ(ed->text(), c.text) << c.name;
        EXPECT_EQ(ed->selectedText(), c.allSelected ? c.text : QString()) << c.name;
        if (!c.allSelected) {
            // When nothing is selected, the caret must sit at the end of the starting text.
            EXPECT_EQ(ed->cursorPosition(), c.text.size()) << c.name;
        }
        ed->Cancel();
        ASSERT_TRUE(wbtest::WaitFor([&] { return ed.isNull(); }));
    }
    // Cancel ends the edits without any report.
    EXPECT_TRUE(host.reports.empty());
}

TEST(InPlaceEdit, EndingsReportOnceAndDelete)
{
    Host host;
    struct Case { const char* name; GridEditStart start; int key; Qt::KeyboardModifiers mods; QString text; int lastKey; };
    // Escape brings back the original "old" over the typed "z". Shift+Tab is reported as tab (9)
    // with Shift kept in the modifiers. An arrow key ends a key-started edit, while a
    // mouse-started edit ends only on Ctrl+arrow, reported as 0x28 and 0x25.
    const Case cases[] = {
        {"escape restores", GridEditStart::FromText("z"), Qt::Key_Escape, Qt::NoModifier, "old", 27},
        {"enter keeps typed", GridEditStart::FromText("z"), Qt::Key_Return, Qt::NoModifier, "z", 13},
        {"tab", GridEditStart::FromText("z"), Qt::Key_Tab, Qt::NoModifier, "z", 9},
        {"shift tab reports tab", GridEditStart::FromText("z"), Qt::Key_Backtab, Qt::ShiftModifier, "z", 9},
        {"arrow ends key-started edit", GridEditStart::FromKey(0x09), Qt::Key_Down, Qt::NoModifier, "old", 0x28},
        {"ctrl left ends mouse edit", GridEditStart::FromMouse(), Qt::Key_Left, Qt::ControlModifier, "old", 0x25},
    };
    for (const Case& c : cases) {
        host.reports.clear();
        QPointer<CInPlaceEdit> ed = host.Open("old", c.start);
        QTest::keyClick(ed.data(), Qt::Key(c.key), c.mods);
        ASSERT_TRUE(wbtest::WaitFor([&] { return ed.isNull(); })) << c.name;
        ASSERT_EQ(host.reports.size(), 1u) << c.name;
        EXPECT_EQ(host.reports[0].row, 3);
        EXPECT_EQ(host.reports[0].col, 4);
        EXPECT_EQ(host.reports[0].text, c.text) << c.name;
        EXPECT_EQ(host.reports[0].lastKey, c.lastKey) << c.name;
        EXPECT_EQ(host.reports[0].mods, c.mods) << c.name;
    }
}

TEST(InPlaceEdit, ArrowsMoveTheCaretInAMouseEditAndFocusLossReportsZero)
{
    Host host;
    // In a mouse-started edit a plain Left only moves the caret, from 3 to 2, and reports nothing.
    QPointer<CInPlaceEdit> ed = host.Open("abc", GridEditStart::FromMouse());
    QTest::keyClick(ed.data(), Qt::Key_Left);
    EXPECT_EQ(ed->cursorPosition(), 2);
    EXPECT_TRUE(host.reports.empty());
    host.other->setFocus();
    ASSERT_TRUE(wbtest::WaitFor([&] { return ed.isNull(); }));
    ASSERT_EQ(host.reports.size(), 1u);
    // Ending by losing focus reports key 0 and keeps the text as it stands.
    EXPECT_EQ(host.reports[0].lastKey, 0);
    EXPECT_EQ(host.reports[0].text, "abc");
}

TEST(InPlaceEdit, GrowsToTheParentEdgeAndNeverShrinks)
{
    Host host;
    QPointer<CInPlaceEdit> ed = host.Open("", GridEditStart::FromMouse(), QRect(200, 10, 40, 20));
    const int startWidth = ed->width();
    QTest::keyClicks(ed.data(), "wwww");
    const int grown = ed->width();
    EXPECT_GT(grown, startWidth);
    // The right edge grows to the left edge 200 plus the advance of the text with two spaces,
    // minus one, but never past the parent's right edge.
    EXPECT_EQ(ed->geometry().right(), std::min(host.area->rect().right(),
                                               200 + QFontMetrics(ed->font()).horizontalAdvance("wwww  ") - 1));
    QTest::keyClicks(ed.data(), QString(50, 'w'));
    EXPECT_EQ(ed->geometry().right(), host.area->rect().right());
    QTest::keyClick(ed.data(), Qt::Key_Home);
    // Deleting 40 characters leaves the width at the parent's edge: the editor does not shrink
    // back.
    for (int i = 0; i < 40; ++i)
        QTest::keyClick(ed.data(), Qt::Key_Delete);
    EXPECT_EQ(ed->geometry().right(), host.area->rect().right());
    ed->Cancel();
}

TEST(InPlaceEdit, AltKeysDoNotReachWindowShortcuts)
{
    auto* central = new QWidget;
    // The window owns an Alt+F shortcut and counts in fired how often it triggers.
    gridtest::ShortcutWindow w(QKeySequence(Qt::ALT | Qt::Key_F), central);
    QPointer<CInPlaceEdit> ed(new CInPlaceEdit(central, QRect(5, 5, 80, 20), Qt::AlignLeft, 8, 1, 1, "abc",
                                               GridEditStart::FromMouse()));
    // The editor takes focus by itself on opening; the key click is sent only after that.
    ASSERT_TRUE(wbtest::WaitFor([&] { return ed->hasFocus(); }));
    QTest::keyClick(ed.data(), Qt::Key_F, Qt::AltModifier);
    EXPECT_EQ(w.fired, 0);
    EXPECT_EQ(ed->text(), "abc");
    ed->Cancel();
}

// ---- Title tip ----

struct Recorder : QWidget {
    std::vector<std::pair<QEvent::Type, QPoint>> events;
    bool event(QEvent* e) override
    {
        switch (e->type()) {
        case QEvent::MouseMove:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseButtonRelease:
            events.push_back({e->type(), static_cast<QMouseEvent*>(e)->position().toPoint()});
            return true;
        default:
            return QWidget::event(e);
        }
    }
};

// A move straight to the tip (the offscreen platform routes QTest moves by
// the cursor position to the window below).
void MoveOn(QWidget* w, QPoint local)
{
    QMouseEvent ev(QEvent::MouseMove, local, w->mapToGlobal(local), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &ev);
}

struct TipHost {
    Recorder grid;
    CTitleTip tip;
    TipHost()
    {
        grid.resize(400, 200);
        grid.setMouseTracking(true);
        grid.show();
        grid.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&grid));
        tip.Create(&grid);
    }
    // Cell A is 50 x 20 because both corners are inclusive. Cell B lies elsewhere, so that a later
    // Show has to move the tip.
    QRect CellA() const { return QRect(QPoint(10, 10), QPoint(59, 29)); }    // 50 x 20
    QRect CellB() const { return QRect(QPoint(200, 120), QPoint(249, 139)); }
};

TEST(TitleTip, ShowsOnlyWhenTheTextDoesNotFitAndWhereTheCellIs)
{
    TipHost h;
    const QRect cell = h.CellA();
    // "ab" fits in 50 pixels, so the tip stays hidden.
    h.tip.Show(cell, "ab", 0, &cell, nullptr, CLR_DEFAULT, CLR_DEFAULT);
    EXPECT_FALSE(h.tip.isVisible());
    const QString longText = "a text much wider than fifty pixels";
    h.tip.Show(cell, longText, 0, &cell, nullptr, CLR_DEFAULT, GridRGB(255, 0, 0));
    ASSERT_TRUE(h.tip.isVisible());
    // The tip is as wide as the text padded with one space on each side, and sits at the cell's
    // global top-left. Its height is bottom - top, which is 19 for this 20-pixel cell.
    const int w = QFontMetrics(h.grid.font()).horizontalAdvance(" " + longText + " ");
    EXPECT_EQ(h.tip.geometry(), QRect(h.grid.mapToGlobal(cell.topLeft()), QSize(w, cell.bottom() - cell.top())));
    const QImage img = h.tip.grab().toImage();
    // The last colour argument, red, shows at this pixel near the tip's right edge.
    EXPECT_EQ(img.pixelColor(w - 3, 2), QColor(255, 0, 0));
    h.tip.Hide();
}

TEST(TitleTip, MovesOutsideTheCellHideAndReachTheGrid)
{
    TipHost h;
    const QRect cell = h.CellA();
    h.tip.Show(cell, "a text much wider than fifty pixels", 0, &cell, nullptr, CLR_DEFAULT, CLR_DEFAULT);
    ASSERT_TRUE(h.tip.isVisible());
    MoveOn(&h.tip, QPoint(20, 5));                            // still over the cell
    EXPECT_TRUE(h.tip.isVisible());
    // x 120 is past the 50-pixel cell, so the tip hides and the move reaches the grid, shifted by
    // the cell's top-left to (130, 15).
    MoveOn(&h.tip, QPoint(120, 5));                           // over the tip, beyond the cell
    EXPECT_FALSE(h.tip.isVisible());
    ASSERT_TRUE(wbtest::WaitFor([&] { return !h.grid.events.empty(); }));
    EXPECT_EQ(h.grid.events.back().first, QEvent::MouseMove);
    EXPECT_EQ(h.grid.events.back().second, QPoint(cell.left() + 120, cell.top() + 5));
}

TEST(TitleTip, ClicksPassToTheGridAndASecondOneIsADoubleClick)
{
    TipHost h;
    const QRect cell = h.CellA();
    const QString text = "a text much wider than fifty pixels";
    h.tip.Show(cell, text, 0, &cell, nullptr, CLR_DEFAULT, CLR_DEFAULT);
    // The click hides the tip and reaches the grid as a press and a release at the matching cell
    // position.
    QTest::mouseClick(&h.tip, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(h.tip.isVisible());
    ASSERT_TRUE(wbtest::WaitFor([&] { return h.grid.events.size() >= 2; }));
    EXPECT_EQ(h.grid.events[0].first, QEvent::MouseButtonPress);
    EXPECT_EQ(h.grid.events[0].second, cell.topLeft() + QPoint(5, 5));
    EXPECT_EQ(h.grid.events[1].first, QEvent::MouseButtonRelease);
    h.grid.events.clear();
    h.tip.Show(cell, text, 0, &cell, nullptr, CLR_DEFAULT, CLR_DEFAULT);
    // Shown again and clicked, the tip's press reaches the grid as a double click.
    QTest::mouseClick(&h.tip, Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_TRUE(wbtest::WaitFor([&] { return !h.grid.events.empty(); }));
    EXPECT_EQ(h.grid.events[0].first, QEvent::MouseButtonDblClick);
}

TEST(TitleTip, HoverAreaFollowsTheCellAfterAMove)
{
    TipHost h;
    const QString text = "a text much wider than fifty pixels";
    const QRect a = h.CellA(), b = h.CellB();
    h.tip.Show(a, text, 0, &a, nullptr, CLR_DEFAULT, CLR_DEFAULT);
    h.tip.Hide();
    h.tip.Show(b, text, 0, &b, nullptr, CLR_DEFAULT, CLR_DEFAULT);
    ASSERT_TRUE(h.tip.isVisible());
    // After the move, the hover area is cell B in global coordinates, grown by one pixel in each
    // direction.
    EXPECT_EQ(h.tip.HoverRect(), QRect(h.grid.mapToGlobal(b.topLeft()), b.size() + QSize(1, 1)));
    MoveOn(&h.tip, QPoint(10, 5));
    EXPECT_TRUE(h.tip.isVisible());
    h.tip.Hide();
}

TEST(TitleTip, NothingWithoutAFocusWindow)
{
    CTitleTip tip;
    // The parent is never shown; a focus window left over from earlier tests makes the check
    // meaningless, so the test is skipped then.
    QWidget parent;                     // never shown: no window of the program has the focus
    tip.Create(&parent);
    if (QGuiApplication::focusWindow())
        GTEST_SKIP() << "a window of the test program still has the focus";
    const QRect cell(QPoint(0, 0), QPoint(19, 9));
    tip.Show(cell, "a text much wider than twenty pixels", 0, &cell, nullptr, CLR_DEFAULT, CLR_DEFAULT);
    // With no focus window in the program, Show leaves the tip hidden even for text that does not
    // fit.
    EXPECT_FALSE(tip.isVisible());
}

} // namespace
