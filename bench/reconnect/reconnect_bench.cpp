// The reconnection loop and the event loop with many sockets, as the user
// waits for them: the shell with its tree shown and its own timers running.
//
// 1. 10,000 modules whose peer refuses (127.0.0.1 on a closed port): the
//    lateness of events posted to the GUI thread every 2 ms (p50, p99, max)
//    and the GUI thread's CPU per second, beside a plain loop in the same
//    process that makes the same number of non-blocking connect attempts
//    (socket, connect, one poll for the outcomes, close) in 10 ms slices.
//    The two alternate over rounds; the figures are medians over the rounds.
// 2. 1,000 modules connected to a loopback peer and idle: what one turn of
//    the event loop costs (a chain of posted events, one per turn), beside
//    the same turns with those sockets' notifications switched off.
//
// Each part runs under both event dispatchers of Qt (glib's, and its own
// UNIX one as with QT_NO_GLIB=1), each in a child process of its own.
//
// Run: ./build/bench/reconnect/bench_reconnect [rounds]
#include "app/MainFrame.h"
#include "app/RecentFiles.h"
#include "app/SdiController.h"
#include "bench/BenchSupport.h"
#include "document/DocumentController.h"
#include "document/WirebenchDoc.h"
#include "engine/Module.h"
#include "LoopbackPeer.h"
#include "platform/Descriptors.h"
#include "platform/SocketAddress.h"
#include "platform/TimerService.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Every connect of the process is counted, the modules' and the reference's
// alike, so both sides are seen to make the same attempts.
static std::atomic<long> g_connects{0};
extern "C" int connect(int fd, const sockaddr* addr, socklen_t len)
{
    using Fn = int (*)(int, const sockaddr*, socklen_t);
    static Fn real = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, "connect"));
    g_connects.fetch_add(1, std::memory_order_relaxed);
    return real(fd, addr, len);
}

namespace {

constexpr int kRefusingModules = 10000;
constexpr int kIdleModules = 1000;
constexpr int kWindowMs = 3000;
constexpr int kProbeMs = 2;

// A loopback port that refuses connections (bound, never listening).
struct RefusingPort {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    uint16_t port = 0;
    RefusingPort() { wbtest::BindLoopback(fd, 0, port); }
    ~RefusingPort() { ::close(fd); }
};

double Percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

// Runs the GUI thread's event loop for `ms`.
void RunLoop(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// Events posted to the GUI thread every kProbeMs from a thread of its own,
// each stamped with its posting time: how late the loop takes them up is
// how late it would take up the user's input.
class LatencyProbe : public QObject {
public:
    static constexpr QEvent::Type kType = QEvent::Type(QEvent::User + 7);
    struct Stamped : QEvent {
        explicit Stamped(double t) : QEvent(kType), posted(t) {}
        double posted;
    };

    LatencyProbe()
    {
        m_thread = std::thread([this] {
            while (!m_quit) {
                QCoreApplication::postEvent(this, new Stamped(NowMs()));
                std::this_thread::sleep_for(std::chrono::milliseconds(kProbeMs));
            }
        });
    }
    ~LatencyProbe() override
    {
        m_quit = true;
        m_thread.join();
        QCoreApplication::removePostedEvents(this);
    }
    std::vector<double> Take()
    {
        std::vector<double> out;
        out.swap(m_late);
        return out;
    }

protected:
    bool event(QEvent* e) override
    {
        if (e->type() != kType)
            return QObject::event(e);
        m_late.push_back(NowMs() - static_cast<Stamped*>(e)->posted);
        return true;
    }

private:
    std::atomic<bool> m_quit{false};
    std::thread m_thread;
    std::vector<double> m_late;
};

// What one measured window saw.
struct Window {
    double p50 = 0, p99 = 0, worst = 0; // event lateness, ms
    double cpuPerS = 0;                 // GUI thread, ms per second
    double attemptsPerS = 0;
};

Window Measure(LatencyProbe& probe)
{
    probe.Take();
    const long c0 = g_connects.load();
    const double cpu0 = ThreadCpuMs(), t0 = NowMs();
    RunLoop(kWindowMs);
    const double seconds = (NowMs() - t0) / 1000.0;
    Window w;
    w.cpuPerS = (ThreadCpuMs() - cpu0) / seconds;
    w.attemptsPerS = double(g_connects.load() - c0) / seconds;
    const std::vector<double> late = probe.Take();
    w.p50 = Percentile(late, 0.50);
    w.p99 = Percentile(late, 0.99);
    w.worst = late.empty() ? 0 : *std::max_element(late.begin(), late.end());
    return w;
}

// The reference: a plain loop making `perSecond` non-blocking connect
// attempts a second to the refusing port, in slices of 10 ms; each slice
// connects its share, takes the outcomes of what is decided with one poll,
// and closes those sockets.
class PlainConnects {
public:
    PlainConnects(uint16_t port, int perSecond) : m_to(wb::MakeSocketAddress(in_addr{htonl(INADDR_LOOPBACK)}, port)), m_perSlice(std::max(1, perSecond / 100))
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Slice(); });
    }
    ~PlainConnects()
    {
        for (const pollfd& p : m_pending)
            ::close(p.fd);
    }
    void Start() { m_timer.start(); }
    void Stop() { m_timer.stop(); }

private:
    void Slice()
    {
        for (int i = 0; i < m_perSlice; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (fd < 0)
                break;
            ::connect(fd, reinterpret_cast<const sockaddr*>(&m_to), sizeof m_to);
            m_pending.push_back({fd, POLLOUT, 0});
        }
        ::poll(m_pending.data(), m_pending.size(), 0);
        std::vector<pollfd> open;
        for (const pollfd& p : m_pending) {
            if (p.revents == 0) {
                open.push_back(p);
                continue;
            }
            int err = 0;
            socklen_t len = sizeof err;
            ::getsockopt(p.fd, SOL_SOCKET, SO_ERROR, &err, &len);
            ::close(p.fd);
        }
        m_pending.swap(open);
    }

    sockaddr_in m_to;
    int m_perSlice;
    QTimer m_timer;
    std::vector<pollfd> m_pending;
};

struct Shell {
    QTemporaryDir dir;
    RecentFiles recent{std::make_unique<QSettings>(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat)};
    SdiController sdi{std::make_unique<CWirebenchDoc>(), QStringLiteral("Wirebench bench"), true, &recent};
    std::vector<CModule*> modules;

    Shell(int n, uint16_t port)
    {
        sdi.NewDocument();
        CInterface* vip = sdi.Document()->GetInterface(1);
        for (int i = 0; i < n; ++i) {
            CModule* m = vip->AddModule(kTypeVipInt);
            m->m_strHost = "127.0.0.1";
            m->m_nPort = port;
            modules.push_back(m);
        }
        sdi.Frame()->resize(1000, 700);
        sdi.Frame()->show();
    }
    ~Shell() { sdi.Shutdown(); }
    CDocumentController* controller() { return sdi.DocumentController(); }
};

void RefusingPart(int rounds)
{
    RefusingPort refusing;
    Shell shell(kRefusingModules, refusing.port);
    PlainConnects plain(refusing.port, kRefusingModules);
    LatencyProbe probe;
    std::vector<Window> mod, ref;
    for (int r = 0; r < rounds; ++r) {
        shell.controller()->Reset(); // fills the tree and starts the reconnection loop
        RunLoop(1500);            // past the first round of lookups and sockets
        mod.push_back(Measure(probe));
        shell.controller()->Clear();
        RunLoop(300);

        plain.Start();
        RunLoop(300);
        ref.push_back(Measure(probe));
        plain.Stop();
        RunLoop(300);
    }
    auto med = [](const std::vector<Window>& v, double Window::*f) {
        std::vector<double> x;
        for (const Window& w : v)
            x.push_back(w.*f);
        return Median(x);
    };
    std::printf("  %d refusing modules, medians of %d rounds of %d ms:\n", kRefusingModules, rounds, kWindowMs);
    std::printf("    %-22s %9s %9s %9s %14s %12s\n", "", "p50 ms", "p99 ms", "max ms", "GUI CPU ms/s", "attempts/s");
    for (auto [name, v] : {std::pair{"reconnection loop", &mod}, std::pair{"plain connect loop", &ref}})
        std::printf("    %-22s %9.2f %9.2f %9.2f %14.1f %12.0f\n", name, med(*v, &Window::p50), med(*v, &Window::p99),
                    med(*v, &Window::worst), med(*v, &Window::cpuPerS), med(*v, &Window::attemptsPerS));
    std::vector<double> ratios;
    for (size_t i = 0; i < mod.size(); ++i)
        ratios.push_back((mod[i].cpuPerS / std::max(1.0, mod[i].attemptsPerS)) /
                         (ref[i].cpuPerS / std::max(1.0, ref[i].attemptsPerS)));
    std::printf("    GUI CPU per attempt, reconnection loop / plain loop: %.2f (median of the rounds' ratios)\n",
                Median(ratios));
}

// Accepts every connection to a loopback port on a thread of its own and
// keeps it open, silent.
class SilentPeer {
public:
    SilentPeer()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        wbtest::BindLoopback(m_fd, 0, m_port);
        ::listen(m_fd, 4096);
        m_thread = std::thread([this] {
            while (!m_quit) {
                pollfd p{m_fd, POLLIN, 0};
                if (::poll(&p, 1, 50) <= 0)
                    continue;
                const int c = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (c >= 0)
                    m_clients.push_back(c);
            }
        });
    }
    ~SilentPeer()
    {
        m_quit = true;
        m_thread.join();
        for (int c : m_clients)
            ::close(c);
        ::close(m_fd);
    }
    uint16_t port() const { return m_port; }

private:
    int m_fd = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_quit{false};
    std::thread m_thread;
    std::vector<int> m_clients;
};

// A chain of posted events, each posting the next: one turn of the event
// loop per event. Returns the time of one turn in microseconds.
double TurnUs(int turns)
{
    struct Chain : QObject {
        int left = 0;
        QEventLoop loop;
        bool event(QEvent* e) override
        {
            if (e->type() != QEvent::User)
                return QObject::event(e);
            if (--left > 0)
                QCoreApplication::postEvent(this, new QEvent(QEvent::User));
            else
                loop.quit();
            return true;
        }
    } chain;
    chain.left = turns;
    QCoreApplication::postEvent(&chain, new QEvent(QEvent::User));
    const double t0 = NowMs();
    chain.loop.exec();
    return (NowMs() - t0) * 1000.0 / turns;
}

void IdlePart(int rounds)
{
    SilentPeer peer;
    Shell shell(kIdleModules, peer.port());
    shell.controller()->Reset();
    QElapsedTimer limit;
    limit.start();
    auto connected = [&] {
        int n = 0;
        for (CModule* m : shell.modules)
            n += m->m_bConnected != 0;
        return n;
    };
    while (connected() < kIdleModules && limit.elapsed() < 20000)
        RunLoop(50);
    if (connected() < kIdleModules) {
        std::printf("  only %d of %d modules connected; no idle figures\n", connected(), kIdleModules);
        return;
    }
    RunLoop(200);
    constexpr int kTurns = 20000;
    std::vector<double> watched, unwatched, ratios;
    for (int r = 0; r < rounds; ++r) {
        watched.push_back(TurnUs(kTurns));
        for (CModule* m : shell.modules)
            m->StopNotifications();
        RunLoop(20);
        unwatched.push_back(TurnUs(kTurns));
        for (CModule* m : shell.modules)
            m->AsyncSelect(wb::AsyncSocket::kAllEvents);
        RunLoop(20);
        ratios.push_back(watched.back() / unwatched.back());
    }
    std::printf("  %d connected idle modules, one turn of the event loop (medians of %d rounds of %d turns):\n",
                kIdleModules, rounds, kTurns);
    std::printf("    sockets watched %.2f us | same sockets not watched %.2f us | ratio %.2f | "
                "extra per 1,000 turns %.1f ms\n",
                Median(watched), Median(unwatched), Median(ratios), Median(watched) - Median(unwatched));
}

int RunChild(int argc, char** argv, int rounds)
{
    wb::RaiseDescriptorLimit(); // 10,000 sockets at once, before the mend
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    std::printf("event dispatcher: %s\n", QAbstractEventDispatcher::instance()->metaObject()->className());
    std::fflush(stdout);
    RefusingPart(rounds);
    std::fflush(stdout);
    IdlePart(rounds);
    wb::TimerService::ShutdownInstance();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    if (qgetenv("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int rounds = 5;
    if (argc > 1 && std::strcmp(argv[1], "--child") != 0)
        rounds = std::max(1, std::atoi(argv[1]));
    if (argc > 2 && std::strcmp(argv[1], "--child") == 0)
        return RunChild(argc, argv, std::max(1, std::atoi(argv[2])));

    // One child per dispatcher: Qt takes its choice from QT_NO_GLIB when the
    // application object is made.
    int rc = 0;
    for (bool unix : {false, true}) {
        std::fflush(stdout);
        if (unix)
            ::setenv("QT_NO_GLIB", "1", 1);
        else
            ::unsetenv("QT_NO_GLIB");
        const pid_t pid = ::fork();
        if (pid == 0) {
            const std::string r = std::to_string(rounds);
            char* args[] = {argv[0], const_cast<char*>("--child"), const_cast<char*>(r.c_str()), nullptr};
            ::execv("/proc/self/exe", args);
            std::_Exit(127);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            rc = 1;
    }
    return rc;
}
