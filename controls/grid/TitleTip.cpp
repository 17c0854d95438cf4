// Title tip.
// PLACEHOLDER bodies, to be replaced by the title-tip work.
#include "TitleTip.h"

#include <QWidget>

CTitleTip::~CTitleTip() = default;

bool CTitleTip::Create(QWidget* pParentWnd)
{
    m_pParentWnd = pParentWnd; // PLACEHOLDER
    return false;
}

void CTitleTip::DestroyWindow()
{
    m_bCreated = false; // PLACEHOLDER
}

void CTitleTip::Show(QRect rectTitle, const QString& strTitle, int xoffset, const QRect* lpHoverRect,
                     const QFont* lpLogFont, GridColor crTextClr, GridColor crBackClr)
{
    (void)rectTitle; (void)strTitle; (void)xoffset; (void)lpHoverRect; // PLACEHOLDER
    (void)lpLogFont; (void)crTextClr; (void)crBackClr;
}

void CTitleTip::Hide() {} // PLACEHOLDER
