// Grid control: construction and destruction, the default cells, the owner,
// font and palette changes.
#include "GridCtrl.h"

#include <QEvent>
#include <QPalette>
#include <QWidget>

namespace {

GridColor PaletteColour(const QWidget* w, QPalette::ColorRole role)
{
    return GridFromQColor(w->palette().color(QPalette::Active, role));
}

} // namespace

CGridCtrl::CGridCtrl(int nRows, int nCols, int nFixedRows, int nFixedCols, QWidget* parent)
    : QAbstractScrollArea(parent)
{
    // The viewport paints every pixel itself and follows the mouse without a
    // button held (border cursors, title tips).
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setAutoFillBackground(false);
    viewport()->setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);

    m_crWindowText = PaletteColour(this, QPalette::WindowText);
    m_crWindowColour = PaletteColour(this, QPalette::Base);
    m_cr3DFace = PaletteColour(this, QPalette::Button);
    m_crShadow = PaletteColour(this, QPalette::Dark);
    m_nRowsPerWheelNotch = GetMouseScrollLines();

    const QFont widgetFont = font();
    for (CGridDefaultCell* def : {&m_defCell, &m_defFixedColCell, &m_defFixedRowCell, &m_defCornerCell})
        def->SetFont(&widgetFont);
    SetupDefaultCells();
    m_crGridBkColour = m_crShadow;

    SetRowCount(nRows);
    SetColumnCount(nCols);
    SetFixedRowCount(nFixedRows);
    SetFixedColumnCount(nFixedCols);

    m_crTTipBackClr = CLR_DEFAULT;
    m_crTTipTextClr = CLR_DEFAULT;
    m_SelectedCellMap.Clear();
    m_PrevSelectedCellMap.Clear();

    Initialise();
}

CGridCtrl::~CGridCtrl()
{
    // Qt deletes child widgets only after this destructor has run, so an
    // open editor must not report into a half-destroyed grid: close it
    // without taking its text, and stop what could call back.
    CancelEditing();
    StopAutoScroll();
    m_TitleTip.DestroyWindow();
    m_DropTarget.Revoke();
    DeleteAllItems();
}

bool CGridCtrl::Initialise()
{
    // A sunken panel frame stands for the client edge.
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    m_TitleTip.Create(this);
    return true;
}

void CGridCtrl::SetupDefaultCells()
{
    for (CGridDefaultCell* def : {&m_defCell, &m_defFixedColCell, &m_defFixedRowCell, &m_defCornerCell}) {
        def->SetGrid(this);
        def->SetTextClr(m_crWindowText);
    }
    m_defCell.SetBackClr(m_crWindowColour);
    m_defFixedColCell.SetBackClr(m_cr3DFace);
    m_defFixedRowCell.SetBackClr(m_cr3DFace);
    m_defCornerCell.SetBackClr(m_cr3DFace);
}

CGridDefaultCell* CGridCtrl::GetDefaultCell(bool bFixedRow, bool bFixedCol) const
{
    auto* self = const_cast<CGridCtrl*>(this);
    if (bFixedRow && bFixedCol) return &self->m_defCornerCell;
    if (bFixedRow) return &self->m_defFixedRowCell;
    if (bFixedCol) return &self->m_defFixedColCell;
    return &self->m_defCell;
}

bool CGridCtrl::IsValid(const CCellRange& range) const
{
    return range.IsValid() && range.GetMaxRow() < m_nRows && range.GetMaxCol() < m_nCols;
}

void CGridCtrl::SetSelectionEnabled(bool bEnable)
{
    // A selection left behind would still be drawn and cut while
    // IsCellSelected denies it.
    if (!bEnable) DropSelection();
    m_bEnableSelection = bEnable;
}

void CGridCtrl::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    switch (event->type()) {
    case QEvent::FontChange:
        OnSetFont(font());
        break;
    case QEvent::PaletteChange:
    case QEvent::ApplicationPaletteChange:
        OnSysColorChange();
        break;
    default:
        break;
    }
}

void CGridCtrl::OnSysColorChange()
{
    const GridColor windowText = PaletteColour(this, QPalette::WindowText);
    const GridColor window = PaletteColour(this, QPalette::Base);
    const GridColor shadow = PaletteColour(this, QPalette::Dark);
    // Colours that followed the system follow it again; colours the caller
    // set are kept. The fixed default cells keep their 3D-face background.
    for (CGridDefaultCell* def : {&m_defCell, &m_defFixedRowCell, &m_defFixedColCell, &m_defCornerCell}) {
        if (def->GetTextClr() == m_crWindowText) def->SetTextClr(windowText);
        if (def->GetBackClr() == m_crWindowColour) def->SetBackClr(window);
    }
    if (m_crGridBkColour == m_crShadow) m_crGridBkColour = shadow;
    m_crWindowText = windowText;
    m_crWindowColour = window;
    m_cr3DFace = PaletteColour(this, QPalette::Button);
    m_crShadow = shadow;
    if (m_bAllowDraw) viewport()->update();
}

void CGridCtrl::OnSetFont(const QFont& font)
{
    // Rows and columns already sized keep their sizes; new ones take the
    // new defaults.
    for (CGridDefaultCell* def : {&m_defCell, &m_defFixedColCell, &m_defFixedRowCell, &m_defCornerCell})
        def->SetFont(&font);
    if (m_bAllowDraw) viewport()->update();
}
