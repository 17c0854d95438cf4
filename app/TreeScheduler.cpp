#include "app/TreeScheduler.h"

#include "engine/Module.h"

bool CTreeScheduler::RefreshDue(const CModule* pShown)
{
    if (!pShown || !pShown->m_bUserValues)
        return true;
    if (--m_nRefreshCountdown >= 1)
        return false;
    m_nRefreshCountdown = kUserValueTicks;
    return true;
}

CTreeScheduler::NodeState CTreeScheduler::ReconnectTick(CModule& module)
{
    NodeState state{module.GetName(), module.m_bConnected != 0};
    if (!state.bConnected)
        module.Connect();
    return state;
}
