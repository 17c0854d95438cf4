// Value edits paint what lies behind them themselves (Qt does not repaint
// the group boxes under them): the window on screen must hold exactly the
// pixels it holds with plain edits, which Qt paints over their group boxes.
// Checked on the window's own contents as the offscreen platform keeps them,
// at a form's first paint, after a refresh that repaints only its edits,
// and after what changes the group boxes under them (a palette, a size, a
// check box that disables the edits, a colour the edits do not follow), for edits
// enabled, disabled, read-only and with the focus and a selection.
#include "FormTestSupport.h"
#include "EventLoop.h"
#include "controls/PanelCacheStyle.h"
#include "controls/ValueEdit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QStyleHints>
#include <QVBoxLayout>
#include <QWindow>

#include <functional>

using namespace wbtest;

namespace {

// Counts the paints of a window's widgets and times the last one, to wait
// for a repaint to end.
class PaintCount : public QObject {
public:
    int paints = 0;
    QElapsedTimer sinceLast;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint) {
            ++paints;
            sinceLast.start();
        }
        return false;
    }
};

// The window's contents as shown: the platform's copy of what was painted.
QImage OnScreen(QWidget* window)
{
    return window->screen()->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

// Makes `change` and delivers the repaints it causes: true once something
// painted and then nothing more for 100 ms (a repaint may be followed by
// one a frame later).
bool Repainted(const std::function<void()>& change)
{
    PaintCount count;
    qApp->installEventFilter(&count);
    change();
    const bool painted = WaitFor([&] { return count.paints > 0 && count.sinceLast.elapsed() > 100; });
    qApp->removeEventFilter(&count);
    return painted;
}

// Where two pictures of one window differ ("" when they are the same).
std::string Difference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return "sizes differ";
    int count = 0;
    QPoint first(-1, -1);
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y) && count++ == 0)
                first = QPoint(x, y);
    if (!count)
        return "";
    return std::to_string(count) + " pixels differ, the first at " + std::to_string(first.x()) + "," +
           std::to_string(first.y());
}

QList<CValueEdit*> ValueEdits(QWidget* window) { return window->findChildren<CValueEdit*>(); }

// The window as it looks with plain edits: the same edits, not opaque, so
// Qt paints what lies behind them; the window repainted whole.
QImage WithPlainEdits(QWidget* window)
{
    const QList<CValueEdit*> edits = ValueEdits(window);
    for (CValueEdit* e : edits)
        e->setAttribute(Qt::WA_OpaquePaintEvent, false);
    window->repaint();
    const QImage plain = OnScreen(window);
    for (CValueEdit* e : edits)
        e->setAttribute(Qt::WA_OpaquePaintEvent, true);
    window->repaint();
    return plain;
}

// Shows `window` at a fixed size, active (the focus frame is drawn).
void Show(QWidget* window)
{
    // A blinking cursor could change between two pictures of one state: the
    // focused edit's cursor stays drawn instead.
    QGuiApplication::styleHints()->setCursorFlashTime(0);
    window->resize(900, 700);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
}

} // namespace

TEST(ValueEditPaint, FormsLookAsWithPlainEditsAtFirstPaintAndAfterRefreshes)
{
    CPanelCacheStyle::Install(); // as the program paints
    const struct {
        const char* name;
        int type;
        bool ramp; // the value edits disabled
    } cases[] = {
        {"VIP integer, Ramp", kTypeVipInt, true},
        {"VIP integer, Static", kTypeVipInt, false},
        {"ModBus real, Static", kTypeModBusReal, false},
        {"VIP generic, Static", kTypeVipGeneric, false},
        {"GCOM, Ramp", kTypeGCom, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModuleAndForm mf(c.type, [&](CModule& m) { m.m_bUserValues = c.ramp ? 0 : 1; });
        ASSERT_TRUE(mf.form);
        QWidget* window = mf.form.get();
        mf.view().UpdateControls();
        const QList<CValueEdit*> edits = ValueEdits(window);
        ASSERT_GE(edits.size(), 5);
        if (!c.ramp) {
            // One edit read-only, one with the focus and part of its text
            // selected.
            edits[1]->setReadOnly(true);
            edits[2]->setText(QStringLiteral("12345"));
        }
        // An edit's first paint is Qt's own, over what Qt paints behind it;
        // its own picture of that is drawn from its next paint on. Here
        // from the first, into a window with nothing painted yet.
        for (CValueEdit* e : edits)
            e->setAttribute(Qt::WA_OpaquePaintEvent);
        Show(window);
        if (!c.ramp) {
            edits[2]->setFocus();
            edits[2]->setSelection(1, 3);
            ASSERT_TRUE(WaitFor([&] { return edits[2]->hasFocus(); }));
        }
        QCoreApplication::processEvents();
        const QImage first = OnScreen(window);
        EXPECT_EQ(Difference(first, WithPlainEdits(window)), "");

        // A refresh changes every value: only the edits repaint.
        ASSERT_TRUE(Repainted([&] {
            for (int i = 0; i < edits.size(); ++i)
                if (edits[i] != edits[2])
                    edits[i]->setText(QString::number(-12345 + 7 * i));
        }));
        const QImage refreshed = OnScreen(window);
        EXPECT_NE(Difference(refreshed, first), "");
        EXPECT_EQ(Difference(refreshed, WithPlainEdits(window)), "");
    }
}

// A stack of its own: a checkable group box in a titled one; what lies under
// the edits changes with the palette, the size and the check box.
TEST(ValueEditPaint, EditsFollowWhatChangesBehindThem)
{
    CPanelCacheStyle::Install();
    QWidget window;
    auto* data = new QGroupBox(QStringLiteral("Data"), &window);
    (new QVBoxLayout(&window))->addWidget(data);
    auto* box = new QGroupBox(QStringLiteral("Values"), data);
    box->setCheckable(true);
    (new QVBoxLayout(data))->addWidget(box);
    auto* column = new QVBoxLayout(box);
    for (int i = 0; i < 6; ++i) {
        auto* edit = new CValueEdit(box);
        edit->setText(QString::number(i * 1111));
        column->addWidget(edit);
    }
    Show(&window);
    // Qt paints behind the edits at their first paint, and they then paint
    // it themselves.
    for (CValueEdit* e : ValueEdits(&window))
        EXPECT_TRUE(e->testAttribute(Qt::WA_OpaquePaintEvent));
    EXPECT_EQ(Difference(OnScreen(&window), WithPlainEdits(&window)), "");

    const struct {
        const char* name;
        std::function<void()> change;
    } changes[] = {
        {"unchecked (the edits disabled)", [&] { box->setChecked(false); }},
        {"checked again", [&] { box->setChecked(true); }},
        {"another window colour",
         [&] {
             QPalette p = window.palette();
             p.setColor(QPalette::Window, QColor(200, 120, 40));
             window.setPalette(p);
         }},
        {"narrower", [&] { window.resize(500, 400); }},
        {"another window colour, the edits keeping theirs (Qt repaints the boxes only)",
         [&] {
             for (CValueEdit* e : ValueEdits(&window)) {
                 QPalette own = e->palette();
                 own.setColor(QPalette::Window, own.color(QPalette::Window));
                 e->setPalette(own);
             }
             QCoreApplication::processEvents();
             QPalette p = window.palette();
             p.setColor(QPalette::Window, QColor(40, 160, 90));
             window.setPalette(p);
         }},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.name);
        const QImage before = OnScreen(&window);
        ASSERT_TRUE(Repainted(c.change));
        const QImage after = OnScreen(&window);
        EXPECT_NE(Difference(after, before), "");
        EXPECT_EQ(Difference(after, WithPlainEdits(&window)), "");
    }
}
