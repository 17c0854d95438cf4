#pragma once
// The reconnection loop: once a second every module that is not connected is
// asked to Connect, running or not, and every module's caption and connection
// state are read so that what shows them can follow. The second is cut into
// slices spread evenly over it, each visiting at most kMaxPerSlice modules
// (up to 200 slices a second, so beyond 12,800 modules the slices grow), so
// that with thousands of modules no turn of the event loop carries thousands
// of connect attempts.
//
// Qt Core only, and it knows nothing of what shows the modules: it walks the
// modules handed to it and reports what changed.
#include <QObject>
#include <QTimer>

#include <string>
#include <vector>

class CModule;

class CReconnectLoop : public QObject {
    Q_OBJECT
public:
    static constexpr int kRoundMs = 1000;
    static constexpr int kMaxPerSlice = 64;
    static constexpr int kMinSliceMs = 5;

    // What a visit read of a module.
    struct ModuleState {
        CModule* pModule;
        std::string caption;
        bool bConnected;
    };

    explicit CReconnectLoop(QObject* parent = nullptr);

    // The modules to visit, in this order, replacing those before.
    void SetModules(const std::vector<CModule*>& modules);
    // One more module, visited from the current round on.
    void AddModule(CModule* pModule);
    // A module that is about to go: never visited again.
    void RemoveModule(CModule* pModule);
    int ModuleCount() const { return int(m_entries.size()); }

    // The timer that runs the slices.
    void Start() { m_timer.start(); }
    void Stop() { m_timer.stop(); }
    const QTimer& Timer() const { return m_timer; }

    // The slicing for the present number of modules: a round is
    // SlicesPerRound() slices, SliceMs() apart, and visits every module once.
    int SliceMs() const { return m_sliceMs; }
    int SlicesPerRound() const { return kRoundMs / m_sliceMs; }

    // The next slice of the round (what the timer runs).
    void RunSlice();
    // A whole round at once; the next slice starts a new round.
    void RunRound();

    // One module's visit: its caption and connection state, and Connect
    // when it is not connected.
    static ModuleState Visit(CModule& module);

signals:
    // The modules of one slice or round whose caption or connection state
    // differ from what was last reported of them (on its first visit, each).
    void statesChanged(const std::vector<CReconnectLoop::ModuleState>& changed);

private:
    struct Entry {
        CModule* pModule;
        std::string caption; // as last reported
        int connected = -1;  // as last reported; -1 before the first visit
    };

    void Resliced();
    void VisitRange(size_t end, std::vector<ModuleState>& changed);

    std::vector<Entry> m_entries;
    size_t m_next = 0; // the round's next module
    int m_slice = 0;   // the round's next slice
    int m_sliceMs = kRoundMs;
    QTimer m_timer;
};
