/*
 * Shows a cell's whole text in a frameless tool-tip window over the cell when the text is wider
 * than the cell, and passes mouse input on to the widgets beneath. Create binds the tip to a
 * parent, whose coordinates the cell rectangles are in; Show records the hover area in global
 * coordinates, measures the text and shows the tip only when the text does not fit. Mouse events
 * on the tip hide it and are posted again to the widget under the cursor. A press remembers its
 * target so that the matching release reaches the same widget. The tip also hides when the cursor
 * leaves the hover area or the program loses the focus window.
 */
#include "TitleTip.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleHints>
#include <QWindow>

CTitleTip::CTitleTip()
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      m_dwDblClickMsecs(QGuiApplication::styleHints()->mouseDoubleClickInterval())
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    // The program losing the focus hides the tip.
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* w) {
        if (!w)
            Hide();
    });
}

CTitleTip::~CTitleTip() = default;

bool CTitleTip::Create(QWidget* parent)
{
    if (m_bCreated)
        return true;
    // A scroll area (the grid) stands for its viewport, whose coordinates
    // the cell rectangles are in.
    if (auto* area = qobject_cast<QAbstractScrollArea*>(parent))
        parent = area->viewport();
    m_pParentWnd = parent;
    // With a null parent, the tip stays uncreated and Show does nothing.
    m_bCreated = parent != nullptr;
    return m_bCreated;
}

void CTitleTip::DestroyWindow()
{
    // Only marks the tip and hides it; the next Show creates it again with the stored parent.
    m_bCreated = false;
    hide();
}

void CTitleTip::Show(QRect rectTitle, const QString& text, int xoffset, const QRect* hoverRect,
                     const QFont* font, GridColor textColour, GridColor backColour)
{
    if (!m_bCreated && !Create(m_pParentWnd))
        return;
    // While the tip is visible, further Show calls are ignored until it hides.
    if (rectTitle.isEmpty() || isVisible() || !m_pParentWnd)
        return;

    // The hover area is kept in global coordinates, so it stays where the cell
    // is whatever the tip's own position.
    const QRect hover = (hoverRect ? *hoverRect : rectTitle).adjusted(0, 0, 1, 1);
    // The hover area is stored even when the tip is not shown below.
    m_rectHover = QRect(m_pParentWnd->mapToGlobal(hover.topLeft()), hover.size());

    if (!QGuiApplication::focusWindow())
        return;
    m_text = QLatin1Char(' ') + text + QLatin1Char(' ');
    m_font = font ? *font : m_pParentWnd->font();
    const int w = QFontMetrics(m_font).horizontalAdvance(m_text);
    const int left = rectTitle.left(), right = rectTitle.right();
    // For example, with left 0, right 100, xoffset 3 and a text width of 90, the check is 96 <=
    // 97, so the text fits and no tip appears.
    if (left + xoffset + w + xoffset <= right - xoffset)
        return;                                         // the text fits its cell

    // An invalid colour makes paintEvent use the palette's tool-tip colours.
    m_textColour = textColour == CLR_DEFAULT ? QColor() : GridToQColor(textColour);
    m_backColour = backColour == CLR_DEFAULT ? QColor() : GridToQColor(backColour);
    const QPoint topLeft = m_pParentWnd->mapToGlobal(QPoint(left + xoffset, rectTitle.top()));
    setGeometry(QRect(topLeft, QSize(w + xoffset, rectTitle.bottom() - rectTitle.top())));
    show();
    raise();
    update();
}

void CTitleTip::Hide()
{
    if (isVisible())
        hide();
}

void CTitleTip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QPalette pal = QApplication::palette();
    p.fillRect(rect(), m_backColour.isValid() ? m_backColour : pal.color(QPalette::ToolTipBase));
    p.setPen(m_textColour.isValid() ? m_textColour : pal.color(QPalette::ToolTipText));
    p.setFont(m_font);
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_text);
    p.setPen(pal.color(QPalette::WindowText));
    p.drawRect(rect().adjusted(0, 0, -1, -1));          // the popup's border
}

QWidget* CTitleTip::TargetAt(QPoint global) const
{
    // A point within the parent's area goes to the parent even where the tip covers it.
    if (m_pParentWnd && QRect(m_pParentWnd->mapToGlobal(QPoint(0, 0)), m_pParentWnd->size()).contains(global))
        return m_pParentWnd;
    QWidget* w = QApplication::widgetAt(global);
    // When the widget under the point is the tip itself, the event goes to the parent instead.
    return w == this ? m_pParentWnd.data() : w;
}

void CTitleTip::Forward(QEvent::Type type, QMouseEvent* e)
{
    const QPoint global = e->globalPosition().toPoint();
    // A release goes to the widget that got the press, so the press and release pairs stay
    // matched.
    QWidget* target = type == QEvent::MouseButtonRelease && m_pressTarget ? m_pressTarget.data() : TargetAt(global);
    if (!target)
        return;
    const QPointF local = target->mapFromGlobal(e->globalPosition());
    // The event is posted, so the target handles it after this handler returns.
    QCoreApplication::postEvent(target, new QMouseEvent(type, local, e->globalPosition(), e->button(),
                                                        e->buttons(), e->modifiers()));
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick)
        m_pressTarget = target;
}

void CTitleTip::mouseMoveEvent(QMouseEvent* e)
{
    // Moves inside the hover area keep the tip showing.
    if (m_rectHover.contains(e->globalPosition().toPoint()))
        return;
    Hide();
    Forward(QEvent::MouseMove, e);
}

void CTitleTip::mousePressEvent(QMouseEvent* e)
{
    Hide();
    QEvent::Type type = QEvent::MouseButtonPress;
    if (e->button() == Qt::LeftButton) {
        // A left click soon after the last one on the tip is a double click
        // on the cell beneath.
        if (m_lastLButtonDown.isValid() && m_lastLButtonDown.elapsed() <= m_dwDblClickMsecs)
            type = QEvent::MouseButtonDblClick;
        // Each left press restarts the timer, so every press within the interval of the one before
        // it becomes a double click.
        m_lastLButtonDown.start();
    }
    Forward(type, e);
}

void CTitleTip::mouseReleaseEvent(QMouseEvent* e)
{
    Forward(QEvent::MouseButtonRelease, e);
    m_pressTarget = nullptr;
}

void CTitleTip::mouseDoubleClickEvent(QMouseEvent* e)
{
    // Qt's double-click event is handled as a press, and the timer in mousePressEvent decides
    // whether it is forwarded as a double click.
    mousePressEvent(e);
}

void CTitleTip::leaveEvent(QEvent* e)
{
    QWidget::leaveEvent(e);
    // Leaving the tip's own window while the cursor stays over the cell keeps the tip showing.
    if (!m_rectHover.contains(QCursor::pos()))
        Hide();
}
