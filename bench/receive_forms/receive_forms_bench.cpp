// GUI-thread time of one 100 ms refresh of the receiving forms under load,
// as the tree's timer runs it: the form's UpdateControls and the painting it
// causes (the posted repaints, delivered before the clock stops; socket
// notifications are left out, they are the load).
//   - the receiver form with a 16 MiB buffer while a loopback peer floods it
//     (ring mode, so the shown rows change on every refresh);
//   - the listener form with 100 connections that all receive constantly.
// The references, measured in the same run under the same load: the whole
// form painted anew at each refresh (receiver), and every row rebuilt at each
// refresh as after a change of connections (listener).
// Each prints median, 95th percentile and worst of its refreshes in CPU time
// of the GUI thread (the budget's measure) and in wall time (which on a busy
// machine also holds the time the thread waited for a core), and the load
// carried meanwhile. Run with QT_QPA_PLATFORM=offscreen (set
// by default).
//
//   bench_receive_forms [refreshes=100]
// With WB_BENCH_HOLD_MS set, each form stays on screen that long afterwards,
// refreshed every 100 ms with the traffic still flowing (to look at it, e.g.
// under Xvfb with QT_QPA_PLATFORM=xcb); "holding <form>" is printed first.
#include "bench/BenchSupport.h"
#include "controls/HexEdit.h"
#include "controls/grid/GridCtrl.h"
#include "engine/Listen.h"
#include "engine/Receive.h"
#include "views/FormRegistry.h"
#include "views/ListenMasterView.h"
#include "views/ReceiveView.h"

#include "EventLoop.h"
#include "LoopbackPeer.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

int g_refreshes = 100;

// Keeps `form` on screen and refreshed, traffic flowing, when asked to.
void Hold(const char* what, CBaseView& form)
{
    const int ms = qEnvironmentVariableIntValue("WB_BENCH_HOLD_MS");
    if (ms <= 0)
        return;
    std::printf("holding %s\n", what);
    std::fflush(stdout);
    for (int t = 0; t < ms; t += 100) {
        wbtest::Pump(std::chrono::milliseconds(100));
        form.UpdateControls();
    }
}

struct Times {
    std::vector<double> cpu, wall, update;
};

// One refresh as the tree's timer runs it, with the repaints it posts.
void Refresh(CBaseView& form, Times& t)
{
    const double c = ThreadCpuMs(), a = NowMs();
    form.UpdateControls();
    const double u = ThreadCpuMs();
    QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers | QEventLoop::ExcludeUserInputEvents);
    t.cpu.push_back(ThreadCpuMs() - c);
    t.wall.push_back(NowMs() - a);
    t.update.push_back(u - c);
}

void Report(const char* what, std::vector<double> t)
{
    std::sort(t.begin(), t.end());
    std::printf("  %-50s median %6.3f ms   p95 %6.3f ms   max %6.3f ms\n", what, t[t.size() / 2],
                t[t.size() * 95 / 100], t.back());
}

void Report(const char* what, const Times& t)
{
    std::printf("%s\n", what);
    Report("GUI-thread CPU, refresh with its paint", t.cpu);
    Report("  of which UpdateControls", t.update);
    Report("wall time, refresh with its paint", t.wall);
}

// Writes to every socket of `fds` in turn until told to stop.
class Sender {
public:
    Sender(std::vector<int> fds, size_t chunk) : m_fds(std::move(fds)), m_chunk(chunk)
    {
        for (int fd : m_fds)
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        m_thread = std::thread([this] { Loop(); });
    }
    ~Sender()
    {
        m_stop = true;
        m_thread.join();
        for (int fd : m_fds)
            ::close(fd);
    }
    uint64_t Sent() const { return m_sent; }

private:
    void Loop()
    {
        std::vector<char> data(m_chunk, 'x');
        std::vector<pollfd> p(m_fds.size());
        while (!m_stop) {
            for (size_t i = 0; i < m_fds.size(); ++i)
                p[i] = {m_fds[i], POLLOUT, 0};
            if (::poll(p.data(), p.size(), 20) <= 0)
                continue;
            for (size_t i = 0; i < m_fds.size(); ++i)
                if (p[i].revents & POLLOUT) {
                    const ssize_t n = ::send(m_fds[i], data.data(), data.size(), MSG_NOSIGNAL);
                    if (n > 0)
                        m_sent += uint64_t(n);
                }
        }
    }

    std::vector<int> m_fds;
    size_t m_chunk;
    std::atomic<bool> m_stop{false};
    std::atomic<uint64_t> m_sent{0};
    std::thread m_thread;
};

void ReceiverUnderFlood()
{
    wbtest::LoopbackListener server; // the flood's sending end is accepted here, handed to Sender
    ModulePtr module(new CReceiveModule(nullptr));
    module->m_strHost = "127.0.0.1";
    module->m_nPort = server.port();
    std::unique_ptr<CReceiveView> form(static_cast<CReceiveView*>(CreateProgramForm(module.get(), nullptr)));
    form->resize(form->minimumSize());
    form->show();
    static_cast<QLineEdit*>(form->Item(IDC_BUFFER_SIZE))->setText(QStringLiteral("16777216"));
    static_cast<QCheckBox*>(form->Item(IDC_OVERWRITE))->setChecked(false);
    static_cast<QPushButton*>(form->Item(IDC_APPLY_BUFFER))->click();
    static_cast<QPushButton*>(form->Item(IDC_STARTSTOP))->click();
    pollfd p{server.fd(), POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) {
        std::printf("receiver: no connection\n");
        return;
    }
    const int peer = ::accept4(server.fd(), nullptr, nullptr, SOCK_CLOEXEC);
    wbtest::WaitFor([&] { return module->m_bConnected != 0; }, std::chrono::seconds(10));
    auto* rx = dynamic_cast<CReceiveBuffer*>(module.get());
    wbtest::Pump(std::chrono::milliseconds(200));
    Times times;
    std::vector<double> reference;
    {
        Sender flood({peer}, 64 * 1024);
        wbtest::Pump(std::chrono::milliseconds(300));
        const uint64_t before = rx->m_nReceived;
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < g_refreshes; ++i) {
            wbtest::Pump(std::chrono::milliseconds(100));
            Refresh(*form, times);
        }
        const double secs = t.elapsed() / 1000.0;
        for (int i = 0; i < g_refreshes / 2; ++i) {
            wbtest::Pump(std::chrono::milliseconds(100));
            const double c = ThreadCpuMs();
            form->UpdateControls();
            form->repaint();
            reference.push_back(ThreadCpuMs() - c);
        }
        Hold("receiver form", *form);
        std::printf("receiver form, 16 MiB ring buffer, flood carried meanwhile: %.0f MiB/s (%s shown)\n",
                    double(rx->m_nReceived - before) / secs / 1048576.0,
                    form->ItemText(IDC_BYTES_RECEIVED).toLatin1().constData());
    }
    Report("receiver form refresh (16 MiB buffer, flooded):", times);
    Report("reference: refresh painting the whole form (CPU)", reference);
    form.reset();
    module.reset();
}

void ListenerWithConnections(int count)
{
    ModulePtr module(new CListenMasterModule(nullptr));
    module->m_nPort = 0;
    module->Start();
    auto* listener = static_cast<CListenMasterModule*>(module.get());
    std::unique_ptr<CListenMasterView> form(
        static_cast<CListenMasterView*>(CreateProgramForm(module.get(), nullptr)));
    form->resize(form->minimumSize());
    form->show();
    std::vector<int> peers;
    for (int i = 0; i < count; ++i)
        peers.push_back(wbtest::ConnectLoopback(uint16_t(listener->ListenPort())));
    if (!wbtest::WaitFor([&] { return listener->ClientCount() == size_t(count); }, std::chrono::seconds(10))) {
        std::printf("listener: %zu of %d connections\n", listener->ClientCount(), count);
        return;
    }
    form->UpdateControls(); // the rows are built once
    wbtest::Pump(std::chrono::milliseconds(100));
    Times times;
    std::vector<double> reference;
    {
        Sender senders(peers, 512);
        wbtest::Pump(std::chrono::milliseconds(300));
        for (int i = 0; i < g_refreshes; ++i) {
            wbtest::Pump(std::chrono::milliseconds(100));
            Refresh(*form, times);
        }
        for (int i = 0; i < g_refreshes / 2; ++i) {
            wbtest::Pump(std::chrono::milliseconds(100));
            const double c = ThreadCpuMs();
            listener->m_bClientsChanged = 1;
            form->UpdateControls();
            QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers | QEventLoop::ExcludeUserInputEvents);
            reference.push_back(ThreadCpuMs() - c);
        }
        Hold("listener form", *form);
        if (qEnvironmentVariableIntValue("WB_BENCH_HOLD_MS") > 0) {
            std::unique_ptr<CBaseView> connection(CreateProgramForm(listener->Clients()[0], nullptr));
            connection->Widget()->resize(connection->Widget()->minimumSize());
            connection->Widget()->show();
            Hold("connection form", *connection);
        }
        std::printf("listener form, %d connections receiving: %.1f MiB sent meanwhile, grid has %d rows\n", count,
                    double(senders.Sent()) / 1048576.0, form->Grid()->GetRowCount());
    }
    char what[96];
    std::snprintf(what, sizeof what, "listener form refresh (%d connections receiving):", count);
    Report(what, times);
    Report("reference: every row rebuilt at each refresh (CPU)", reference);
    form.reset();
    module.reset();
}

} // namespace

int main(int argc, char** argv)
{
    if (qgetenv("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc > 1)
        g_refreshes = std::max(20, std::atoi(argv[1]));
    std::printf("budgets: receiver form 3 ms, listener form 2 ms of GUI-thread time per refresh\n");
    ReceiverUnderFlood();
    ListenerWithConnections(100);
    return 0;
}
