/*
 * Decides, once per 100 ms tick, whether the shown form refreshes now or keeps counting down.
 */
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
