// Grid control: the shape of the table (row and column counts, fixed
// counts, sizes) and access to its cells, including the transient cell of
// virtual mode.
//
// Invariants kept here: m_arRowHeights and m_RowData hold m_nRows entries
// (m_RowData none in virtual mode), m_arColWidths and every row m_nCols;
// the fixed counts never exceed the counts; cells in fixed rows and columns
// carry their fixed bits; a size of 0 hides its row or column.
#include "GridCtrl.h"
#include "GridLogic.h"

#include <QScrollBar>

#include <algorithm>
#include <new>

// A negative count is refused, and an unchanged count returns true. The top-left cell is reset,
// the fixed count is clamped and a focus outside the new range is dropped. Virtual mode changes
// only the heights and drops stale selection keys. Shrinking destroys cells and row vectors from
// the end. Growing can stop early on failed allocation, keeping the rows already made and
// returning false. The grid is still marked modified and redrawn.
bool CGridCtrl::SetRowCount(int nRows)
{
    if (nRows < 0) return false;
    if (nRows == m_nRows) return true;
    CancelEditing();

    bool bResult = true;
    m_idTopLeftCell = CCellID();
    if (nRows < m_nFixedRows) m_nFixedRows = nRows;
    if (m_idCurrentCell.row >= nRows) SetFocusCell(-1, -1);

    if (m_bVirtualMode) {
        // New rows take the default cell's height.
        m_arRowHeights.resize(size_t(nRows), unsigned(m_defCell.GetHeight()));
        m_nRows = nRows;
        ForgetKeysOutside();
    } else if (nRows < m_nRows) {
        for (int row = nRows; row < m_nRows; ++row) {
            for (int col = 0; col < m_nCols; ++col) DestroyCell(row, col);
            delete m_RowData[size_t(row)];
        }
        m_nRows = nRows;
        m_RowData.resize(size_t(nRows));
        m_arRowHeights.resize(size_t(nRows));
    } else {
        // Rows are completed one at a time, so after a failure m_nRows
        // counts exactly the rows that exist and are full.
        try {
            m_RowData.reserve(size_t(nRows));
            m_arRowHeights.reserve(size_t(nRows));
            for (int row = m_nRows; row < nRows; ++row) {
                auto pRow = std::make_unique<GRID_ROW>(size_t(m_nCols), nullptr);
                // The row owns its new cells until it is pushed. If a CreateCell throws, the cells
                // made so far are deleted before the failure reaches the outer handler.
                try {
                    for (int col = 0; col < m_nCols; ++col) (*pRow)[size_t(col)] = CreateCell(row, col);
                } catch (const std::bad_alloc&) {
                    for (CGridCellBase* cell : *pRow) delete cell;
                    throw;
                }
                // The reserves above mean these pushes do not reallocate. The height and the row
                // go in before m_nRows grows, so the arrays never lag the count.
                m_arRowHeights.push_back(unsigned(m_defCell.GetHeight()));
                m_RowData.push_back(pRow.release());
                ++m_nRows;
            }
        } catch (const std::bad_alloc&) {
            bResult = false;
        }
    }

    SetModified(true, -1, -1);
    ResetScrollBars();
    if (m_bAllowDraw) viewport()->update();
    return bResult;
}

// This follows SetRowCount, except that a failed grow leaves every row at the old count. A sort
// column is forgotten and its row 0 cell is repainted. New columns take the width of the
// fixed-column default cell.
bool CGridCtrl::SetColumnCount(int nCols)
{
    if (nCols < 0) return false;
    if (nCols == m_nCols) return true;
    CancelEditing();

    bool bResult = true;
    m_idTopLeftCell = CCellID();
    if (nCols < m_nFixedCols) m_nFixedCols = nCols;
    if (m_idCurrentCell.col >= nCols) SetFocusCell(-1, -1);

    if (m_bVirtualMode) {
        m_arColWidths.resize(size_t(nCols), unsigned(m_defFixedColCell.GetWidth()));
        m_nCols = nCols;
        ForgetKeysOutside();
    } else if (nCols < m_nCols) {
        for (int row = 0; row < m_nRows; ++row)
            for (int col = nCols; col < m_nCols; ++col) DestroyCell(row, col);
        // The cells past nCols were deleted just above, so this resize only drops their stale
        // pointers.
        for (GRID_ROW* pRow : m_RowData) pRow->resize(size_t(nCols));
        m_arColWidths.resize(size_t(nCols));
        m_nCols = nCols;
    } else {
        // Everything is reserved first; if a cell cannot be made, every row
        // goes back to the old column count, so no row is ever shorter or
        // longer than m_nCols.
        const int nOldCols = m_nCols;
        try {
            m_arColWidths.reserve(size_t(nCols));
            for (GRID_ROW* pRow : m_RowData) pRow->reserve(size_t(nCols));
        } catch (const std::bad_alloc&) {
            return false;
        }
        // Rows are lengthened with nulls before any cell is made. A failure can then delete
        // exactly the new slots, and deleting a null does nothing.
        for (GRID_ROW* pRow : m_RowData) pRow->resize(size_t(nCols), nullptr);
        m_arColWidths.resize(size_t(nCols), unsigned(m_defFixedColCell.GetWidth()));
        try {
            for (int row = 0; row < m_nRows; ++row)
                for (int col = nOldCols; col < nCols; ++col)
                    (*m_RowData[size_t(row)])[size_t(col)] = CreateCell(row, col);
            // m_nCols grows only once every row is full.
            m_nCols = nCols;
        } catch (const std::bad_alloc&) {
            for (GRID_ROW* pRow : m_RowData) {
                for (int col = nOldCols; col < nCols; ++col) delete (*pRow)[size_t(col)];
                pRow->resize(size_t(nOldCols));
            }
            m_arColWidths.resize(size_t(nOldCols));
            bResult = false;
        }
    }

    if (m_nSortColumn >= 0) {
        InvalidateCellRect(0, m_nSortColumn);
        m_nSortColumn = -1;
    }
    m_bModified = true;
    ResetScrollBars();
    if (m_bAllowDraw) viewport()->update();
    return bResult;
}

// Any change drops the selection, the focus and the top-left cell. Outside virtual mode, rows that
// become fixed gain STATE_FIXED and STATE_FIXEDROW and lose their own colours, so the fixed
// defaults show. In virtual mode VirtualCell computes these bits on each request, so nothing is
// stored.
bool CGridCtrl::SetFixedRowCount(int nFixedRows)
{
    if (nFixedRows < 0) return false;
    if (nFixedRows == m_nFixedRows) return true;
    CancelEditing();

    DropSelection();
    SetFocusCell(-1, -1);
    m_idTopLeftCell = CCellID();

    // Rows are added first when needed. The count is checked again because SetRowCount can stop
    // with fewer rows than asked.
    if (nFixedRows > m_nRows && (!SetRowCount(nFixedRows) || m_nRows < nFixedRows)) return false;

    if (!m_bVirtualMode) {
        for (int row = m_nFixedRows; row < nFixedRows; ++row)
            for (int col = 0; col < m_nCols; ++col) {
                SetItemState(row, col, StoredState(row, col) | STATE_FIXED | STATE_FIXEDROW);
                if (CGridCellBase* cell = GetCell(row, col)) {
                    cell->SetBackClr(CLR_DEFAULT);
                    cell->SetTextClr(CLR_DEFAULT);
                }
            }
        for (int row = nFixedRows; row < m_nFixedRows; ++row)
            for (int col = 0; col < m_nCols; ++col) {
                // A cell in a fixed column stays fixed and loses only its fixed-row bit. Other
                // cells lose both bits and their colours.
                if (col < m_nFixedCols) {
                    SetItemState(row, col, StoredState(row, col) & ~unsigned(STATE_FIXEDROW));
                } else {
                    SetItemState(row, col, StoredState(row, col) & ~unsigned(STATE_FIXED | STATE_FIXEDROW));
                    if (CGridCellBase* cell = GetCell(row, col)) {
                        cell->SetBackClr(CLR_DEFAULT);
                        cell->SetTextClr(CLR_DEFAULT);
                    }
                }
            }
    }

    m_nFixedRows = nFixedRows;
    if (m_bAllowDraw) viewport()->update();
    return true;
}

// The column form of SetFixedRowCount: columns are added first, then selection and focus are
// dropped. Cells still in a fixed row keep STATE_FIXED when their column stops being fixed.
bool CGridCtrl::SetFixedColumnCount(int nFixedCols)
{
    if (nFixedCols < 0) return false;
    if (nFixedCols == m_nFixedCols) return true;
    CancelEditing();

    if (nFixedCols > m_nCols && (!SetColumnCount(nFixedCols) || m_nCols < nFixedCols)) return false;
    if (m_idCurrentCell.col < nFixedCols) SetFocusCell(-1, -1);

    DropSelection();
    SetFocusCell(-1, -1);
    m_idTopLeftCell = CCellID();

    if (!m_bVirtualMode) {
        for (int row = 0; row < m_nRows; ++row) {
            for (int col = m_nFixedCols; col < nFixedCols; ++col) {
                SetItemState(row, col, StoredState(row, col) | STATE_FIXED | STATE_FIXEDCOL);
                if (CGridCellBase* cell = GetCell(row, col)) {
                    cell->SetBackClr(CLR_DEFAULT);
                    cell->SetTextClr(CLR_DEFAULT);
                }
            }
            for (int col = nFixedCols; col < m_nFixedCols; ++col) {
                if (row < m_nFixedRows) {
                    SetItemState(row, col, StoredState(row, col) & ~unsigned(STATE_FIXEDCOL));
                } else {
                    SetItemState(row, col, StoredState(row, col) & ~unsigned(STATE_FIXED | STATE_FIXEDCOL));
                    if (CGridCellBase* cell = GetCell(row, col)) {
                        cell->SetBackClr(CLR_DEFAULT);
                        cell->SetTextClr(CLR_DEFAULT);
                    }
                }
            }
        }
    }

    m_nFixedCols = nFixedCols;
    if (m_bAllowDraw) viewport()->update();
    return true;
}

// Empties the grid in either mode. Outside virtual mode every cell and row vector is deleted; then
// all sizes and counts go to 0 and the focus and top-left cell are reset. With no cells left, no
// cell's bits can disagree with the selection map, so the untracked flag is cleared.
bool CGridCtrl::DeleteAllItems()
{
    CancelEditing();
    DropSelection();
    SetFocusCell(-1, -1);

    m_arColWidths.clear();
    m_arRowHeights.clear();
    if (!m_bVirtualMode) {
        // The loop walks m_RowData's own size, with m_nCols cells per row as the invariant holds.
        for (int row = 0; row < int(m_RowData.size()); ++row) {
            for (int col = 0; col < m_nCols; ++col) DestroyCell(row, col);
            delete m_RowData[size_t(row)];
        }
    }
    m_RowData.clear();
    m_bSelectionBitsUntracked = false;

    m_idCurrentCell = CCellID();
    m_idTopLeftCell = CCellID();
    m_nRows = m_nFixedRows = m_nCols = m_nFixedCols = 0;
    ResetScrollBars();
    SetModified(true, -1, -1);
    return true;
}

// Gives -1 outside the grid, so paint and print loops that skip sizes of 0 or less treat it like a
// hidden row.
int CGridCtrl::GetRowHeight(int nRow) const
{
    if (nRow < 0 || nRow >= m_nRows) return -1;
    return int(m_arRowHeights[size_t(nRow)]);
}

int CGridCtrl::GetColumnWidth(int nCol) const
{
    if (nCol < 0 || nCol >= m_nCols) return -1;
    return int(m_arColWidths[size_t(nCol)]);
}

// A height of 0 hides the row and a negative height is refused. Only the scroll bars are
// recomputed, with no repaint.
bool CGridCtrl::SetRowHeight(int nRow, int height)
{
    if (nRow < 0 || nRow >= m_nRows || height < 0) return false;
    m_arRowHeights[size_t(nRow)] = unsigned(height);
    ResetScrollBars();
    return true;
}

bool CGridCtrl::SetColumnWidth(int nCol, int width)
{
    if (nCol < 0 || nCol >= m_nCols || width < 0) return false;
    m_arColWidths[size_t(nCol)] = unsigned(width);
    ResetScrollBars();
    return true;
}

// The style picks the rows: GVS_HEADER takes the fixed rows and GVS_DATA the rest. With 1 fixed
// row of 10 and GVS_DATA alone, rows 1..9 are measured. With neither bit, no row is measured and
// the width becomes 0. Hidden columns are refused, so auto sizing never unhides one.
bool CGridCtrl::AutoSizeColumn(int nCol, unsigned nAutoSizeStyle, bool bResetScroll)
{
    if (nCol < 0 || nCol >= m_nCols || GetColumnWidth(nCol) < 1) return false;
    const unsigned style = nAutoSizeStyle ? nAutoSizeStyle : m_nAutoSizeColumnStyle;
    const int first = (style & GVS_HEADER) ? 0 : m_nFixedRows;
    const int last = (style & GVS_DATA) ? m_nRows - 1 : m_nFixedRows - 1;

    // In virtual mode the owner is hinted about the range before the reads, and the hint is
    // cleared after them.
    if (m_bVirtualMode) SendCacheHintToParent(CCellRange(first, nCol, last, nCol));
    int width = 0;
    for (int row = first; row <= last; ++row)
        if (CGridCellBase* cell = GetCell(row, nCol)) width = std::max(width, cell->GetCellExtent(nullptr).width());
    if (m_bVirtualMode) SendCacheHintToParent(CCellRange(-1, -1, -1, -1));

    m_arColWidths[size_t(nCol)] = unsigned(width);
    if (bResetScroll) ResetScrollBars();
    return true;
}

// Measures every column of the row. If the row has no cells, its height becomes 0 and the row is
// hidden.
bool CGridCtrl::AutoSizeRow(int nRow, bool bResetScroll)
{
    if (nRow < 0 || nRow >= m_nRows || GetRowHeight(nRow) < 1) return false;

    if (m_bVirtualMode) SendCacheHintToParent(CCellRange(nRow, 0, nRow, m_nCols - 1));
    int height = 0;
    for (int col = 0; col < m_nCols; ++col)
        if (CGridCellBase* cell = GetCell(nRow, col)) height = std::max(height, cell->GetCellExtent(nullptr).height());
    if (m_bVirtualMode) SendCacheHintToParent(CCellRange(-1, -1, -1, -1));

    m_arRowHeights[size_t(nRow)] = unsigned(height);
    if (bResetScroll) ResetScrollBars();
    return true;
}

// A horizontal bar flagged by bit 0 of m_nBarState is switched off first. ExpandWidthsToFit then
// widens the columns from firstCol to the viewport's width. Unchanged widths cause no redraw and
// no scroll bar reset.
void CGridCtrl::ExpandColumnsToFit(bool bExpandFixed)
{
    if (bExpandFixed ? m_nCols <= 0 : m_nCols <= m_nFixedCols) return;
    if (m_nBarState & 1) {
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_nBarState &= ~1;
    }
    const int firstCol = bExpandFixed ? 0 : m_nFixedCols;
    const std::vector<unsigned> widths = gridlogic::ExpandWidthsToFit(m_arColWidths, firstCol, viewport()->width());
    if (widths == m_arColWidths) return;
    m_arColWidths = widths;
    if (m_bAllowDraw) viewport()->update();
    ResetScrollBars();
}

// Returns null anywhere outside the grid. In virtual mode each call refills and returns the same
// transient cell, so a pointer kept from an earlier call shows the last place asked about.
CGridCellBase* CGridCtrl::GetCell(int nRow, int nCol) const
{
    if (nRow < 0 || nRow >= m_nRows || nCol < 0 || nCol >= m_nCols) return nullptr;
    if (m_bVirtualMode) return VirtualCell(nRow, nCol);
    if (size_t(nRow) >= m_RowData.size()) return nullptr;
    const GRID_ROW* pRow = m_RowData[size_t(nRow)];
    return pRow ? (*pRow)[size_t(nCol)] : nullptr;
}

// Seeds a request with the default cell for the place's fixed kind. The state bits come from the
// selection, the fixed counts and the focus. The callback, or else the parent, may change the
// request, and the answer is copied into the one cached cell. const is cast away because both the
// cache and the parent request change the grid.
CGridCellBase* CGridCtrl::VirtualCell(int nRow, int nCol) const
{
    auto* self = const_cast<CGridCtrl*>(this);
    const bool fixedRow = nRow < m_nFixedRows;
    const bool fixedCol = nCol < m_nFixedCols;
    const CGridDefaultCell* def = GetDefaultCell(fixedRow, fixedCol);

    GRIDDISPINFO info;
    GRIDITEMINFO& item = info.item;
    item.row = nRow;
    item.col = nCol;
    item.mask = GVIF_ALL;
    item.nState = 0;
    item.nFormat = def->GetFormat();
    item.iImage = def->GetImage();
    item.crBkClr = def->GetBackClr();
    item.crFgClr = def->GetTextClr();
    item.lParam = def->GetData();
    item.lfFont = def->GetFontObject();
    item.nMargin = def->GetMargin();
    if (IsCellSelected(nRow, nCol)) item.nState |= STATE_SELECTED;
    if (fixedRow) item.nState |= STATE_FIXED | STATE_FIXEDROW;
    if (fixedCol) item.nState |= STATE_FIXED | STATE_FIXEDCOL;
    if (CCellID(nRow, nCol) == m_idCurrentCell) item.nState |= STATE_FOCUSED;

    // A set callback takes precedence over the parent, which is then not asked at all.
    if (m_pfnCallback) m_pfnCallback(&info, m_lParam);
    else self->SendDisplayRequestToParent(&info);

    // One transient cell per grid; it holds until the next GetCell.
    if (!m_pVirtualCell) self->m_pVirtualCell = std::make_unique<CGridCell>();
    CGridCell* cell = m_pVirtualCell.get();
    cell->SetGrid(self);
    cell->SetState(item.nState);
    cell->SetFormat(item.nFormat);
    cell->SetImage(item.iImage);
    cell->SetData(item.lParam);
    cell->SetBackClr(item.crBkClr);
    cell->SetTextClr(item.crFgClr);
    cell->SetFont(&item.lfFont);
    cell->SetMargin(item.nMargin);
    cell->SetText(&item.strText);
    return cell;
}

void CGridCtrl::ForgetKeysOutside()
{
    // In virtual mode no cell is destroyed to take its key along; places
    // that left the grid must not stay selected.
    std::vector<CCellID> gone;
    // Keys are collected first and removed afterwards, so the map is not changed while it is being
    // walked.
    for (const CCellID id : m_SelectedCellMap)
        if (!IsValid(id)) gone.push_back(id);
    for (const CCellID id : gone) m_SelectedCellMap.Remove(id.row, id.col);
}

void CGridCtrl::SetVirtualMode(bool bVirtual)
{
    if (bVirtual == m_bVirtualMode) return;
    // The two modes keep their cells differently; the grid starts empty in
    // the new one.
    DeleteAllItems();
    m_bVirtualMode = bVirtual;
}

// Refused in virtual mode and outside the grid. The cell being replaced is not deleted here. If
// either the old or the new cell is selected, the cells' selection bits may no longer match the
// map, so m_bSelectionBitsUntracked is set. The change is counted in m_nCellChanges, as creation
// and destruction are.
bool CGridCtrl::SetCell(int nRow, int nCol, CGridCellBase* pCell)
{
    if (m_bVirtualMode || !IsValid(nRow, nCol) || size_t(nRow) >= m_RowData.size() || !m_RowData[size_t(nRow)])
        return false;
    CancelEditing();
    ++m_nCellChanges;
    if (m_SelectedCellMap.Contains(nRow, nCol) || (pCell && (pCell->GetState() & STATE_SELECTED)))
        m_bSelectionBitsUntracked = true;
    if (pCell) pCell->SetCoords(nRow, nCol);
    (*m_RowData[size_t(nRow)])[size_t(nCol)] = pCell;
    return true;
}

QString CGridCtrl::GetItemText(int nRow, int nCol) const
{
    const CGridCellBase* cell = GetCell(nRow, nCol);
    return cell ? cell->GetText() : QString();
}

bool CGridCtrl::SetItemText(int nRow, int nCol, const QString& str)
{
    // Refused in virtual mode, where GetCell gives only the transient cell.
    if (m_bVirtualMode) return false;
    CGridCellBase* cell = GetCell(nRow, nCol);
    if (!cell) return false;
    cell->SetText(&str);
    SetModified(true, nRow, nCol);
    return true;
}

unsigned CGridCtrl::GetItemState(int nRow, int nCol) const
{
    const CGridCellBase* cell = GetCell(nRow, nCol);
    return cell ? cell->GetState() : 0;
}

// The state stored for a place. Virtual mode keeps only the selected bit, in the map, because
// fixed and focus bits are computed per request; otherwise it is the cell's own bits.
// SetFixedRowCount and SetFixedColumnCount build new bits from this.
unsigned CGridCtrl::StoredState(int nRow, int nCol) const
{
    if (m_bVirtualMode) return m_SelectedCellMap.Contains(nRow, nCol) ? unsigned(STATE_SELECTED) : 0u;
    const CGridCellBase* cell = GetCell(nRow, nCol);
    return cell ? cell->GetState() : 0;
}

void CGridCtrl::ClearCells(CCellRange selection)
{
    // Only places inside the grid: the checked set would otherwise ask the
    // owner about cells that do not exist.
    const int minRow = std::max(selection.GetMinRow(), 0);
    const int minCol = std::max(selection.GetMinCol(), 0);
    // For example, a range of (-1,-1)..(5,5) in a 3 by 3 grid is clamped to 0..2 both ways. Hidden
    // rows and columns are skipped.
    const int maxRow = std::min(selection.GetMaxRow(), m_nRows - 1);
    const int maxCol = std::min(selection.GetMaxCol(), m_nCols - 1);
    for (int row = minRow; row <= maxRow; ++row) {
        if (GetRowHeight(row) == 0) continue;
        for (int col = minCol; col <= maxCol; ++col) {
            if (GetColumnWidth(col) == 0) continue;
            ValidateAndModifyCellContents(row, col, QString());
        }
    }
    if (m_bAllowDraw) viewport()->update();
}

void CGridCtrl::SetDefaultCellFactory(std::function<CGridCellBase*()> factory)
{
    m_pRtcDefault = std::move(factory);
}

// Uses the factory if one is set, else a plain CGridCell. A null from the factory leaves the slot
// empty. The fixed bits follow the current fixed counts, a cell that arrives selected marks the
// selection bits untracked, and the format comes from the cell's default cell.
CGridCellBase* CGridCtrl::CreateCell(int nRow, int nCol)
{
    ++m_nCellChanges;
    CGridCellBase* cell = m_pRtcDefault ? m_pRtcDefault() : new CGridCell;
    if (!cell) return nullptr;
    cell->SetGrid(this);
    cell->SetCoords(nRow, nCol);
    unsigned state = cell->GetState();
    if (nCol < m_nFixedCols) state |= STATE_FIXED | STATE_FIXEDCOL;
    if (nRow < m_nFixedRows) state |= STATE_FIXED | STATE_FIXEDROW;
    cell->SetState(state);
    if (state & STATE_SELECTED) m_bSelectionBitsUntracked = true;
    if (const CGridCellBase* def = cell->GetDefaultCell()) cell->SetFormat(def->GetFormat());
    return cell;
}

void CGridCtrl::DestroyCell(int nRow, int nCol)
{
    // Does nothing in virtual mode, where no cells are stored. The slot itself is not cleared;
    // callers drop it afterwards.
    if (m_bVirtualMode) return;
    ++m_nCellChanges;
    CGridCellBase* cell = GetCell(nRow, nCol);
    // The key goes whatever IsCellSelected says, so a later cell at this
    // place is never taken for selected.
    if (!m_SelectedCellMap.empty()) m_SelectedCellMap.Remove(nRow, nCol);
    if (!cell) return;
    cell->SetState(0);
    delete cell;
}
