// The shell with large documents: building the tree, one 1-second refresh
// tick (captions, plugs, reconnection), one 100 ms form refresh, a view
// switch, copy x64, and the longest stall of the GUI thread while some hosts
// take seconds to resolve (an injected lookup; nothing leaves this machine);
// and a shown listener that 1,000 loopback peers connect to and leave.
//
// Run: QT_QPA_PLATFORM=offscreen ./build/bench/shell/bench_shell
#include "app/LeftView.h"
#include "app/MainFrame.h"
#include "app/RecentFiles.h"
#include "app/SdiController.h"
#include "document/WirebenchDoc.h"
#include "engine/Listen.h"
#include "engine/Module.h"
#include "platform/Descriptors.h"
#include "platform/Resolver.h"
#include "platform/TimerService.h"
#include "views/FormRegistry.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <arpa/inet.h>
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
    tree->FillTree();
    const qint64 fill = t.nsecsElapsed();
    Pump(20);

    // First refresh tick: every module connects (or starts its lookup).
    t.restart();
    tree->OnTimer(1);
    const qint64 firstTick = t.nsecsElapsed();
    Pump(300);
    t.restart();
    tree->OnTimer(1);
    const qint64 secondTick = t.nsecsElapsed();

    t.restart();
    for (int i = 0; i < 100; ++i)
        tree->OnTimer(0);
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
    tree->FillTree();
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

} // namespace

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    if (qgetenv("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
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
    for (int n : {100, 500, 1000})
        Run(n, refusing.port);
    wb::RaiseDescriptorLimit(); // the peers and the connections, in one process
    for (int n : {100, 1000})
        RunListener(n);
    wb::SetLookupFunction({});
    wb::TimerService::ShutdownInstance();
    return 0;
}
