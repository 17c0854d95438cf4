// Grid control: clipboard and drag and drop.
// PLACEHOLDER bodies, to be replaced by the clipboard work.
#include "GridCtrl.h"

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>

void CGridCtrl::CutSelectedText() {} // PLACEHOLDER

QMimeData* CGridCtrl::CopyTextFromGrid()
{
    return nullptr; // PLACEHOLDER
}

bool CGridCtrl::PasteTextToGrid(CCellID cell, const QMimeData* pDataObject, bool bSelectPastedCells)
{
    (void)cell; (void)pDataObject; (void)bSelectPastedCells; // PLACEHOLDER
    return false;
}

void CGridCtrl::OnBeginDrag() {} // PLACEHOLDER

DROPEFFECT CGridCtrl::OnDragEnter(const QMimeData* pDataObject, unsigned dwKeyState, QPoint point)
{
    (void)pDataObject; (void)dwKeyState; (void)point; // PLACEHOLDER
    return DROPEFFECT_NONE;
}

DROPEFFECT CGridCtrl::OnDragOver(const QMimeData* pDataObject, unsigned dwKeyState, QPoint point)
{
    (void)pDataObject; (void)dwKeyState; (void)point; // PLACEHOLDER
    return DROPEFFECT_NONE;
}

void CGridCtrl::OnDragLeave() {} // PLACEHOLDER

bool CGridCtrl::OnDrop(const QMimeData* pDataObject, DROPEFFECT dropEffect, QPoint point)
{
    (void)pDataObject; (void)dropEffect; (void)point; // PLACEHOLDER
    return false;
}

void CGridCtrl::OnEditCut() {}   // PLACEHOLDER
void CGridCtrl::OnEditCopy() {}  // PLACEHOLDER
void CGridCtrl::OnEditPaste() {} // PLACEHOLDER

QPixmap CGridCtrl::CreateDragImage(QPoint* pHotSpot)
{
    (void)pHotSpot; // PLACEHOLDER
    return QPixmap();
}

void CGridCtrl::dragEnterEvent(QDragEnterEvent* event) { QAbstractScrollArea::dragEnterEvent(event); } // PLACEHOLDER
void CGridCtrl::dragMoveEvent(QDragMoveEvent* event) { QAbstractScrollArea::dragMoveEvent(event); }    // PLACEHOLDER
void CGridCtrl::dragLeaveEvent(QDragLeaveEvent* event) { QAbstractScrollArea::dragLeaveEvent(event); } // PLACEHOLDER
void CGridCtrl::dropEvent(QDropEvent* event) { QAbstractScrollArea::dropEvent(event); }                // PLACEHOLDER
