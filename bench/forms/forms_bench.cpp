// The module forms as the user waits for them: the GUI thread's work and
// the layout and paint it causes, up to the moment the form has been painted.
//  - Switching the right-hand form with the Down key in a document of 1,000
//    modules of every sending kind but raw Ethernet, as the tree does it
//    (commit, new form, the old one deleted, layout): key press to the new
//    form's first paint.
//  - One 100 ms refresh of the larger forms shown in the main window, in
//    Static mode and in Ramp mode (the module's values move between
//    refreshes, as a running ramp moves them): the refresh with its paint.
// Each is alternated round by round with its reference, measured in the same
// run: the form on screen painted whole from scratch (QWidget::repaint).
// Figures: GUI-thread CPU time (the budget's measure) and wall time; median,
// p99 and worst; the ratio of the medians to the reference's.
//
// A refresh also says what it painted (paint events and their area, for the
// median round and the slowest 1%) and sets its tail beside the machine's
// own: a fixed computation with no drawing, allocation or system call, timed
// in the same rounds. Where that shows the same tail, the tail is the load
// on the machine (other processes, the virtual machine's host), not the work.
//
// The figures with a real paint come from the xcb platform (an X server, e.g.
// Xvfb); offscreen paints into memory only. Run both; the first line names
// the platform:
//   QT_QPA_PLATFORM=offscreen ./build/bench/forms/bench_forms [rounds=500 [switch|refresh|form]]
//   Xvfb :96 & DISPLAY=:96 QT_QPA_PLATFORM=xcb ./build/bench/forms/bench_forms
#include "bench/BenchSupport.h"
#include "app/LeftView.h"
#include "app/MainFrame.h"
#include "app/RecentFiles.h"
#include "app/SdiController.h"
#include "document/DocumentController.h"
#include "controls/PanelCacheStyle.h"
#include "document/ModuleKinds.h"
#include "document/WirebenchDoc.h"
#include "engine/Module.h"
#include "engine/TypedModule.h"
#include "platform/Adapters.h"
#include "platform/TimerService.h"
#include "views/BaseView.h"
#include "views/FormRegistry.h"

#include "LoopbackPeer.h"

#include <QApplication>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QWidget>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

int g_rounds = 500;
// "switch" or "refresh": only that part; another text: only the refreshes of
// the forms whose name holds it.
const char* g_only = "";

// Counts the paint events of the form the frame shows (the form itself or
// any control on it) and the area they paint (each widget's own region).
class PaintCounter : public QObject {
public:
    explicit PaintCounter(std::function<QWidget*()> form) : m_form(std::move(form)) { qApp->installEventFilter(this); }
    ~PaintCounter() override { qApp->removeEventFilter(this); }
    int paints = 0;
    qint64 area = 0;

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Paint && o->isWidgetType()) {
            QWidget* form = m_form();
            auto* w = static_cast<QWidget*>(o);
            if (form && (w == form || form->isAncestorOf(w))) {
                ++paints;
                for (const QRect& r : static_cast<QPaintEvent*>(e)->region())
                    area += qint64(r.width()) * r.height();
            }
        }
        return false;
    }

private:
    std::function<QWidget*()> m_form;
};

// Delivers what is pending (layout requests, repaints, deferred deletions)
// until the form has been painted; false when no paint came within a second.
bool UntilPainted(const PaintCounter& counter, int before)
{
    const double limit = NowMs() + 1000;
    while (counter.paints == before && NowMs() < limit)
        QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers);
    return counter.paints > before;
}

// The layout and paint that a change of the form posted, delivered now (a
// change of controls posts both as events to the window).
void DeliverPosted()
{
    for (int i = 0; i < 2; ++i)
        QCoreApplication::sendPostedEvents();
}

// Everything pending delivered, the deferred deletions too.
void Settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

// The reference: the form painted whole from scratch, with the controls that
// paint all their pixels (which Qt leaves out of a repaint of their parent).
void RepaintWhole(QWidget* form)
{
    form->update();
    for (QWidget* w : form->findChildren<QWidget*>())
        if (w->testAttribute(Qt::WA_OpaquePaintEvent))
            w->update();
    DeliverPosted();
}

struct Times {
    std::vector<double> cpu, wall;
    int unpainted = 0;
};

// Times `f` (which ends once its paint is done) on the GUI thread's CPU clock
// and the wall clock.
template <class F>
void Time(Times& t, F&& f)
{
    const double c = ThreadCpuMs(), w = NowMs();
    if (!f())
        ++t.unpainted;
    t.cpu.push_back(ThreadCpuMs() - c);
    t.wall.push_back(NowMs() - w);
}

double Percentile(std::vector<double> v, int p)
{
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, v.size() * size_t(p) / 100)];
}

void PrintLine(const char* what, const char* clock, const std::vector<double>& v, double reference, double budget)
{
    const double median = Median(v), p99 = Percentile(v, 99);
    std::printf("  %-34s %-5s median %7.3f  p99 %7.3f  max %7.3f ms", what, clock, median, p99,
                *std::max_element(v.begin(), v.end()));
    if (reference > 0)
        std::printf("  x%.2f of the reference", median / reference);
    if (budget > 0)
        std::printf("  (budget %.0f ms at p99: %s)", budget, p99 <= budget ? "ok" : "OVER");
    std::printf("\n");
}

// The measured figure beside its reference: CPU and wall of both, the
// ratio of the medians.
void Report(const char* what, const Times& t, const Times& ref, double budget)
{
    std::printf("%s\n", what);
    PrintLine("as the user waits for it", "CPU", t.cpu, Median(ref.cpu), budget);
    PrintLine("", "wall", t.wall, Median(ref.wall), budget);
    PrintLine("reference: whole form repainted", "CPU", ref.cpu, 0, 0);
    PrintLine("", "wall", ref.wall, 0, 0);
    if (t.unpainted)
        std::printf("  (%d rounds saw no paint of the form)\n", t.unpainted);
}

// The shell with a document of `count` modules of the given kinds, each in
// its category, all trying a refusing loopback port; the tree filled and
// the window on screen, the tree with the keyboard focus.
struct Shell {
    QTemporaryDir dir;
    RecentFiles recent{std::make_unique<QSettings>(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat)};
    SdiController sdi{std::make_unique<CWirebenchDoc>(), QStringLiteral("Wirebench bench"), true, &recent};

    Shell(const std::vector<int>& types, int count, unsigned port)
    {
        sdi.Frame()->SetViewFactory(&CreateProgramForm);
        sdi.NewDocument();
        for (int i = 0; i < count; ++i) {
            const int type = types[size_t(i) % types.size()];
            CModule* m = sdi.Document()->GetInterface(CategoryForType(unsigned(type)))->AddModule(unsigned(type));
            m->m_strHost = "127.0.0.1";
            m->m_nPort = port;
            m->m_bUserValues = i % 2;
        }
        sdi.Frame()->resize(1200, 900);
        sdi.Frame()->show();
        sdi.DocumentController()->Reset();
        tree()->setFocus();
        if (!QTest::qWaitForWindowExposed(sdi.Frame()))
            std::printf("(the window was not exposed)\n");
        Settle();
    }
    ~Shell() { sdi.Shutdown(); }
    CMainFrame* frame() const { return sdi.Frame(); }
    CLeftView* tree() const { return sdi.Frame()->GetLeftView(); }
    QWidget* form() const
    {
        CBaseView* v = frame()->GetRightBaseView();
        return v ? v->Widget() : nullptr;
    }
};

// Down through the tree, one key per round, alternated with a repaint of
// the form shown.
void DownKeySwitches(const char* name, const std::vector<int>& types, int kModules, unsigned port)
{
    Shell shell(types, kModules, port);
    PaintCounter counter([&] { return shell.form(); });
    QTreeWidget* tree = shell.tree();
    QWindow* window = shell.frame()->windowHandle();
    Times keys, reference;
    const int rounds = std::min(g_rounds * 2, kModules - 1);
    for (int pass = 0; pass < 2; ++pass) { // the first warms fonts, style and caches up
        keys = reference = {};
        tree->setCurrentItem(tree->topLevelItem(0));
        Settle();
        for (int i = 0; i < rounds; ++i) {
            Time(keys, [&] {
                const int before = counter.paints;
                QTest::keyClick(window, Qt::Key_Down);
                return UntilPainted(counter, before);
            });
            Settle();
            Time(reference, [&] {
                if (QWidget* form = shell.form())
                    RepaintWhole(form);
                return true;
            });
        }
    }
    char what[128];
    std::snprintf(what, sizeof what, "Down key in a %d-module document (%s), key press to the new form's first paint (%zu keys):",
                  kModules, name, keys.cpu.size());
    Report(what, keys, reference, 30);
}

// The machine's share of a tail: the same drawing into memory every round,
// about what a Ramp refresh draws (40 translucent panels with a number on
// each, in a window-sized picture), with no widget, no X server and no
// allocation after the first round. Returns its GUI-thread CPU time.
double FixedPaint()
{
    static QImage canvas(1200, 900, QImage::Format_ARGB32_Premultiplied);
    static QPixmap panel = [] {
        QPixmap p(150, 24);
        p.fill(QColor(0, 0, 0, 24));
        return p;
    }();
    const double c = ThreadCpuMs();
    QPainter painter(&canvas);
    for (int i = 0; i < 40; ++i) {
        const QPoint at(20 + (i / 8) * 200, 300 + (i % 8) * 30);
        painter.drawPixmap(at, panel);
        painter.drawText(at + QPoint(4, 17), QStringLiteral("-12345"));
    }
    painter.end();
    return ThreadCpuMs() - c;
}

// One module of `type` alone in a document, shown; refreshed as the tree's
// timer does, alternated with a repaint of the whole form.
void Refreshes(const char* name, int type, bool bStatic, unsigned port)
{
    Shell shell({type}, 1, port);
    CBaseView* view = shell.frame()->GetRightBaseView();
    CModule* m = view ? view->GetModule() : nullptr;
    if (!m) {
        std::printf("%s: no form\n", name);
        return;
    }
    m->m_bUserValues = bStatic ? 1 : 0;
    view->UpdateControls();
    Settle();
    PaintCounter counter([&] { return shell.form(); });
    const bool integers = m->GetViewKind() == kViewInt;
    const bool paints = !bStatic && type != kTypeTechno;
    Times refreshes, reference;
    // Per refresh: what it painted, whether it was preempted.
    struct Painted {
        double cpu;
        int paints;
        qint64 area;
        long preempted;
    };
    std::vector<Painted> painted;
    std::vector<double> machine;
    for (int i = 0; i < g_rounds; ++i) {
        if (!bStatic) {
            // One tick of the module's ramp, as its timer makes it.
            wb::ScopedLock lock(m->m_mutex);
            if (integers)
                RampIntegerValues(*m);
            else
                RampRealValues(*m, kValueSlots);
            m->m_dwWalkingBit = NextWalkingBit(m->m_dwWalkingBit);
        }
        const int paintsBefore = counter.paints;
        const qint64 areaBefore = counter.area;
        rusage before{}, after{};
        getrusage(RUSAGE_THREAD, &before);
        Time(refreshes, [&] {
            const int before = counter.paints;
            view->UpdateControls();
            DeliverPosted();
            // A Static refresh, or one of an unchanged text, paints nothing.
            return counter.paints > before || !paints;
        });
        getrusage(RUSAGE_THREAD, &after);
        painted.push_back({refreshes.cpu.back(), counter.paints - paintsBefore, counter.area - areaBefore,
                           after.ru_nivcsw - before.ru_nivcsw});
        Settle();
        machine.push_back(FixedPaint());
        Time(reference, [&] {
            RepaintWhole(shell.form());
            return true;
        });
    }
    char what[128];
    std::snprintf(what, sizeof what, "%s, %s: one 100 ms refresh with its paint (%d rounds):", name,
                  bStatic ? "Static" : "Ramp", g_rounds);
    Report(what, refreshes, reference, 2);
    // What the median round and the slowest 1% painted.
    std::sort(painted.begin(), painted.end(), [](const Painted& a, const Painted& b) { return a.cpu < b.cpu; });
    const Painted& middle = painted[painted.size() / 2];
    const size_t slowFrom = painted.size() * 99 / 100;
    double slowPaints = 0, slowArea = 0;
    long slowPreempted = 0;
    for (size_t k = slowFrom; k < painted.size(); ++k) {
        slowPaints += painted[k].paints;
        slowArea += double(painted[k].area);
        slowPreempted += painted[k].preempted > 0;
    }
    const double slow = double(painted.size() - slowFrom);
    std::printf("  painted: median round %d paint events, %lld px; slowest 1%%: %.1f paint events, %.0f px, "
                "%ld of %.0f preempted\n",
                middle.paints, static_cast<long long>(middle.area), slowPaints / slow, slowArea / slow, slowPreempted, slow);
    std::printf("  tail, p99 over median: refresh CPU x%.2f, reference CPU x%.2f, the same drawing into memory "
                "(the machine; median %.3f ms) x%.2f (p99 %.3f ms)\n",
                Percentile(refreshes.cpu, 99) / Median(refreshes.cpu), Percentile(reference.cpu, 99) / Median(reference.cpu),
                Median(machine), Percentile(machine, 99) / Median(machine), Percentile(machine, 99));
}

} // namespace

int main(int argc, char** argv)
{
    if (qgetenv("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc > 1)
        g_rounds = std::max(10, std::atoi(argv[1]));
    if (argc > 2)
        g_only = argv[2];
    std::setlocale(LC_NUMERIC, "C");
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSize(9);
    QApplication::setFont(font);
    CPanelCacheStyle::Install(); // as the program does
    std::printf("platform %s%s\n\n", qPrintable(QGuiApplication::platformName()),
                QGuiApplication::platformName() == QLatin1String("offscreen") ? " (paints into memory only)"
                                                                              : " (real paint)");
    // The document's modules try to connect to a loopback port that
    // refuses, as modules whose peer is away.
    int refusingFd = -1;
    const unsigned port = wbtest::RefusingPort(refusingFd);

    const std::vector<int> sending = {kTypeTechno,       kTypeVipInt,       kTypeVipReal,      kTypeModBusInt,
                                      kTypeModBusReal,   kTypeModBusDig512, kTypeKorvaselReal, kTypeSisteamInt,
                                      kTypeSisteamReal,  kTypeUdpSend,      kTypeEgd,          kTypeGCom,
                                      kTypeVipGeneric,   kTypeModbusGeneric, kTypeVipUdpGeneric, kTypeVipUdpInt,
                                      kTypeVipUdpReal};
    const bool switches = !*g_only || std::strcmp(g_only, "switch") == 0;
    if (switches) {
        DownKeySwitches("all sending kinds but raw Ethernet", sending, 1000, port);
        std::printf("\n");
        DownKeySwitches("raw Ethernet", {kTypeEthernet}, 200, port);
        // What a raw Ethernet form's adapter list costs it: read from the
        // system, against the list kept until the links change.
        std::vector<double> read, kept;
        for (int i = 0; i < 200; ++i) {
            double c = ThreadCpuMs();
            const size_t n = wb::ListEthernetInterfaces().size();
            read.push_back(ThreadCpuMs() - c);
            c = ThreadCpuMs();
            if (wb::KnownEthernetInterfaces().size() != n)
                std::printf("(the links changed while measured)\n");
            kept.push_back(ThreadCpuMs() - c);
        }
        std::printf("  the adapter list (%zu adapters): kept median %.3f ms, read from the system median %.3f ms, "
                    "p99 %.3f ms\n",
                    wb::KnownEthernetInterfaces().size(), Median(kept), Median(read), Percentile(read, 99));
        std::printf("\n");
    }

    const struct {
        const char* name;
        int type;
    } forms[] = {
        {"VIP integer (40 edits)", kTypeVipInt},         {"ModBus real (32 + 8 edits)", kTypeModBusReal},
        {"Dig512 (32 digit edits)", kTypeModBusDig512}, {"VIP generic (32 typed fields)", kTypeVipGeneric},
        {"raw Ethernet (32 typed fields)", kTypeEthernet}, {"Technostring (text unchanged)", kTypeTechno},
    };
    for (const auto& f : forms)
        for (bool bStatic : {false, true}) {
            if ((switches && *g_only) || (*g_only && std::strcmp(g_only, "refresh") != 0 && !std::strstr(f.name, g_only)))
                break;
            Refreshes(f.name, f.type, bStatic, port);
            std::printf("\n");
        }
    std::printf("peak RSS %ld kB\n", StatusKb("VmHWM:"));
    wb::TimerService::ShutdownInstance();
    ::close(refusingFd);
    return 0;
}
