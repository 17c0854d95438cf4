#include "PanelCacheStyle.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QPaintEngine>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPainter>
#include <QPixmapCache>
#include <QStyleFactory>
#include <QStyleOption>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Pictures larger than this are not kept (the shared picture cache holds
// 10 MiB); such a frame is drawn as the style draws it.
constexpr qint64 kMaxPixels = 512 * 1024;

// Whether `element` drawn for `widget` is one of the kept frames; `extra`
// then holds what decides its look besides the option (a group box's top
// margin follows its title and check box).
bool Kept(QStyle::PrimitiveElement element, const QWidget* widget, int* extra)
{
    if (element == QStyle::PE_PanelLineEdit) {
        // The edit of a spin box or combo box is drawn by its owner.
        const auto* edit = qobject_cast<const QLineEdit*>(widget);
        if (!edit)
            return false;
        const QWidget* owner = edit->parentWidget();
        if (qobject_cast<const QAbstractSpinBox*>(owner) || qobject_cast<const QComboBox*>(owner))
            return false;
        *extra = 0;
        return true;
    }
    if (element == QStyle::PE_FrameGroupBox) {
        const auto* box = qobject_cast<const QGroupBox*>(widget);
        if (!box)
            return false;
        *extra = (box->isCheckable() ? 1 : 0) | (box->title().isEmpty() ? 2 : 0);
        return true;
    }
    return false;
}

// A painter that draws a picture exactly as the drawing it holds: moved by
// whole pixels only, fully opaque, plain blending.
bool PlainPainter(const QPainter* p)
{
    const QTransform& t = p->worldTransform();
    return t.type() <= QTransform::TxTranslate && t.dx() == std::floor(t.dx()) && t.dy() == std::floor(t.dy()) &&
           p->opacity() == 1.0 && p->compositionMode() == QPainter::CompositionMode_SourceOver;
}

} // namespace

CPanelCacheStyle::CPanelCacheStyle(QStyle* base) : QProxyStyle(base) {}

void CPanelCacheStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                     const QWidget* widget) const
{
    int extra = 0;
    const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
    // Only the plain Fusion look is kept: other styles may animate these
    // frames, which a picture would freeze.
    static const QString kFusion = QStringLiteral("fusion");
    if (!frame || !Kept(element, widget, &extra) || option->rect.isEmpty() ||
        qint64(option->rect.width()) * option->rect.height() > kMaxPixels || !PlainPainter(painter) ||
        baseStyle()->name().compare(kFusion, Qt::CaseInsensitive) != 0) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    const qreal dpr = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
    char name[160];
    const int length = std::snprintf(name, sizeof name, "wb-frame-%d-%dx%d-%x-%d-%llx-%d-%d-%d-%x-%d-%d-%g-%d",
                                     int(element), option->rect.width(), option->rect.height(), uint(option->state),
                                     int(option->direction), qulonglong(option->palette.cacheKey()),
                                     int(option->palette.currentColorGroup()), frame->lineWidth, frame->midLineWidth,
                                     uint(frame->features), int(frame->frameShape), option->fontMetrics.height(), dpr,
                                     extra);
    const QString key = QString::fromLatin1(name, std::min<int>(length, int(sizeof name) - 1));
    QPixmap picture;
    if (!QPixmapCache::find(key, &picture)) {
        picture = QPixmap(option->rect.size() * dpr);
        picture.setDevicePixelRatio(dpr);
        picture.fill(Qt::transparent);
        QStyleOptionFrame at(*frame);
        at.rect.moveTo(0, 0);
        QPainter p(&picture);
        QProxyStyle::drawPrimitive(element, &at, &p, widget);
        p.end();
        QPixmapCache::insert(key, picture);
    }
    // Only the part being painted, piece by piece: a refresh repaints a few
    // small pieces of a large frame. The painted region is the engine's
    // system clip, in device pixels; pieces are cut only where those are the
    // painter's own pixels moved by a whole offset.
    const QRegion painted = painter->paintEngine() ? painter->paintEngine()->systemClip() : QRegion();
    const QTransform& toDevice = painter->deviceTransform();
    if (painted.isEmpty() || dpr != 1.0 || toDevice.type() > QTransform::TxTranslate ||
        toDevice.dx() != std::floor(toDevice.dx()) || toDevice.dy() != std::floor(toDevice.dy())) {
        painter->drawPixmap(option->rect.topLeft(), picture);
        return;
    }
    const QPoint offset(int(toDevice.dx()), int(toDevice.dy()));
    for (const QRect& piece : painted.translated(-offset) & option->rect)
        painter->drawPixmap(piece.topLeft(), picture, piece.translated(-option->rect.topLeft()));
}

void CPanelCacheStyle::Install()
{
    if (qobject_cast<CPanelCacheStyle*>(QApplication::style()))
        return;
    QStyle* base = QStyleFactory::create(QApplication::style()->name());
    QApplication::setStyle(new CPanelCacheStyle(base));
}
