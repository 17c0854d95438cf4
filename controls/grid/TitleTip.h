// Title tip: a small popup over a cell whose text does not fit, showing the
// whole text in the cell's font and colours while the mouse rests there.
// The object lives as a member of its grid; its window exists from Create
// until DestroyWindow.
#pragma once

#include "GridDefs.h"

#include <QFont>
#include <QPointer>
#include <QRect>
#include <QString>

class QWidget;

class CTitleTip {
public:
    CTitleTip() = default;
    CTitleTip(const CTitleTip&) = delete;
    CTitleTip& operator=(const CTitleTip&) = delete;
    virtual ~CTitleTip();

    virtual bool Create(QWidget* pParentWnd);
    void DestroyWindow();
    // rectTitle and hoverRect in the parent's coordinates; null hoverRect
    // means rectTitle, null font the parent's font, CLR_DEFAULT colours the
    // tip's own.
    void Show(QRect rectTitle, const QString& strTitle, int xoffset = 0, const QRect* lpHoverRect = nullptr,
              const QFont* lpLogFont = nullptr, GridColor crTextClr = CLR_DEFAULT, GridColor crBackClr = CLR_DEFAULT);
    void Hide();
    bool IsCreated() const { return m_bCreated; }

protected:
    QWidget* m_pParentWnd = nullptr;
    QRect m_rectTitle;
    QRect m_rectHover;
    bool m_bCreated = false;
};
