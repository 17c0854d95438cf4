// Program mode of the cycle benchmark: the CPU the whole program spends per
// telegram, against plain periodic senders in the same run.
//
// Each round writes a document of N VIP TCP integer modules at 1 ms aimed at
// a loopback sink (a child process), opens it the way the program does at
// start-up (application object, main frame with its tree and timers, the
// first module's form shown and refreshed), starts the modules with the
// "Start all modules" command and lets the event loop run. Once every module
// sends, it takes the whole process's CPU time (getrusage) over the measured
// seconds and divides it by the telegrams the sink received meanwhile; the
// GUI thread's share is shown beside it.
//
// Two plain senders send telegrams of the same size over as many
// connections, each in its own part of the round; their figure is the
// process's CPU time (only their threads run) over the telegrams the sink
// received:
//  - one phase: the plain periodic sender a user would write, one absolute
//    deadline per period on which each of its threads (1 by default) wakes
//    and sends on every connection it owns;
//  - the modules' phases: as many threads as the modules' timers occupied, each
//    connection on the deadline phase its module had in the period, so a
//    thread wakes for every distinct phase of its connections.
// The program goes first in odd rounds and last in even ones, and the two
// plain senders swap places every other round; the medians and the medians
// of the per-round ratios close the report.
//
// The modules are the program's VIP TCP integer modules with one thing
// added: each notes the deadline of its first tick, so the second plain
// sender keeps the very deadline grid that the start path gave them.
//
//   cycle_bench program [seconds-per-side=5] [rounds=5] [modules=100] [one-phase threads=1]
//
// The platform is QT_QPA_PLATFORM's, offscreen when neither it nor a display
// is set; under an X server the program paints as it does for a user.
#include "CycleParts.h"

#include "app/CommandIds.h"
#include "app/LeftView.h"
#include "app/MainFrame.h"
#include "app/RecentFiles.h"
#include "app/SdiController.h"
#include "app/WirebenchApp.h"
#include "bench/BenchSupport.h"
#include "controls/PanelCacheStyle.h"
#include "document/ModuleFactory.h"
#include "document/WirebenchDoc.h"
#include "engine/Vip.h"
#include "engine/Module.h"
#include "platform/TimerService.h"

#include "ShutdownFirst.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <cinttypes>
#include <clocale>
#include <cstdio>
#include <cstdlib>

using namespace std::chrono;
using namespace cyclebench;

namespace {

constexpr int kVipCategory = 1;

class NotedVipIntModule : public CVipIntModule {
public:
    using CVipIntModule::CVipIntModule;
    void OnTimer() override
    {
        if (firstDue.load(std::memory_order_relaxed) == 0)
            firstDue = wb::TimerService::TickDeadline().time_since_epoch().count();
        CVipIntModule::OnTimer();
    }
    std::atomic<int64_t> firstDue{0}; // steady clock ticks
};

CModule* MakeNotedModule(unsigned nType, CInterface* pOwner)
{
    return nType == kTypeVipInt ? new wbtest::ShutdownFirst<NotedVipIntModule>(pOwner) : nullptr;
}

struct Round {
    Usage used;            // the whole process over the measured seconds
    double guiMs = 0;      // program: the GUI thread's CPU over them
    int64_t telegrams = 0; // received by the sink meanwhile
    int64_t least = 0;
    uint64_t timerSleeps = 0; // program: how often a dispatch thread went to sleep meanwhile
    unsigned threads = 0;     // program: dispatch threads the modules' timers occupied
    bool ok = false;
    double Per(double v) const { return telegrams > 0 ? v / double(telegrams) : -1; }
    double CpuUs() const { return Per((used.user + used.system) * 1e6); }
};

// The program's side of one round; the modules' deadline phases go to
// *phases, the size of their telegrams to *telegramBytes.
Round RunProgram(const QString& dir, int modules, int periodMs, int seconds, std::vector<int64_t>* phases,
                 int* telegramBytes)
{
    Round r;
    const QString path = dir + QStringLiteral("/cycle.tcp");
    std::vector<uint8_t> file;
    Sink sink;
    {
        CWirebenchDoc doc;
        doc.OnNewDocument();
        for (int i = 0; i < modules; ++i)
            doc.GetInterface(kVipCategory)->AddModule(kTypeVipInt);
        *telegramBytes = doc.GetInterface(kVipCategory)->GetAt(0)->GetTelegramLength();
        if (!sink.Start(*telegramBytes, false))
            return r;
        for (int i = 0; i < modules; ++i) {
            CModule* m = doc.GetInterface(kVipCategory)->GetAt(i);
            m->m_strHost = "127.0.0.1";
            m->m_nPort = sink.Port();
            m->m_nPeriod = uint32_t(periodMs);
        }
        file = doc.SaveToBytes();
    }
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) ||
        out.write(reinterpret_cast<const char*>(file.data()), qint64(file.size())) != qint64(file.size()))
        return r;
    out.close();

    CWirebenchApp app;
    app.packetProbe = [](bool*) { return false; };
    app.recentFiles =
        std::make_unique<RecentFiles>(std::make_unique<QSettings>(dir + QStringLiteral("/s.ini"), QSettings::IniFormat));
    if (!app.InitInstance({path}))
        return r;
    CMainFrame* frame = app.Controller()->Frame();
    CLeftView* tree = frame->GetLeftView();
    tree->setCurrentItem(tree->CategoryItem(kVipCategory)->child(0)); // its form shows
    RunEventLoop(200ms);
    frame->Action(ID_START_ALL_MODULES)->trigger();
    CInterface* vip = app.Controller()->Document()->GetInterface(kVipCategory);
    const auto allSending = [&] {
        for (int i = 0; i < vip->GetSize(); ++i)
            if (!vip->GetAt(i)->m_bConnected || !vip->GetAt(i)->m_bRunning)
                return false;
        return true;
    };
    RunEventLoop(20s, allSending);
    RunEventLoop(500ms); // settle
    const Usage used0 = ProcessUsage();
    const double gui0 = ThreadCpuMs();
    const uint64_t sleeps0 = wb::TimerService::Instance().GetStats().sleeps;
    const auto from = steady_clock::now();
    sink.Record();
    RunEventLoopUntil(from + seconds * 1s); // as long as the plain senders' window
    sink.Pause();
    const auto stats = wb::TimerService::Instance().GetStats();
    r.timerSleeps = stats.sleeps - sleeps0;
    r.threads = unsigned(stats.threadsInUse);
    r.guiMs = ThreadCpuMs() - gui0;
    r.used = ProcessUsage() - used0;
    r.ok = allSending();
    phases->clear();
    for (int i = 0; i < vip->GetSize(); ++i) {
        const auto* m = static_cast<NotedVipIntModule*>(vip->GetAt(i));
        const auto due = duration_cast<nanoseconds>(steady_clock::duration(m->firstDue.load())).count();
        phases->push_back(due % duration_cast<nanoseconds>(milliseconds(periodMs)).count());
    }
    app.ExitInstance();
    const SinkResult s = sink.Finish();
    r.telegrams = s.total;
    r.least = s.least;
    return r;
}

// The plain sender's side; its process is this one, idle but for it.
Round RunPlain(int connections, int periodMs, int seconds, int telegramBytes, unsigned threads,
               const std::vector<int64_t>& phases)
{
    Round r;
    Sink sink;
    if (!sink.Start(telegramBytes, false))
        return r;
    const auto from = steady_clock::now() + 500ms, until = from + seconds * 1s;
    Usage used0;
    RunPlainSender(
        sink.Port(), connections, {milliseconds(periodMs)}, telegramBytes, threads, phases, from, until,
        [&] {
            used0 = ProcessUsage();
            sink.Record();
        },
        [&] {
            sink.Pause();
            r.used = ProcessUsage() - used0;
        });
    const SinkResult s = sink.Finish();
    r.telegrams = s.total;
    r.least = s.least;
    r.ok = s.connections == connections;
    return r;
}

// The shortest stretch of the period that holds every deadline phase, in
// us: how far the start path spread the modules' deadlines (each distinct
// deadline of a dispatch thread can cost it a wake-up).
double PhaseSpreadUs(std::vector<int64_t> phases, int64_t periodNs)
{
    if (phases.empty())
        return 0;
    std::sort(phases.begin(), phases.end());
    int64_t largestGap = phases.front() + periodNs - phases.back();
    for (size_t i = 1; i < phases.size(); ++i)
        largestGap = std::max(largestGap, phases[i] - phases[i - 1]);
    return double(periodNs - largestGap) / 1e3;
}

// How many distinct deadlines in the period the phases make.
size_t DistinctPhases(std::vector<int64_t> phases)
{
    std::sort(phases.begin(), phases.end());
    return size_t(std::unique(phases.begin(), phases.end()) - phases.begin());
}

void PrintRound(const char* what, const Round& r)
{
    std::printf("  %-12s cpu/telegram %6.2f us (user %5.2f, kernel %5.2f, GUI thread %5.2f) | sleeps %.2f, "
                "preempted %.2f per telegram | %" PRId64 " telegrams, least per connection %" PRId64 "%s\n",
                what, r.CpuUs(), r.Per(r.used.user * 1e6), r.Per(r.used.system * 1e6), r.Per(r.guiMs * 1e3),
                r.Per(double(r.used.sleeps)), r.Per(double(r.used.preempted)), r.telegrams, r.least,
                r.ok ? "" : " (not all connections sending!)");
    if (r.timerSleeps > 0)
        std::printf("  %-12s timer threads went to sleep %.3f times per telegram\n", "", r.Per(double(r.timerSleeps)));
}

} // namespace

int RunProgramMode(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const int modules = argc > 3 ? std::max(1, std::atoi(argv[3])) : 100;
    const unsigned onePhaseThreads = argc > 4 ? unsigned(std::clamp(std::atoi(argv[4]), 1, 64)) : 1u;
    const int periodMs = 1;
    if (qgetenv("QT_QPA_PLATFORM").isEmpty() && qgetenv("DISPLAY").isEmpty() && qgetenv("WAYLAND_DISPLAY").isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    CPanelCacheStyle::Install(); // as the program does: forms draw their edits' frames from pictures
    QTemporaryDir dir;
    ScopedModuleFactory noted(&MakeNotedModule);
    const unsigned threadCount = wb::TimerService::DefaultThreadCount();
    unsigned threads = threadCount; // those the modules occupied in the latest round
    const int64_t periodNs = duration_cast<nanoseconds>(milliseconds(periodMs)).count();
    std::printf("program mode: %d VIP TCP integer modules at %d ms started with \"Start all modules\", platform %s, "
                "%u timer threads; plain senders: one phase with %u thread%s, the modules' phases with as many "
                "threads as the modules' timers occupy; "
                "%d s per side, %d rounds, sides alternating\n",
                modules, periodMs, qPrintable(QApplication::platformName()), threadCount, onePhaseThreads,
                onePhaseThreads == 1 ? "" : "s", seconds, rounds);
    std::vector<double> programUs, gui, onePhase, samePhases, ratioOne, ratioSame;
    std::vector<int64_t> phases;
    int telegramBytes = 0; // the modules' (the program goes first in the first round)
    for (int round = 0; round < rounds; ++round) {
        Round a, one, same;
        const auto plains = [&] {
            if (round % 4 < 2) {
                one = RunPlain(modules, periodMs, seconds, telegramBytes, onePhaseThreads, {});
                same = RunPlain(modules, periodMs, seconds, telegramBytes, threads, phases);
            } else {
                same = RunPlain(modules, periodMs, seconds, telegramBytes, threads, phases);
                one = RunPlain(modules, periodMs, seconds, telegramBytes, onePhaseThreads, {});
            }
        };
        const auto program = [&] {
            a = RunProgram(dir.path(), modules, periodMs, seconds, &phases, &telegramBytes);
            threads = std::max(1u, a.threads);
        };
        if (round % 2 == 0) {
            program();
            plains();
        } else { // the modules' phases and threads of the round before
            plains();
            program();
        }
        std::printf(" round %d: the modules' deadlines lie within %.0f us of the period, on %zu distinct phases, "
                    "their timers on %u threads\n",
                    round + 1, PhaseSpreadUs(phases, periodNs), DistinctPhases(phases), a.threads);
        PrintRound("program", a);
        PrintRound("one phase", one);
        PrintRound("their phases", same);
        std::fflush(stdout);
        if (a.CpuUs() > 0 && one.CpuUs() > 0 && same.CpuUs() > 0) {
            programUs.push_back(a.CpuUs());
            gui.push_back(a.Per(a.guiMs * 1e3));
            onePhase.push_back(one.CpuUs());
            samePhases.push_back(same.CpuUs());
            ratioOne.push_back(a.CpuUs() / one.CpuUs());
            ratioSame.push_back(a.CpuUs() / same.CpuUs());
        }
    }
    if (programUs.empty()) {
        std::printf("no round completed\n");
        return 1;
    }
    std::printf("median of %zu rounds: program %.2f us/telegram (GUI thread %.2f)\n"
                "  against the plain sender on one phase (%u thread%s):      %.2f us/telegram, "
                "program / plain %.2f (median of the per-round ratios)\n"
                "  against the plain sender on the modules' phases (%u threads): %.2f us/telegram, "
                "program / plain %.2f\n",
                programUs.size(), Median(programUs), Median(gui), onePhaseThreads, onePhaseThreads == 1 ? "" : "s",
                Median(onePhase), Median(ratioOne), threads, Median(samePhases), Median(ratioSame));
    wb::TimerService::ShutdownInstance();
    return 0;
}
