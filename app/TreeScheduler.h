#pragma once
// The timing behind the module tree's two timers, apart from the tree so it
// can be tried without one. The 100 ms tick refreshes the shown form (every
// fourth tick while its module sends user-typed values, so typing is not
// overwritten; the first tick after a selection change at once). The
// one-second tick is the reconnection loop: every module that is not
// connected is asked to Connect, running or not.
#include <string>

class CModule;

class CTreeScheduler {
public:
    static constexpr int kRefreshMs = 100;
    static constexpr int kReconnectMs = 1000;
    static constexpr int kUserValueTicks = 4;

    // A new form is shown: its first tick refreshes it.
    void SelectionChanged() { m_nRefreshCountdown = 0; }
    // One 100 ms tick: whether to refresh the form that shows pShown (null
    // for the category hint view).
    bool RefreshDue(const CModule* pShown);

    // What a module node shows after a one-second tick.
    struct NodeState {
        std::string caption;
        bool bConnected;
    };
    // One module's part of the one-second tick: its caption and connection
    // state, and Connect when it is not connected.
    static NodeState ReconnectTick(CModule& module);

private:
    int m_nRefreshCountdown = 0;
};
