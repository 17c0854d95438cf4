// S21 form figures: one refresh of the tree's 100 ms timer with the largest
// table (the 327-row data request) shown in the incoming grid and the
// 70-row data acknowledge in the outgoing one. The GUI thread's time per
// refresh (its CPU time) is the refresh itself (formatting under the module's lock) plus
// the paint it asks for; the budget is 5 ms.
//   1. every byte of the data request changed since the last refresh
//   2. nothing changed
//   reference: a refresh that lays both grids out anew, formats every value
//      and repaints both grids whole (what re-binding the grids at every
//      refresh would cost), with every value changed
//   3. live: a loopback acquisition peer floods data requests (each one
//      different, as fast as it can send them) while the link sends its
//      watchdog every 100 ms; the form is refreshed every 100 ms as the tree
//      does, and the GUI thread's CPU time over the whole run (receives
//      included) is given per period. (bench_s21flood measures the flood's
//      cost to the event loop against a plain reader.)
// Run with QT_QPA_PLATFORM=offscreen (set by default); an argument names a
// PNG to save a picture of the form to.
#include "bench/BenchSupport.h"
#include "bench/S21FloodPeer.h"
#include "controls/messagegrid/MessageGridCtrl.h"
#include "engine/S21.h"
#include "views/S21MasterView.h"
#include "views/S21Messages.h"

#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

struct Figures {
    std::vector<double> t;
    void print(const char* what)
    {
        if (getenv("S21_BENCH_DEBUG"))
            for (size_t i = 0; i < t.size(); ++i)
                if (t[i] > 3)
                    std::printf("  slow #%zu: %.3f ms\n", i, t[i]);
        std::sort(t.begin(), t.end());
        std::printf("%-58s median %6.3f ms  p95 %6.3f ms  max %6.3f ms  (%zu refreshes)\n", what, t[t.size() / 2],
                    t[t.size() * 95 / 100], t.back(), t.size());
    }
};

// One refresh as the tree's timer runs it, then the paint it asked for
// (only the paint: socket events wait), timed on the GUI thread.
// Returns the GUI thread's CPU time of both; `refreshMs` gets the refresh
// alone (what runs under the module's lock), `wallMs` the elapsed time
// (which a loaded machine stretches by preemption).
double RefreshAndPaint(CS21MasterView& form, double* refreshMs = nullptr, double* wallMs = nullptr)
{
    const double wall = NowMs();
    const double a = ThreadCpuMs();
    form.UpdateControls();
    const double b = ThreadCpuMs();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    const double c = ThreadCpuMs();
    if (refreshMs)
        *refreshMs = b - a;
    if (wallMs)
        *wallMs = NowMs() - wall;
    return c - a;
}

// Counts the paints of a widget.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

} // namespace

int main(int argc, char** argv)
{
    if (qgetenv("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    CS21MasterModule link(nullptr);
    CS21MasterView form;
    form.SetModule(&link);
    form.resize(1100, 900);
    form.show();
    for (auto [id, index] : {std::pair{int(CS21MasterView::IDC_INCOMING_LIST), 1},
                             std::pair{int(CS21MasterView::IDC_OUTGOING_LIST), 1}}) {
        auto* list = qobject_cast<QComboBox*>(form.Item(id));
        list->setCurrentIndex(index);
        emit list->activated(index);
    }
    QCoreApplication::processEvents();
    std::printf("incoming grid %d rows (%dx%d px), outgoing grid %d rows\n", form.IncomingGrid()->GetRowCount(),
                form.IncomingGrid()->width(), form.IncomingGrid()->height(), form.OutgoingGrid()->GetRowCount());

    PaintCounter counter;
    form.IncomingGrid()->viewport()->installEventFilter(&counter);
    const int runs = 300;
    uint8_t tick = 0;
    Figures changed, unchanged;
    for (int i = 0; i < runs + 10; ++i) {
        ++tick;
        for (size_t b = 0; b < sizeof link.m_abConfig; ++b)
            link.m_abConfig[b] = uint8_t(tick + b);
        const double t = RefreshAndPaint(form);
        if (i >= 10)
            changed.t.push_back(t);
    }
    changed.print("refresh + paint, every value of the request changed");
    std::printf("  (%d paints of the incoming grid in %d refreshes)\n", counter.paints, runs + 10);
    counter.paints = 0;
    for (int i = 0; i < runs + 10; ++i) {
        const double t = RefreshAndPaint(form);
        if (i >= 10)
            unchanged.t.push_back(t);
    }
    unchanged.print("refresh + paint, nothing changed");
    std::printf("  (%d paints of the incoming grid)\n", counter.paints);
    Figures rebound;
    for (int i = 0; i < runs + 10; ++i) {
        ++tick;
        for (size_t b = 0; b < sizeof link.m_abConfig; ++b)
            link.m_abConfig[b] = uint8_t(tick + b);
        const double a = ThreadCpuMs();
        form.IncomingGrid()->SetMessage(S21DataRequestFields(), link.m_abConfig);
        form.OutgoingGrid()->SetMessage(S21DataAckFields(), link.m_abDataAck);
        form.IncomingGrid()->UpdateValues();
        form.OutgoingGrid()->UpdateValues();
        form.IncomingGrid()->Refresh();
        form.OutgoingGrid()->Refresh();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        if (i >= 10)
            rebound.t.push_back(ThreadCpuMs() - a);
    }
    rebound.print("reference: both grids laid out, formatted, painted whole");
    // The form's own binding again, for the live run.
    for (auto [id, index] : {std::pair{int(CS21MasterView::IDC_INCOMING_LIST), 1},
                             std::pair{int(CS21MasterView::IDC_OUTGOING_LIST), 1}})
        emit qobject_cast<QComboBox*>(form.Item(id))->activated(index);

    // Live traffic.
    S21FloodPeer peer;
    peer.Run({.random = false, .rate = 0}, 30); // as fast as the link takes them
    link.m_strHost = "127.0.0.1";
    link.m_nPort = peer.port();
    link.m_nPeriod = 100;
    link.Start();
    const double until = NowMs() + 5000;
    while (!link.m_bConnected && NowMs() < until)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (!link.m_bConnected) {
        std::printf("live: the link did not connect\n");
        return 1;
    }
    Figures live, liveLocked, liveWall;
    const int periods = 100;
    const uint32_t receivedBefore = link.m_nMessReceived;
    const double cpu0 = ThreadCpuMs(), wall0 = NowMs();
    // The tree's refresh timer; the event loop sleeps between events.
    QEventLoop loop;
    QTimer refresh;
    refresh.setTimerType(Qt::PreciseTimer);
    QObject::connect(&refresh, &QTimer::timeout, [&] {
        double locked = 0, wall = 0;
        live.t.push_back(RefreshAndPaint(form, &locked, &wall));
        liveLocked.t.push_back(locked);
        liveWall.t.push_back(wall);
        if (int(live.t.size()) == periods)
            loop.quit();
    });
    refresh.start(100);
    loop.exec();
    const double cpu = ThreadCpuMs() - cpu0, wall = NowMs() - wall0;
    live.print("live: refresh + paint under a flood of data requests");
    liveLocked.print("live: of which the refresh under the module's lock");
    liveWall.print("live: refresh + paint, elapsed (wall clock)");
    std::printf("live: %.0f data requests a second received in %.0f ms (peer sent %llu), GUI-thread CPU %.2f ms per "
                "100 ms period (%.1f %%), %u watchdogs sent\n",
                (link.m_nMessReceived - receivedBefore) / 2 / wall * 1000, wall, (unsigned long long)peer.pieces(),
                cpu / periods, 100.0 * cpu / wall, link.m_nMessSent);
    if (argc > 1)
        form.grab().save(QString::fromLocal8Bit(argv[1]));
    link.Stop();
    link.Shutdown();
    std::printf("VmHWM %ld kB\n", StatusKb("VmHWM:"));
    return 0;
}
