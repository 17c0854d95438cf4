/*
 * Paints the program's pictures with QPainter instead of loading files. Small helpers draw shared
 * shapes (plug, lettered badge, network, folded page) into a 20 or 16 unit space. Paint wraps each
 * drawing in a transparent, antialiased pixmap. The tree list is built once and cached. Toolbar,
 * application and hint pictures are painted anew on each call. HintPicture reuses the cached tree
 * pictures to draw a miniature tree with its popup.
 */
#include "app/Icons.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>

#include <functional>

namespace icons {
namespace {

// Each drawing function works in logical units of size; the pixmap holds size × dpr real pixels.
// For example, size 20 with the default dpr 2 gives a 40 × 40 pixmap that still lays out as 20 ×
// 20.
QPixmap Paint(int size, const std::function<void(QPainter&)>& draw, qreal dpr = 2.0)
{
    QPixmap pm(int(size * dpr), int(size * dpr));
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    draw(p);
    return pm;
}

// Drawn in the 20-unit tree space; the body colour is the only part that varies between callers.
void Plug(QPainter& p, const QColor& body)
{
    // Cable from the lower left, body, two prongs to the upper right.
    p.setPen(QPen(QColor(60, 60, 60), 1.6, Qt::SolidLine, Qt::RoundCap));
    QPainterPath cable;
    cable.moveTo(2, 18);
    cable.cubicTo(4, 12, 6, 14, 8, 11.5);
    p.drawPath(cable);
    p.save();
    // Moving the origin to the plug's centre and turning by -45 degrees lets the body and prongs
    // be drawn as upright rectangles that come out diagonal.
    p.translate(11, 9);
    p.rotate(-45);
    p.setPen(QPen(body.darker(170), 1));
    p.setBrush(body);
    p.drawRoundedRect(QRectF(-5, -3.5, 8, 7), 1.5, 1.5);
    p.setBrush(QColor(120, 120, 120));
    p.setPen(Qt::NoPen);
    p.drawRect(QRectF(3, -2.6, 4.5, 1.5));
    p.drawRect(QRectF(3, 1.1, 4.5, 1.5));
    p.restore();
}

// A rounded square with a top-to-bottom gradient and centred white text. Callers pass a smaller
// fontPx for two-character labels, such as 10 for "21" against 12 for one letter.
void Badge(QPainter& p, const QColor& c, const QString& text, qreal fontPx)
{
    QLinearGradient g(0, 1, 0, 19);
    g.setColorAt(0, c.lighter(125));
    g.setColorAt(1, c.darker(115));
    p.setPen(QPen(c.darker(160), 1));
    p.setBrush(g);
    p.drawRoundedRect(QRectF(1.5, 2.5, 17, 15), 3, 3);
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setBold(true);
    f.setPixelSize(int(fontPx));
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRectF(1.5, 2.5, 17, 15), Qt::AlignCenter, text);
}

void Network(QPainter& p)
{
    const QColor c(0, 128, 128);
    p.setPen(QPen(c.darker(150), 1.3));
    p.drawLine(QPointF(10, 5), QPointF(10, 10));
    p.drawLine(QPointF(4, 10), QPointF(16, 10));
    p.drawLine(QPointF(4, 10), QPointF(4, 13));
    p.drawLine(QPointF(16, 10), QPointF(16, 13));
    p.setBrush(c);
    p.drawRoundedRect(QRectF(6, 1, 8, 5), 1, 1);
    p.drawRoundedRect(QRectF(0.8, 13, 6.5, 5), 1, 1);
    p.drawRoundedRect(QRectF(12.7, 13, 6.5, 5), 1, 1);
}

// Indices 0 to 8 each have a drawing. Any other index, 9 included, falls to default and yields a
// fully transparent 20-unit icon.
QIcon TreeIcon(int i)
{
    QPixmap pm = Paint(20, [i](QPainter& p) {
        switch (i) {
        case 0: Plug(p, QColor(250, 205, 30)); break;
        case 1: Plug(p, QColor(215, 40, 40)); break;
        case 2: Badge(p, QColor(40, 90, 190), QStringLiteral("V"), 12); break;
        case 3: Badge(p, QColor(40, 140, 60), QStringLiteral("K"), 12); break;
        case 4: Badge(p, QColor(220, 120, 20), QStringLiteral("M"), 12); break;
        case 5: Badge(p, QColor(130, 60, 160), QStringLiteral("S"), 12); break;
        case 6: Badge(p, QColor(110, 110, 120), QStringLiteral("\u2026"), 12); break;
        case 7: Network(p); break;
        case 8: Badge(p, QColor(150, 30, 40), QStringLiteral("21"), 10); break;
        default: break;
        }
    });
    return QIcon(pm);
}

// The top right corner is cut 3.5 units and the two extra lines draw the fold, so pages of any
// size share the same corner.
void Page(QPainter& p, const QRectF& r)
{
    QPainterPath path;
    path.moveTo(r.left(), r.top());
    path.lineTo(r.right() - 3.5, r.top());
    path.lineTo(r.right(), r.top() + 3.5);
    path.lineTo(r.right(), r.bottom());
    path.lineTo(r.left(), r.bottom());
    path.closeSubpath();
    p.setPen(QPen(QColor(90, 90, 90), 1));
    p.setBrush(Qt::white);
    p.drawPath(path);
    p.drawLine(QPointF(r.right() - 3.5, r.top()), QPointF(r.right() - 3.5, r.top() + 3.5));
    p.drawLine(QPointF(r.right() - 3.5, r.top() + 3.5), QPointF(r.right(), r.top() + 3.5));
}

} // namespace

// Built on first use, with thread-safe static initialisation, and kept for the program's life: ten
// entries, indices 0 to 9, matching TreeIcon's cases.
const QVector<QIcon>& TreeIcons()
{
    static const QVector<QIcon> list = [] {
        QVector<QIcon> v;
        for (int i = 0; i < 10; ++i)
            v << TreeIcon(i);
        return v;
    }();
    return list;
}

// Painted at 16 units with the default dpr 2, so each toolbar picture is a 32 × 32 pixmap.
QIcon ToolIcon(ToolPicture pic)
{
    return QIcon(Paint(16, [pic](QPainter& p) {
        switch (pic) {
        case kNew:
            Page(p, QRectF(3.5, 1.5, 9, 13));
            break;
        case kOpen: {
            p.setPen(QPen(QColor(150, 110, 20), 1));
            p.setBrush(QColor(235, 190, 70));
            p.drawRect(QRectF(1.5, 3.5, 12, 10));
            p.setBrush(QColor(250, 215, 110));
            QPolygonF front;
            front << QPointF(3.5, 7.5) << QPointF(15, 7.5) << QPointF(13, 13.5) << QPointF(1.5, 13.5);
            p.drawPolygon(front);
            break;
        }
        case kSave:
            p.setPen(QPen(QColor(20, 50, 110), 1));
            p.setBrush(QColor(50, 100, 190));
            p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 1.5, 1.5);
            p.setBrush(Qt::white);
            p.drawRect(QRectF(4, 1.5, 8, 5));
            p.setBrush(QColor(200, 200, 200));
            p.drawRect(QRectF(4.5, 9.5, 7, 5));
            break;
        case kCut:
            p.setPen(QPen(QColor(70, 70, 70), 1.3));
            p.drawLine(QPointF(5, 1.5), QPointF(10.5, 10));
            p.drawLine(QPointF(11, 1.5), QPointF(5.5, 10));
            p.setPen(QPen(QColor(190, 30, 30), 1.4));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(QPointF(4.5, 12.5), 2.3, 2.3);
            p.drawEllipse(QPointF(11.5, 12.5), 2.3, 2.3);
            break;
        case kCopy:
            Page(p, QRectF(1.5, 1.5, 8, 10));
            Page(p, QRectF(6.5, 4.5, 8, 10));
            break;
        case kPaste:
            p.setPen(QPen(QColor(110, 70, 30), 1));
            p.setBrush(QColor(190, 140, 80));
            p.drawRoundedRect(QRectF(1.5, 2.5, 10, 12), 1, 1);
            p.setBrush(QColor(160, 160, 160));
            p.drawRect(QRectF(4, 1, 5, 3));
            Page(p, QRectF(6.5, 6.5, 8, 8.5));
            break;
        case kStartAll: {
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::black);
            QPolygonF tri;
            tri << QPointF(4, 2.5) << QPointF(13.5, 8) << QPointF(4, 13.5);
            p.drawPolygon(tri);
            break;
        }
        case kStopAll:
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::black);
            p.drawRect(QRectF(3.5, 3.5, 9, 9));
            break;
        case kAbout: {
            QFont f(QStringLiteral("DejaVu Sans"));
            f.setBold(true);
            f.setPixelSize(14);
            p.setFont(f);
            p.setPen(QColor(20, 60, 160));
            p.drawText(QRectF(0, 0, 16, 16), Qt::AlignCenter, QStringLiteral("?"));
            break;
        }
        }
    }));
}

// Each size is painted with dpr 1, so the pixmap's pixels equal size. The 20-unit drawing is
// scaled to fit; size 48 scales by 2.4.
QIcon AppIcon()
{
    QIcon icon;
    for (int size : {16, 32, 48, 64}) {
        icon.addPixmap(Paint(
            size,
            [size](QPainter& p) {
                p.scale(size / 20.0, size / 20.0);
                QLinearGradient g(0, 0, 0, 20);
                g.setColorAt(0, QColor(60, 110, 200));
                g.setColorAt(1, QColor(25, 60, 130));
                p.setPen(Qt::NoPen);
                p.setBrush(g);
                p.drawRoundedRect(QRectF(0.5, 0.5, 19, 19), 4, 4);
                Plug(p, QColor(250, 205, 30));
            },
            1.0));
    }
    return icon;
}

// Drawn in a fixed 350 × 329 design space scaled to the requested size. A 700 × 658 request
// doubles everything; unequal ratios stretch the drawing.
QPixmap HintPicture(const QSize& size)
{
    QPixmap pm(size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size.width() / 350.0, size.height() / 329.0);

    // A little tree with a right click on it and the popup it opens.
    p.setPen(QPen(QColor(170, 170, 180), 1));
    p.setBrush(QColor(250, 250, 252));
    p.drawRoundedRect(QRectF(20, 30, 170, 260), 8, 8);
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(13);
    p.setFont(f);
    // rows and pics run in parallel: pics holds each row's index into TreeIcons, so the VIP row
    // uses picture 2.
    const char* rows[] = {"Miscellaneous", "VIP", "ModBus", "Korvasel", "Sisteam", "Ethernet", "SYSTEM 21"};
    const int pics[] = {6, 2, 4, 3, 5, 7, 8};
    for (int i = 0; i < 7; ++i) {
        // Rows are 32 units apart from y 50; row 1 (VIP) sits at y 82, which the highlight
        // rectangle from 78 to 106 covers.
        const qreal y = 50 + i * 32;
        TreeIcons()[pics[i]].paint(&p, QRect(34, int(y), 20, 20));
        p.setPen(QColor(40, 40, 40));
        p.drawText(QPointF(62, y + 15), QString::fromLatin1(rows[i]));
    }
    // The highlighted category.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(60, 110, 200, 50));
    p.drawRoundedRect(QRectF(28, 78, 150, 28), 4, 4);

    // The popup.
    p.setPen(QPen(QColor(140, 140, 150), 1));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(140, 104, 190, 150), 4, 4);
    const char* entries[] = {"Add miscellaneous module", "Add VIP module", "Add ModBus module", "Add Korvasel module",
                             "Add SiSteam module", "Copy module", "Delete module"};
    f.setPixelSize(12);
    p.setFont(f);
    for (int i = 0; i < 7; ++i) {
        const qreal y = 112 + i * 20;
        // Entry 1, "Add VIP module", is drawn as the chosen entry: a filled bar with white text.
        if (i == 1) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(60, 110, 200));
            p.drawRect(QRectF(142, y - 2, 186, 20));
            p.setPen(Qt::white);
        } else {
            p.setPen(QColor(40, 40, 40));
        }
        p.drawText(QPointF(152, y + 12), QString::fromLatin1(entries[i]));
    }

    // The pointer that right-clicked the category.
    QPolygonF arrow;
    arrow << QPointF(0, 0) << QPointF(0, 17) << QPointF(4.5, 13) << QPointF(7.5, 20) << QPointF(10, 19)
          << QPointF(7, 12.2) << QPointF(12.5, 12.2);
    // The arrow is drawn at the origin and then moved so its tip lands on the highlighted VIP row,
    // left of the popup's corner.
    arrow.translate(128, 86);
    p.setPen(QPen(Qt::black, 1.2));
    p.setBrush(Qt::white);
    p.drawPolygon(arrow);
    return pm;
}

} // namespace icons
