// Grid control: mouse handling.
// PLACEHOLDER bodies, to be replaced by the mouse work.
#include "GridCtrl.h"

#include <QMouseEvent>
#include <QTimerEvent>

void CGridCtrl::OnLButtonDown(unsigned nFlags, QPoint point) { (void)nFlags; (void)point; }   // PLACEHOLDER
void CGridCtrl::OnMouseMove(unsigned nFlags, QPoint point) { (void)nFlags; (void)point; }     // PLACEHOLDER
void CGridCtrl::OnLButtonUp(unsigned nFlags, QPoint point) { (void)nFlags; (void)point; }     // PLACEHOLDER
void CGridCtrl::OnLButtonDblClk(unsigned nFlags, QPoint point) { (void)nFlags; (void)point; } // PLACEHOLDER
void CGridCtrl::OnRButtonUp(unsigned nFlags, QPoint point) { (void)nFlags; (void)point; }     // PLACEHOLDER
void CGridCtrl::OnTimer(int nIDEvent) { (void)nIDEvent; }                                      // PLACEHOLDER

bool CGridCtrl::MouseOverRowResizeArea(QPoint point)
{
    (void)point; // PLACEHOLDER
    return false;
}

bool CGridCtrl::MouseOverColumnResizeArea(QPoint point)
{
    (void)point; // PLACEHOLDER
    return false;
}

void CGridCtrl::mousePressEvent(QMouseEvent* event) { QAbstractScrollArea::mousePressEvent(event); }             // PLACEHOLDER
void CGridCtrl::mouseMoveEvent(QMouseEvent* event) { QAbstractScrollArea::mouseMoveEvent(event); }               // PLACEHOLDER
void CGridCtrl::mouseReleaseEvent(QMouseEvent* event) { QAbstractScrollArea::mouseReleaseEvent(event); }         // PLACEHOLDER
void CGridCtrl::mouseDoubleClickEvent(QMouseEvent* event) { QAbstractScrollArea::mouseDoubleClickEvent(event); } // PLACEHOLDER
void CGridCtrl::timerEvent(QTimerEvent* event) { QAbstractScrollArea::timerEvent(event); }                       // PLACEHOLDER
