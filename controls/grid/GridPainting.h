// Small painting helpers of the grid and its cells. The drawing rules are
// written for rectangles whose right and bottom edges are excluded and for
// lines that stop before their end point; these helpers keep those rules
// where Qt's own rectangles and lines include both.
#pragma once

#include "GridDefs.h"

#include <QColor>
#include <QPainter>
#include <QPoint>
#include <QRect>

#include <initializer_list>

namespace gridpaint {

// Fills the pixels left..right-1, top..bottom-1.
inline void GdiFill(QPainter& p, int left, int top, int right, int bottom, const QColor& colour)
{
    if (right > left && bottom > top) p.fillRect(QRect(left, top, right - left, bottom - top), colour);
}

// A line from (x1, y1) towards (x2, y2) with the current pen, without its
// end point. Horizontal and vertical lines are exact; a slanted line keeps
// its end point (only the sort arrow draws those, as closed outlines).
inline void GdiLine(QPainter& p, int x1, int y1, int x2, int y2)
{
    if (x1 == x2 && y1 == y2) return;
    if (y1 == y2) {
        p.drawLine(QPoint(x1, y1), QPoint(x2 > x1 ? x2 - 1 : x2 + 1, y2));
    } else if (x1 == x2) {
        p.drawLine(QPoint(x1, y1), QPoint(x2, y2 > y1 ? y2 - 1 : y2 + 1));
    } else {
        p.drawLine(QPoint(x1, y1), QPoint(x2, y2));
    }
}

// Connected lines through the points, each without its end point.
inline void GdiPolyline(QPainter& p, std::initializer_list<QPoint> points)
{
    const QPoint* prev = nullptr;
    for (const QPoint& pt : points) {
        if (prev) GdiLine(p, prev->x(), prev->y(), pt.x(), pt.y());
        prev = &pt;
    }
}

// A one-pixel frame just inside left..right-1, top..bottom-1.
inline void GdiFrame(QPainter& p, int left, int top, int right, int bottom, const QColor& colour)
{
    if (right <= left || bottom <= top) return;
    GdiFill(p, left, top, right, top + 1, colour);
    GdiFill(p, left, bottom - 1, right, bottom, colour);
    GdiFill(p, left, top, left + 1, bottom, colour);
    GdiFill(p, right - 1, top, right, bottom, colour);
}

// Qt alignment and text flags for a cell's text format. Vertical placement
// counts only for single-line text, as in the format's own rules.
inline int QtTextFlags(unsigned format)
{
    int flags = (format & DT_RIGHT) ? Qt::AlignRight : (format & DT_CENTER) ? Qt::AlignHCenter : Qt::AlignLeft;
    if (format & DT_SINGLELINE) {
        flags |= Qt::TextSingleLine;
        flags |= (format & DT_BOTTOM) ? Qt::AlignBottom : (format & DT_VCENTER) ? Qt::AlignVCenter : Qt::AlignTop;
    } else {
        flags |= Qt::AlignTop;
        if (format & DT_WORDBREAK) flags |= Qt::TextWordWrap;
    }
    if (format & DT_NOCLIP) flags |= Qt::TextDontClip;
    return flags;
}

// Restores the painter on every way out of a scope.
class PainterState {
public:
    explicit PainterState(QPainter& p) : m_p(p) { m_p.save(); }
    ~PainterState() { m_p.restore(); }
    PainterState(const PainterState&) = delete;
    PainterState& operator=(const PainterState&) = delete;

private:
    QPainter& m_p;
};

} // namespace gridpaint
