// The shell with large documents: building the tree, one 1-second refresh
// tick (captions, plugs, reconnection), one 100 ms form refresh, a view
// switch, copy x64, and the longest stall of the GUI thread while some hosts
// take seconds to resolve (an injected lookup; nothing leaves this machine);
// and a shown listener that 1,000 loopback peers connect to and leave.
// Then a walk: Down held at key-repeat speed through a document of 10,000
// modules with the program's forms (the tree shows every form in turn), for
// the event loop's delays and the memory the walk leaves behind, against the
// memory at the start of the walk as the reference.
//
// Run: QT_QPA_PLATFORM=offscreen ./build/bench/shell/bench_shell
//      ./build/bench/shell/bench_shell walk [modules=10000 [keys-per-second=30]]
// (offscreen unless QT_QPA_PLATFORM says otherwise; with xcb under an X
// server such as Xvfb the forms are really painted).
#include "bench/BenchSupport.h"
#include "app/LeftView.h"
#include "app/MainFrame.h"
#include "app/RecentFiles.h"
#include "app/SdiController.h"
#include "document/DocumentController.h"
#include "document/ModuleKinds.h"
#include "controls/PanelCacheStyle.h"
#include "document/WirebenchDoc.h"
#include "engine/Listen.h"
#include "engine/Module.h"
#include "platform/Descriptors.h"
#include "platform/Resolver.h"
#include "platform/TimerService.h"
#include "views/BaseView.h"
#include "views/ModuleView.h"
#include "views/FormRegistry.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <arpa/inet.h>
#include <atomic>
#include <cstring>
#include <malloc.h>
#include <thread>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

double Ms(qint64 ns) { return double(ns) / 1e6; }

// A loopback port that refuses connections (bound, never listening).
struct RefusingPort {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    unsigned port = 0;
    RefusingPort()
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~RefusingPort() { ::close(fd); }
};

void Pump(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

void Run(int nModules, unsigned port)
{
    QTemporaryDir dir;
    RecentFiles recent(std::make_unique<QSettings>(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat));
    SdiController sdi(std::make_unique<CWirebenchDoc>(), QStringLiteral("Wirebench bench"), true, &recent);
    sdi.NewDocument();
    CLeftView* tree = sdi.Frame()->GetLeftView();
    CDocumentController* controller = sdi.DocumentController();
    CInterface* vip = sdi.Document()->GetInterface(1);
    // Mostly VIP TCP integer modules to a refusing loopback port; every
    // tenth names a host whose lookup takes two seconds and fails.
    for (int i = 0; i < nModules; ++i) {
        CModule* m = vip->AddModule(kTypeVipInt);
        m->m_strHost = (i % 10 == 9) ? "slow-host-" + std::to_string(i) : "127.0.0.1";
        m->m_nPort = port;
    }

    QElapsedTimer t;
    t.start();
    controller->Reset();
    const qint64 fill = t.nsecsElapsed();
    Pump(20);

    // First refresh tick: every module connects (or starts its lookup).
    t.restart();
    controller->RunReconnectRound();
    const qint64 firstTick = t.nsecsElapsed();
    Pump(300);
    t.restart();
    controller->RunReconnectRound();
    const qint64 secondTick = t.nsecsElapsed();

    t.restart();
    for (int i = 0; i < 100; ++i)
        tree->RefreshForm();
    const qint64 formTick = t.nsecsElapsed() / 100;

    std::vector<qint64> switches;
    QTreeWidgetItem* cat = tree->CategoryItem(1);
    for (int i = 0; i < 100; ++i) {
        t.restart();
        tree->setCurrentItem(cat->child(i % cat->childCount()));
        switches.push_back(t.nsecsElapsed());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    std::sort(switches.begin(), switches.end());

    // Longest gap of a 10 ms timer while the reconnect timer runs.
    qint64 worst = 0;
    QElapsedTimer gap;
    gap.start();
    QTimer probe;
    probe.setInterval(10);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        worst = std::max(worst, gap.nsecsElapsed());
        gap.restart();
    });
    probe.start();
    Pump(3000);
    probe.stop();

    tree->setCurrentItem(cat->child(0));
    tree->askCopyCount = [] { return 64; };
    t.restart();
    tree->OnCopyModule();
    const qint64 copy = t.nsecsElapsed();

    std::printf("%5d modules: fill %7.2f ms | 1 s tick first %7.2f ms, next %7.2f ms | 100 ms tick %6.3f ms | "
                "switch p50 %6.2f p95 %6.2f ms | copy x64 %6.2f ms | worst stall %6.1f ms\n",
                nModules, Ms(fill), Ms(firstTick), Ms(secondTick), Ms(formTick), Ms(switches[50]),
                Ms(switches[95]), Ms(copy), Ms(worst - 10'000'000));
    sdi.Shutdown();
}

// A listener in the shell, shown in the right pane, that `nPeers` loopback
// peers connect to at once: the time until every connection has its tree
// node, and until every node is gone again once the peers leave.
void RunListener(int nPeers)
{
    QTemporaryDir dir;
    RecentFiles recent(std::make_unique<QSettings>(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat));
    SdiController sdi(std::make_unique<CWirebenchDoc>(), QStringLiteral("Wirebench bench"), true, &recent);
    sdi.Frame()->SetViewFactory(&CreateProgramForm); // the program's own forms
    sdi.NewDocument();
    sdi.Frame()->show();
    CLeftView* tree = sdi.Frame()->GetLeftView();
    auto* listener = static_cast<CListenMasterModule*>(sdi.Document()->GetInterface(0)->AddModule(kTypeListenMaster));
    listener->m_nPort = 0;
    sdi.DocumentController()->Reset();
    tree->setCurrentItem(tree->CategoryItem(0)->child(0));
    listener->Start();
    Pump(20);

    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(listener->ListenPort()));
    QTreeWidgetItem* node = tree->CategoryItem(0)->child(0);
    const auto waitFor = [&](const std::function<bool()>& done) {
        QElapsedTimer limit;
        limit.start();
        while (!done() && limit.elapsed() < 30000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        return done();
    };

    QElapsedTimer t;
    t.start();
    std::vector<int> peers;
    for (int i = 0; i < nPeers; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        peers.push_back(fd);
        if (i % 64 == 63)
            QCoreApplication::processEvents(); // as peers trickle in from a network
    }
    const bool all = waitFor([&] { return node->childCount() == nPeers; });
    const qint64 accepted = t.nsecsElapsed();

    t.restart();
    for (int fd : peers)
        ::close(fd);
    const bool gone = waitFor([&] { return node->childCount() == 0 && listener->ClientCount() == 0; });
    const qint64 left = t.nsecsElapsed();

    std::printf("%5d listener connections: all in the tree after %7.1f ms%s | all gone after %7.1f ms%s\n", nPeers,
                Ms(accepted), all ? "" : " (not all!)", Ms(left), gone ? "" : " (not all!)");
    sdi.Shutdown();
}

// The process's memory: resident set and the C library's heap.
struct Memory {
    long rssKb = StatusKb("VmRSS:");
    struct mallinfo2 heap = mallinfo2();
    void Print(const char* what) const
    {
        std::printf("  %-34s RSS %7.1f MB | heap: arenas %7.1f MB, in use %7.1f MB, free in arenas %7.1f MB, "
                    "mmapped %6.1f MB\n",
                    what, double(rssKb) / 1024, double(heap.arena) / 1048576, double(heap.uordblks) / 1048576,
                    double(heap.fordblks) / 1048576, double(heap.hblkhd) / 1048576);
    }
};

// Holds Down in the tree of a document of `nModules` modules of every
// sending kind, shown with the program's forms, at `keysPerSecond`: a
// thread queues the key presses at that pace whatever the window does, as a
// key repeat does, until the last module is selected.
void Walk(int nModules, double keysPerSecond, unsigned port)
{
    QTemporaryDir dir;
    RecentFiles recent(std::make_unique<QSettings>(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat));
    SdiController sdi(std::make_unique<CWirebenchDoc>(), QStringLiteral("Wirebench bench"), true, &recent);
    sdi.Frame()->SetViewFactory(&CreateProgramForm);
    sdi.NewDocument();
    const unsigned kinds[] = {kTypeTechno,       kTypeVipInt,        kTypeVipReal,       kTypeModBusInt,
                              kTypeModBusReal,   kTypeModBusDig512,  kTypeKorvaselReal,  kTypeSisteamInt,
                              kTypeSisteamReal,  kTypeUdpSend,       kTypeEgd,           kTypeGCom,
                              kTypeVipGeneric,   kTypeModbusGeneric, kTypeVipUdpGeneric, kTypeVipUdpInt,
                              kTypeVipUdpReal};
    // All in one category, so the walk meets no category node.
    CInterface* vip = sdi.Document()->GetInterface(1);
    for (int i = 0; i < nModules; ++i) {
        unsigned type = kinds[size_t(i) % std::size(kinds)];
        if (CategoryForType(type) != 1)
            type = (i % 3 == 0) ? kTypeVipInt : (i % 3 == 1) ? kTypeVipReal : kTypeVipGeneric;
        CModule* m = vip->AddModule(type);
        m->m_strHost = "127.0.0.1";
        m->m_nPort = port;
    }
    CMainFrame* frame = sdi.Frame();
    frame->resize(1200, 900);
    frame->show();
    CLeftView* tree = frame->GetLeftView();
    sdi.DocumentController()->Reset();
    tree->setCurrentItem(tree->CategoryItem(1)->child(0));
    tree->setFocus();
    Pump(1500); // the first refresh ticks, the first paint
    QElapsedTimer tick;
    tick.start();
    sdi.DocumentController()->RunReconnectRound();
    const qint64 tickNs = tick.nsecsElapsed();
    Pump(500);
    const Memory start;

    // Key delays: queued to handled.
    QElapsedTimer clock;
    clock.start();
    std::vector<double> delays;
    struct KeyWatch : QObject {
        std::function<void(QKeyEvent*)> seen;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::KeyPress)
                seen(static_cast<QKeyEvent*>(e));
            return false;
        }
    } watch;
    // Forms made during the walk (each is shown once).
    struct FormCount : QObject {
        int made = 0;
        bool eventFilter(QObject* o, QEvent* e) override
        {
            if (e->type() == QEvent::Show && qobject_cast<CModuleView*>(o))
                ++made;
            return false;
        }
    } forms;
    qApp->installEventFilter(&forms);
    watch.seen = [&](QKeyEvent* k) { delays.push_back(double(clock.nsecsElapsed() / 1000) / 1000.0 - double(k->timestamp()) / 1000.0); };
    tree->installEventFilter(&watch);
    // The longest gap of a 10 ms timer, and the gaps over 100 ms (stalls):
    // their time, and how much of it the GUI thread spent on a core (the
    // rest it waited, for a core or for a lock).
    qint64 worstGap = 0;
    QElapsedTimer gap;
    gap.start();
    double gapCpu = ThreadCpuMs();
    int stalls = 0;
    double stallMs = 0, stallCpuMs = 0;
    QTimer probe;
    probe.setInterval(10);
    // Forms alive at once, the shown one and those waiting for deletion
    // (sampled with the timer).
    size_t mostForms = 0;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        mostForms = std::max<size_t>(mostForms, frame->findChildren<QWidget*>(QRegularExpression(QStringLiteral("^form"))).size());
        worstGap = std::max(worstGap, gap.nsecsElapsed());
        const double cpuNow = ThreadCpuMs();
        if (gap.nsecsElapsed() > 100000000) {
            ++stalls;
            stallMs += Ms(gap.nsecsElapsed());
            stallCpuMs += cpuNow - gapCpu;
        }
        gapCpu = cpuNow;
        gap.restart();
    });
    probe.start();

    // Done once the last module has been selected (Down goes on to the
    // categories below it).
    QTreeWidgetItem* last = tree->CategoryItem(1)->child(nModules - 1);
    bool reached = false;
    QObject::connect(tree, &QTreeWidget::currentItemChanged, &probe,
                     [&](QTreeWidgetItem* current) { reached = reached || current == last; });
    std::atomic<bool> stop{false};
    // The keyboard device that key events name is made here, on the GUI thread.
    QKeyEvent(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    const double cpu0 = ThreadCpuMs();
    QElapsedTimer walkTime;
    walkTime.start();
    std::thread repeat([&] {
        const auto period = std::chrono::duration<double>(1.0 / keysPerSecond);
        auto next = std::chrono::steady_clock::now();
        while (!stop) {
            next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
            std::this_thread::sleep_until(next);
            // The time the key was queued, in microseconds of the walk's clock.
            auto* press = new QKeyEvent(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier, QString(), true);
            press->setTimestamp(quint64(clock.nsecsElapsed() / 1000));
            QCoreApplication::postEvent(tree, press);
            QCoreApplication::postEvent(tree, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Down, Qt::NoModifier, QString(), true));
        }
    });
    // The program's own event loop, until the last module is shown (or far
    // too long has passed).
    QEventLoop loop;
    QObject::connect(tree, &QTreeWidget::currentItemChanged, &loop, [&] {
        if (reached)
            QTimer::singleShot(0, &loop, &QEventLoop::quit);
    });
    QTimer::singleShot(int(nModules / keysPerSecond * 1000 * 3 + 60000), &loop, &QEventLoop::quit);
    loop.exec();
    stop = true;
    repeat.join();
    const double walkSecs = walkTime.elapsed() / 1000.0;
    const double walkCpu = ThreadCpuMs() - cpu0;
    probe.stop();
    tree->removeEventFilter(&watch);
    qApp->removeEventFilter(&forms);
    Pump(1500); // the last keys, deletions and refreshes
    const Memory after;

    std::sort(delays.begin(), delays.end());
    double mean = 0;
    for (double d : delays)
        mean += d;
    mean /= double(std::max<size_t>(1, delays.size()));
    std::printf("walk through %d modules, Down at %.0f keys a second (%s): %zu keys in %.1f s, GUI-thread CPU %.0f%% of it\n",
                nModules, keysPerSecond, qPrintable(QGuiApplication::platformName()), delays.size(), walkSecs,
                walkCpu / walkSecs / 10);
    if (!delays.empty())
        std::printf("  key queued to handled: mean %.1f ms, median %.1f ms, p99 %.1f ms, worst %.1f ms\n", mean,
                    delays[delays.size() / 2], delays[std::min(delays.size() - 1, delays.size() * 99 / 100)],
                    delays.back());
    std::printf("  forms made and shown: %d\n", forms.made);
    std::printf("  longest gap of a 10 ms timer: %.1f ms (a whole round of the reconnection loop at once, which "
                "the program spreads over the second: %.1f ms)\n",
                Ms(worstGap), Ms(tickNs));
    std::printf("  gaps over 100 ms: %d, %.1f s in all, the GUI thread on a core for %.0f%% of it\n", stalls,
                stallMs / 1000, stallMs > 0 ? 100 * stallCpuMs / stallMs : 0.0);
    start.Print("memory at the start (reference)");
    after.Print("memory after the walk");
    std::printf("  most forms alive %zu, VmHWM %ld kB\n", mostForms, StatusKb("VmHWM:"));
    std::printf("  RSS after / at start: x%.2f\n", double(after.rssKb) / double(start.rssKb));
    sdi.Shutdown();
}

} // namespace

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    if (qgetenv("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    CPanelCacheStyle::Install(); // as the program does
    wb::SetLookupFunction([](const std::string& host) {
        wb::LookupResult r;
        if (host.rfind("slow-host-", 0) == 0) {
            QThread::msleep(2000);
            r.error = 11001;
            return r;
        }
        inet_pton(AF_INET, host.c_str(), &r.address);
        return r;
    });
    RefusingPort refusing;
    if (argc > 1 && std::strcmp(argv[1], "walk") == 0) {
        Walk(argc > 2 ? std::atoi(argv[2]) : 10000, argc > 3 ? std::atof(argv[3]) : 30.0, refusing.port);
        wb::SetLookupFunction({});
        wb::TimerService::ShutdownInstance();
        return 0;
    }
    for (int n : {100, 500, 1000})
        Run(n, refusing.port);
    wb::RaiseDescriptorLimit(); // the peers and the connections, in one process
    for (int n : {100, 1000})
        RunListener(n);
    wb::SetLookupFunction({});
    wb::TimerService::ShutdownInstance();
    return 0;
}
