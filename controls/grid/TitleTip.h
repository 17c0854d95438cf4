// The small bordered popup a grid lays over a cell whose text does not fit,
// showing the whole text in the cell's font and colours while the mouse rests
// on the cell. It never takes the focus; it hides as soon as the mouse leaves
// the cell or a button is pressed, and passes that move or click on to the
// window beneath, so the grid is worked as if the tip were not there.
#pragma once

#include "GridDefs.h"

#include <QColor>
#include <QElapsedTimer>
#include <QEvent>
#include <QFont>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

class CTitleTip : public QWidget
{
    Q_OBJECT
public:
    CTitleTip();
    CTitleTip(const CTitleTip&) = delete;
    CTitleTip& operator=(const CTitleTip&) = delete;
    ~CTitleTip() override;

    // `parent` is the widget whose coordinates Show receives (the grid's
    // viewport; a scroll area given here stands for its viewport); moves and
    // clicks on the tip are passed to it.
    virtual bool Create(QWidget* parent);
    void DestroyWindow();

    // Shows `text` over `rectTitle` when it does not fit there. `hoverRect`
    // (null: rectTitle) is where the mouse may rest. Null font: the parent's;
    // CLR_DEFAULT colours: the tip's own.
    void Show(QRect rectTitle, const QString& text, int xoffset = 0, const QRect* hoverRect = nullptr,
              const QFont* font = nullptr, GridColor textColour = CLR_DEFAULT, GridColor backColour = CLR_DEFAULT);
    void Hide();
    bool IsCreated() const { return m_bCreated; }

    // Hover area in global coordinates, one pixel wider and higher than the cell.
    QRect HoverRect() const { return m_rectHover; }
    const QString& ShownText() const { return m_text; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    QWidget* TargetAt(QPoint global) const;
    void Forward(QEvent::Type type, QMouseEvent* e);

    QPointer<QWidget> m_pParentWnd;
    QRect m_rectHover;
    QString m_text;
    QFont m_font;
    QColor m_textColour;
    QColor m_backColour;
    QElapsedTimer m_lastLButtonDown;    // invalid until the first left click
    int m_dwDblClickMsecs;
    bool m_bCreated = false;
    QPointer<QWidget> m_pressTarget;    // where the release of a passed-on press goes
};
