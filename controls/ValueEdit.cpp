#include "ValueEdit.h"

#include <QEvent>
#include <QImage>
#include <QList>
#include <QMetaObject>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>

// What the ancestors of one parent's value edits draw under them: a child of
// that parent, shared by its value edits. The chain runs from the parent up
// to the first ancestor that paints its whole area (a window, a widget that
// fills its background, an opaque one), which is drawn with its background;
// the others are drawn over it, each only its own drawing, as Qt draws them
// in the window. Any paint of one of them may have changed what lies under
// the edits (a new palette, a group box resized), so it lets the picture
// go, and the edits near what it repainted are repainted (Qt leaves opaque
// children out of their ancestors' repaints); the next paint of an edit
// makes the picture again from the chain as it is then.
class CValueEditBackdrop : public QObject {
public:
    explicit CValueEditBackdrop(QWidget* parent) : QObject(parent) {}

    // The backdrop of `parent`, made at its first use.
    static CValueEditBackdrop* Of(QWidget* parent)
    {
        for (QObject* child : parent->children())
            if (auto* backdrop = dynamic_cast<CValueEditBackdrop*>(child))
                return backdrop;
        return new CValueEditBackdrop(parent);
    }

    // Notes that `edit` paints now over what Qt painted behind it.
    void PaintedPlain(CValueEdit* edit)
    {
        if (!ChainHolds())
            Watch();
        edit->m_paintedIn = m_ancestorPaints;
    }

    // Paints `region` of `edit` (a child of this backdrop's parent) as its
    // ancestors would have painted it.
    void Paint(QPainter* painter, CValueEdit* edit, const QRegion& region)
    {
        PaintedPlain(edit);
        const QRect at = edit->geometry();
        if (edit->m_coveredBy != m_generation || edit->m_coveredAt != at || m_image.isNull()) {
            if (m_image.isNull() || !(QRegion(at) - m_made).isEmpty())
                Make(at);
            edit->m_coveredBy = m_generation;
            edit->m_coveredAt = at;
        }
        const qreal dpr = m_image.devicePixelRatio();
        for (const QRect& r : region) {
            const QRectF source(QPointF(r.topLeft() + at.topLeft()) * dpr, QSizeF(r.size()) * dpr);
            painter->drawImage(QRectF(r), m_image, source);
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !s_making) {
            m_image = QImage(); // made again at the next paint of an edit
            ++m_ancestorPaints;
            // Qt repaints an ancestor without the opaque edits on it: those
            // near what it repainted are repainted over what it drew now,
            // unless they are already in the same pass.
            auto* w = static_cast<QWidget*>(watched);
            const QRect near = static_cast<QPaintEvent*>(event)->region().boundingRect().adjusted(-1, -1, 1, 1);
            if (w == Parent() || w->isAncestorOf(Parent()))
                m_near |= near.translated(-Parent()->mapTo(w, QPoint(0, 0)));
            else
                m_near = Parent()->rect(); // no longer an ancestor: all of them
            if (!m_checkPosted) {
                m_checkPosted = true;
                QMetaObject::invokeMethod(this, [this] { RepaintStale(); }, Qt::QueuedConnection);
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    static bool PaintsWhole(const QWidget* w)
    {
        return w->isWindow() || w->autoFillBackground() || w->testAttribute(Qt::WA_OpaquePaintEvent);
    }

    QWidget* Parent() const { return static_cast<QWidget*>(parent()); }

    // Whether the ancestors are still those watched.
    bool ChainHolds() const
    {
        const QWidget* w = Parent();
        for (const QPointer<QWidget>& link : m_chain) {
            if (link != w)
                return false;
            if (PaintsWhole(w))
                return true;
            w = w->parentWidget();
        }
        return false;
    }

    void Watch()
    {
        for (const QPointer<QWidget>& link : m_chain)
            if (link)
                link->removeEventFilter(this);
        m_chain.clear();
        for (QWidget* w = Parent(); w; w = w->parentWidget()) {
            m_chain.append(w);
            w->installEventFilter(this);
            if (PaintsWhole(w))
                break;
        }
        m_image = QImage();
    }

    // Draws the chain under every value edit of the parent and under `at`.
    void Make(const QRect& at)
    {
        QWidget* parent = Parent();
        QRegion need(at);
        for (QObject* child : parent->children())
            if (auto* edit = qobject_cast<CValueEdit*>(child); edit && edit->isVisible())
                need += edit->geometry();
        need &= parent->rect();
        const qreal dpr = parent->devicePixelRatioF();
        const QSize size = parent->size() * dpr;
        if (m_image.size() != size || m_image.devicePixelRatio() != dpr) {
            // Opaque: the chain's first widget fills the area, and the edits
            // copy it without blending.
            m_image = QImage(size, QImage::Format_RGB32);
            m_image.setDevicePixelRatio(dpr);
        }
        s_making = true;
        for (qsizetype i = m_chain.size() - 1; i >= 0; --i) {
            QWidget* w = m_chain[i];
            if (!w)
                continue;
            const QPoint origin = parent->mapTo(w, QPoint(0, 0));
            const QRegion source = need.translated(origin) & w->rect();
            if (source.isEmpty())
                continue;
            // Qt places the top left of the region's bounds at the offset.
            w->render(&m_image, source.boundingRect().topLeft() - origin, source,
                      i == m_chain.size() - 1 ? QWidget::DrawWindowBackground : QWidget::RenderFlags());
        }
        s_making = false;
        m_made = need;
        ++m_generation;
    }

    // The edits near what an ancestor repainted that have not been painted
    // since.
    void RepaintStale()
    {
        m_checkPosted = false;
        const QRect near = m_near;
        m_near = QRect();
        for (QObject* child : Parent()->children())
            if (auto* edit = qobject_cast<CValueEdit*>(child);
                edit && edit->geometry().intersects(near) && edit->m_paintedIn != m_ancestorPaints)
                edit->update();
    }

    QList<QPointer<QWidget>> m_chain; // the parent first
    QImage m_image;                   // the parent's area; drawn where m_made says
    QRegion m_made;                   // in the parent's coordinates
    quint64 m_generation = 0;     // pictures made
    quint64 m_ancestorPaints = 0; // paints of the chain seen
    QRect m_near; // in the parent's coordinates
    bool m_checkPosted = false;
    static inline bool s_making = false;
};

CValueEdit::CValueEdit(QWidget* parent) : QLineEdit(parent) {}

void CValueEdit::paintEvent(QPaintEvent* event)
{
    if (QWidget* parent = parentWidget()) {
        if (!m_backdrop || m_backdrop->parent() != parent)
            m_backdrop = CValueEditBackdrop::Of(parent);
        if (testAttribute(Qt::WA_OpaquePaintEvent)) {
            QPainter painter(this);
            m_backdrop->Paint(&painter, this, event->region());
        } else {
            // The first paint (a form shown, often only briefly) is Qt's:
            // what lies behind was painted with it. The picture of it is
            // made at the next paint, a refresh.
            m_backdrop->PaintedPlain(this);
            setAttribute(Qt::WA_OpaquePaintEvent);
        }
    }
    QLineEdit::paintEvent(event);
}
