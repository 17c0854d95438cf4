#include "PanelCacheStyle.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QImage>
#include <QLineEdit>
#include <QPaintEngine>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>

#include <algorithm>
#include <cmath>

namespace {

// Pictures larger than this are not kept; such a frame is drawn as the
// style draws it. All kept pictures together stay under kMaxKeptPixels
// (10 MiB): past it they are let go and made again as they are drawn.
constexpr qint64 kMaxPixels = 512 * 1024;
constexpr qint64 kMaxKeptPixels = 10 * 1024 * 1024 / 4;
// Places of group-box parts kept at most (a form has a handful of boxes).
constexpr qsizetype kMaxPlaces = 256;

// Whether `element` drawn for `widget` is one of the kept frames; `extra`
// then holds what decides its look besides the option (a group box's top
// margin follows its title and check box).
bool IsKept(QStyle::PrimitiveElement element, const QWidget* widget, int* extra)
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

// Only the plain Fusion look is kept: other styles may animate these
// frames, which a picture would freeze.
bool IsFusion(const QStyle* style)
{
    static const QString kFusion = QStringLiteral("fusion");
    return style->name().compare(kFusion, Qt::CaseInsensitive) == 0;
}

// The region being painted in the painter's own coordinates: the engine's
// system clip (in device pixels), where those are the painter's pixels
// moved by a whole offset. False when that cannot be told.
bool PaintedRegion(const QPainter* painter, QRegion* painted)
{
    const QRegion clip = painter->paintEngine() ? painter->paintEngine()->systemClip() : QRegion();
    const QTransform& toDevice = painter->deviceTransform();
    const qreal dpr = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
    if (clip.isEmpty() || dpr != 1.0 || toDevice.type() > QTransform::TxTranslate ||
        toDevice.dx() != std::floor(toDevice.dx()) || toDevice.dy() != std::floor(toDevice.dy()))
        return false;
    *painted = clip.translated(-int(toDevice.dx()), -int(toDevice.dy()));
    return true;
}

// The largest rectangle in the middle of `image` whose pixels are all fully
// opaque (a line-edit panel's field inside its rounded outline); empty when
// the middle is not opaque.
QRect OpaqueMiddle(const QImage& image)
{
    const int w = image.width(), h = image.height();
    if (w < 3 || h < 3)
        return {};
    auto opaque = [&image](int x, int y) { return qAlpha(image.pixel(x, y)) == 255; };
    // The opaque run through the middle row and column, then shrunk until
    // all of it is opaque (a rounded corner may reach into it).
    int left = 0, right = w - 1, top = 0, bottom = h - 1;
    while (left < w && !opaque(left, h / 2))
        ++left;
    while (right > left && !opaque(right, h / 2))
        --right;
    while (top < h && !opaque(w / 2, top))
        ++top;
    while (bottom > top && !opaque(w / 2, bottom))
        --bottom;
    for (int inset = 0; inset < 4; ++inset) {
        const QRect r = QRect(QPoint(left, top), QPoint(right, bottom)).adjusted(inset, inset, -inset, -inset);
        if (r.isEmpty())
            return {};
        bool all = true;
        for (int y = r.top(); all && y <= r.bottom(); ++y)
            for (int x = r.left(); all && x <= r.right(); ++x)
                all = opaque(x, y);
        if (all)
            return r;
    }
    return {};
}

// Draws `source` of `picture` at `at` in bands of at most 64 rows. The
// raster engine hands the rows of a taller picture to its thread pool and
// waits for them: on a busy machine the GUI thread then waits for threads
// that are not running (a form's first paint draws its group boxes whole).
void DrawInBands(QPainter* painter, const QPoint& at, const QPixmap& picture, const QRect& source)
{
    constexpr int kBandRows = 64;
    for (int y = 0; y < source.height(); y += kBandRows) {
        const QRect band(source.left(), source.top() + y, source.width(), std::min(kBandRows, source.height() - y));
        painter->drawPixmap(at + QPoint(0, y), picture, band);
    }
}

} // namespace

size_t qHash(const CPanelCacheStyle::PictureKey& k, size_t seed)
{
    return qHashMulti(seed, k.element, k.width, k.height, k.state, k.direction, k.palette, k.colorGroup, k.lineWidth,
                      k.midLineWidth, k.features, k.shape, k.fontHeight, k.dpr, k.extra);
}

size_t qHash(const CPanelCacheStyle::PlaceKey& k, size_t seed)
{
    return qHashMulti(seed, k.font, k.fontHeight, k.text, k.rect.x(), k.rect.y(), k.rect.width(), k.rect.height(), k.subControl,
                      k.subControls, k.alignment, k.direction, k.lineWidth, k.midLineWidth, k.features, k.state);
}

CPanelCacheStyle::CPanelCacheStyle(QStyle* base) : QProxyStyle(base) {}

const CPanelCacheStyle::Picture* CPanelCacheStyle::Kept(const PictureKey& key, const QStyleOptionFrame& frame,
                                                        PrimitiveElement element, const QWidget* widget) const
{
    if (auto it = m_pictures.constFind(key); it != m_pictures.cend())
        return &*it;
    const qint64 pixels = qint64(key.width) * key.height;
    if (m_keptPixels + pixels > kMaxKeptPixels) {
        m_pictures.clear();
        m_keptPixels = 0;
    }
    Picture picture;
    QImage image(QSize(key.width, key.height) * key.dpr, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(key.dpr);
    image.fill(Qt::transparent);
    QStyleOptionFrame at(frame);
    at.rect.moveTo(0, 0);
    QPainter p(&image);
    QProxyStyle::drawPrimitive(element, &at, &p, widget);
    p.end();
    picture.whole = QPixmap::fromImage(image);
    // An edit's field is opaque: drawn as a copy, it needs no blending.
    if (element == PE_PanelLineEdit && key.dpr == 1.0) {
        picture.middleRect = OpaqueMiddle(image);
        if (!picture.middleRect.isEmpty())
            picture.middle = QPixmap::fromImage(image.copy(picture.middleRect).convertToFormat(QImage::Format_RGB32));
    }
    m_keptPixels += pixels;
    return &*m_pictures.insert(key, std::move(picture));
}

void CPanelCacheStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                     const QWidget* widget) const
{
    int extra = 0;
    const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
    if (!frame || !IsKept(element, widget, &extra) || option->rect.isEmpty() ||
        qint64(option->rect.width()) * option->rect.height() > kMaxPixels || !PlainPainter(painter) ||
        !IsFusion(baseStyle())) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    const qreal dpr = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
    const PictureKey key{int(element),
                         option->rect.width(),
                         option->rect.height(),
                         uint(option->state),
                         int(option->direction),
                         option->palette.cacheKey(),
                         int(option->palette.currentColorGroup()),
                         frame->lineWidth,
                         frame->midLineWidth,
                         uint(frame->features),
                         int(frame->frameShape),
                         option->fontMetrics.height(),
                         dpr,
                         extra};
    const Picture& picture = *Kept(key, *frame, element, widget);
    const QPoint origin = option->rect.topLeft();
    // Only the part being painted, piece by piece: a refresh repaints a few
    // small pieces of a large frame.
    QRegion painted;
    if (!PaintedRegion(painter, &painted)) {
        if (dpr == 1.0)
            DrawInBands(painter, origin, picture.whole, picture.whole.rect());
        else
            painter->drawPixmap(origin, picture.whole);
        return;
    }
    for (const QRect& piece : painted & option->rect) {
        const QRect middle = picture.middleRect.translated(origin) & piece;
        if (middle.isEmpty()) {
            DrawInBands(painter, piece.topLeft(), picture.whole, piece.translated(-origin));
            continue;
        }
        DrawInBands(painter, middle.topLeft(), picture.middle, middle.translated(-origin - picture.middleRect.topLeft()));
        // The rim of the piece around the middle: above, below, left, right.
        const QRect rim[] = {
            QRect(piece.left(), piece.top(), piece.width(), middle.top() - piece.top()),
            QRect(piece.left(), middle.bottom() + 1, piece.width(), piece.bottom() - middle.bottom()),
            QRect(piece.left(), middle.top(), middle.left() - piece.left(), middle.height()),
            QRect(middle.right() + 1, middle.top(), piece.right() - middle.right(), middle.height()),
        };
        for (const QRect& r : rim)
            if (!r.isEmpty())
                DrawInBands(painter, r.topLeft(), picture.whole, r.translated(-origin));
    }
}

void CPanelCacheStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                          QPainter* painter, const QWidget* widget) const
{
    const auto* box = control == CC_GroupBox ? qstyleoption_cast<const QStyleOptionGroupBox*>(option) : nullptr;
    QRegion painted;
    if (box && (box->subControls & (SC_GroupBoxLabel | SC_GroupBoxCheckBox)) && IsFusion(baseStyle()) &&
        PaintedRegion(painter, &painted)) {
        // The title and check box lie in the rows of their band, which a
        // margin widens for the focus frame around the title (2 pixels) and
        // any glyph reaching out of its line: a repaint outside the band
        // leaves them out.
        const QRect title = subControlRect(CC_GroupBox, box, SC_GroupBoxLabel, widget) |
                            subControlRect(CC_GroupBox, box, SC_GroupBoxCheckBox, widget);
        const int margin = std::max(4, box->fontMetrics.height() / 4);
        const QRect bounds = painted.boundingRect();
        if (!painted.intersects(QRect(bounds.left(), title.top() - margin, bounds.width(), title.height() + 2 * margin))) {
            QStyleOptionGroupBox frameOnly(*box);
            frameOnly.subControls &= ~(SC_GroupBoxLabel | SC_GroupBoxCheckBox);
            QProxyStyle::drawComplexControl(control, &frameOnly, painter, widget);
            return;
        }
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

QRect CPanelCacheStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                                       SubControl subControl, const QWidget* widget) const
{
    // A group box's parts are placed by laying out its title, at every
    // paint; they follow from the option and the box's font alone (and
    // the font's size on the screen).
    const auto* box = control == CC_GroupBox ? qstyleoption_cast<const QStyleOptionGroupBox*>(option) : nullptr;
    if (!box || !widget || !IsFusion(baseStyle()))
        return QProxyStyle::subControlRect(control, option, subControl, widget);
    const PlaceKey key{widget->font(),
                       box->fontMetrics.height(),
                       box->text,
                       box->rect,
                       int(subControl),
                       int(box->subControls),
                       int(box->textAlignment),
                       int(box->direction),
                       box->lineWidth,
                       box->midLineWidth,
                       uint(box->features),
                       uint(box->state)};
    if (auto it = m_places.constFind(key); it != m_places.cend())
        return *it;
    if (m_places.size() >= kMaxPlaces)
        m_places.clear();
    const QRect place = QProxyStyle::subControlRect(control, option, subControl, widget);
    m_places.insert(key, place);
    return place;
}

void CPanelCacheStyle::Install()
{
    if (qobject_cast<CPanelCacheStyle*>(QApplication::style()))
        return;
    QStyle* base = QStyleFactory::create(QApplication::style()->name());
    QApplication::setStyle(new CPanelCacheStyle(base));
}
