// Drop target of the grid: hands drag events over the grid's own window to
// the grid's drag operations.
#pragma once

#include "GridDefs.h"

#include <QPoint>

class CGridCtrl;
class QMimeData;
class QWidget;

class CGridDropTarget {
public:
    CGridDropTarget() = default;
    CGridDropTarget(const CGridDropTarget&) = delete;
    CGridDropTarget& operator=(const CGridDropTarget&) = delete;

    bool Register(CGridCtrl* pGridCtrl);
    void Revoke();
    bool IsRegistered() const { return m_bRegistered; }

    DROPEFFECT OnDragEnter(QWidget* pWnd, const QMimeData* pDataObject, unsigned dwKeyState, QPoint point);
    DROPEFFECT OnDragOver(QWidget* pWnd, const QMimeData* pDataObject, unsigned dwKeyState, QPoint point);
    bool OnDrop(QWidget* pWnd, const QMimeData* pDataObject, DROPEFFECT dropEffect, QPoint point);
    void OnDragLeave(QWidget* pWnd);
    DROPEFFECT OnDragScroll(QWidget* pWnd, unsigned dwKeyState, QPoint point);

protected:
    // The grid itself or its viewport, where its drag events arrive.
    bool IsGridWindow(const QWidget* pWnd) const;

    CGridCtrl* m_pGridCtrl = nullptr;
    bool m_bRegistered = false;
};
