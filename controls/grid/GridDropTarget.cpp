// Grid drop target: registers the grid's window for drops and hands each
// drag event over that window to the grid's own drag operations.
#include "GridDropTarget.h"

#include "GridCtrl.h"

namespace {

// One registration at a time across all grids: a registration that would
// start another while it runs is refused.
bool g_bRegistering = false;

} // namespace

bool CGridDropTarget::Register(CGridCtrl* pGridCtrl)
{
    if (m_bRegistered || g_bRegistering) return false;
    g_bRegistering = true;
    if (pGridCtrl) {
        m_pGridCtrl = pGridCtrl;
        pGridCtrl->viewport()->setAcceptDrops(true);
        m_bRegistered = true;
    }
    g_bRegistering = false;
    return m_bRegistered;
}

void CGridDropTarget::Revoke()
{
    if (m_bRegistered && m_pGridCtrl) m_pGridCtrl->viewport()->setAcceptDrops(false);
    m_bRegistered = false;
}

bool CGridDropTarget::IsGridWindow(const QWidget* pWnd) const
{
    return m_pGridCtrl && pWnd && (pWnd == m_pGridCtrl || pWnd == m_pGridCtrl->viewport());
}

DROPEFFECT CGridDropTarget::OnDragEnter(QWidget* pWnd, const QMimeData* pDataObject, unsigned dwKeyState, QPoint point)
{
    return IsGridWindow(pWnd) ? m_pGridCtrl->OnDragEnter(pDataObject, dwKeyState, point) : DROPEFFECT_NONE;
}

DROPEFFECT CGridDropTarget::OnDragOver(QWidget* pWnd, const QMimeData* pDataObject, unsigned dwKeyState, QPoint point)
{
    return IsGridWindow(pWnd) ? m_pGridCtrl->OnDragOver(pDataObject, dwKeyState, point) : DROPEFFECT_NONE;
}

bool CGridDropTarget::OnDrop(QWidget* pWnd, const QMimeData* pDataObject, DROPEFFECT dropEffect, QPoint point)
{
    return IsGridWindow(pWnd) && m_pGridCtrl->OnDrop(pDataObject, dropEffect, point);
}

void CGridDropTarget::OnDragLeave(QWidget* pWnd)
{
    if (IsGridWindow(pWnd)) m_pGridCtrl->OnDragLeave();
}

DROPEFFECT CGridDropTarget::OnDragScroll(QWidget* pWnd, unsigned dwKeyState, QPoint point)
{
    (void)point;
    if (!IsGridWindow(pWnd)) return DROPEFFECT_NONE;
    return (dwKeyState & MK_CONTROL) ? DROPEFFECT_COPY : DROPEFFECT_MOVE;
}
