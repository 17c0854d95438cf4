#pragma once
// The timing behind the module tree's 100 ms tick, apart from the tree so it
// can be tried without one: it refreshes the shown form (every fourth tick
// while its module sends user-typed values, so typing is not overwritten;
// the first tick after a selection change at once). The one-second
// reconnection loop is the document controller's (CReconnectLoop).

class CModule;

class CTreeScheduler {
public:
    static constexpr int kRefreshMs = 100;
    static constexpr int kUserValueTicks = 4;

    // A new form is shown: its first tick refreshes it.
    void SelectionChanged() { m_nRefreshCountdown = 0; }
    // One 100 ms tick: whether to refresh the form that shows pShown (null
    // for the category hint view).
    bool RefreshDue(const CModule* pShown);

private:
    int m_nRefreshCountdown = 0;
};
