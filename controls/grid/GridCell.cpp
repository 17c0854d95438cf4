// Grid cells: attributes, default resolution, copying and the default cells.
#include "GridCell.h"

#include "GridCtrl.h"

#include <QApplication>
#include <QFontMetrics>
#include <QWidget>

namespace {

// Format of the default cells: single line, vertically centred, no prefix
// characters, an ellipsis when the text is cut.
constexpr unsigned kDefaultFormat = DT_NOPREFIX | DT_END_ELLIPSIS | DT_SINGLELINE | DT_VCENTER;

} // namespace

// Picks the default cell whose kind matches this cell's fixed-row and fixed-column bits: for
// example, a cell with only STATE_FIXEDROW set gets GetDefaultCell(true, false). Without a grid
// there is none, and every attribute left at its marker then resolves to 0 or null.
CGridCellBase* CGridCellBase::GetDefaultCell() const
{
    const CGridCtrl* grid = GetGrid();
    if (!grid) return nullptr;
    return grid->GetDefaultCell((m_nState & STATE_FIXEDROW) != 0, (m_nState & STATE_FIXEDCOL) != 0);
}

CGridCellBase& CGridCellBase::operator=(const CGridCellBase& cell)
{
    if (this == &cell) return *this;
    SetGrid(cell.GetGrid());
    SetText(&cell.GetText());
    SetImage(cell.GetImage());
    SetData(cell.GetData());
    SetState(cell.GetState());
    SetFormat(cell.GetFormat());
    SetTextClr(cell.GetTextClr());
    SetBackClr(cell.GetBackClr());
    // A cell without its own font would report its default cell's font from GetFont. Passing null
    // instead keeps the copy following whatever default cell it ends up under.
    SetFont(cell.IsDefaultFont() ? nullptr : cell.GetFont());
    SetMargin(cell.GetMargin());
    return *this;
}

bool CGridCellBase::OnSetCursor()
{
    if (CGridCtrl* grid = GetGrid()) grid->viewport()->setCursor(Qt::ArrowCursor);
    return true;
}

CGridCell::CGridCell() = default;

CGridCell::~CGridCell() = default;

void CGridCell::SetFont(const QFont* font)
{
    if (!font) {
        m_plfFont.reset();
        return;
    }
    // An existing font object is overwritten in place rather than allocated again.
    if (m_plfFont) *m_plfFont = *font;
    else m_plfFont = std::make_unique<QFont>(*font);
}

unsigned CGridCell::GetFormat() const
{
    // unsigned(-1) marks a format that was never set, so a format set on purpose is returned as it
    // is.
    if (m_nFormat != unsigned(-1)) return m_nFormat;
    // A default cell left at the marker resolves to itself: no value.
    const CGridCellBase* def = GetDefaultCell();
    return def && def != this ? def->GetFormat() : 0;
}

const QFont* CGridCell::GetFont() const
{
    if (m_plfFont) return m_plfFont.get();
    const CGridCellBase* def = GetDefaultCell();
    return def && def != this ? def->GetFont() : nullptr;
}

QFont CGridCell::GetFontObject() const
{
    const QFont* font = GetFont();
    return font ? *font : QApplication::font();
}

unsigned CGridCell::GetMargin() const
{
    if (m_nMargin != unsigned(-1)) return m_nMargin;
    // A default cell left at the marker resolves to itself: no value.
    const CGridCellBase* def = GetDefaultCell();
    return def && def != this ? def->GetMargin() : 0;
}

QWidget* CGridCell::GetEditWnd() const
{
    // The grid owns the single open editor and looks it up by this cell's address; a cell detached
    // from any grid has none.
    return m_pGrid ? m_pGrid->GetInPlaceEditor(this) : nullptr;
}

void CGridCell::Reset()
{
    // Puts every attribute back to its default marker and detaches the cell from its grid. This
    // also frees any font of its own, so the cell then resolves like a freshly made one.
    CGridCellBase::Reset();
    m_strText.clear();
    m_nImage = -1;
    m_nFormat = unsigned(-1);
    m_nMargin = unsigned(-1);
    m_pGrid = nullptr;
    m_bEditing = false;
    m_crFgClr = CLR_DEFAULT;
    m_crBkClr = CLR_DEFAULT;
    m_plfFont.reset();
}

void CGridCell::OnEndEdit()
{
    m_bEditing = false;
}

CGridDefaultCell::CGridDefaultCell()
{
    // The format is stored directly because a default cell has nothing to resolve it from. Inside
    // this constructor, SetFont dispatches to CGridDefaultCell::SetFont, so the margin, width and
    // height are sized from the application font.
    m_nFormat = kDefaultFormat;
    const QFont font = QApplication::font();
    SetFont(&font);
}

void CGridDefaultCell::SetFont(const QFont* font)
{
    if (!font) return;
    m_Font = *font;
    // Storing the font as the cell's own as well makes IsDefaultFont false. A copy made from a
    // default cell therefore takes this font as its own font.
    CGridCell::SetFont(font);
    const QFontMetrics fm(m_Font);
    SetMargin(unsigned(fm.horizontalAdvance(QStringLiteral(" "))));
    m_nWidth = fm.horizontalAdvance(QStringLiteral(" XXXXXXXXXXXX "));
    // With a font 16 pixels high, the default height is 16 * 3 / 2 = 24.
    m_nHeight = fm.height() * 3 / 2;
}
