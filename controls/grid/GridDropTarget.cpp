// Grid drop target.
// PLACEHOLDER bodies, to be replaced by the drag-and-drop work.
#include "GridDropTarget.h"

#include "GridCtrl.h"

bool CGridDropTarget::Register(CGridCtrl* pGridCtrl)
{
    (void)pGridCtrl; // PLACEHOLDER
    return false;
}

void CGridDropTarget::Revoke()
{
    m_bRegistered = false; // PLACEHOLDER
}

DROPEFFECT CGridDropTarget::OnDragEnter(QWidget* pWnd, const QMimeData* pDataObject, unsigned dwKeyState, QPoint point)
{
    (void)pWnd; (void)pDataObject; (void)dwKeyState; (void)point; // PLACEHOLDER
    return DROPEFFECT_NONE;
}

DROPEFFECT CGridDropTarget::OnDragOver(QWidget* pWnd, const QMimeData* pDataObject, unsigned dwKeyState, QPoint point)
{
    (void)pWnd; (void)pDataObject; (void)dwKeyState; (void)point; // PLACEHOLDER
    return DROPEFFECT_NONE;
}

bool CGridDropTarget::OnDrop(QWidget* pWnd, const QMimeData* pDataObject, DROPEFFECT dropEffect, QPoint point)
{
    (void)pWnd; (void)pDataObject; (void)dropEffect; (void)point; // PLACEHOLDER
    return false;
}

void CGridDropTarget::OnDragLeave(QWidget* pWnd)
{
    (void)pWnd; // PLACEHOLDER
}

DROPEFFECT CGridDropTarget::OnDragScroll(QWidget* pWnd, unsigned dwKeyState, QPoint point)
{
    (void)pWnd; (void)dwKeyState; (void)point; // PLACEHOLDER
    return DROPEFFECT_NONE;
}
