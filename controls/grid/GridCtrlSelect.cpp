// Grid control: the focus cell and the selection. The selection is kept
// twice, as the cells' selected bits and as m_SelectedCellMap (the only
// record in virtual mode, and what every enumeration walks); SetItemState
// keeps the two in step. Selection and focus exist only over non-fixed
// cells.
#include "GridCtrl.h"
#include "GridLogic.h"

#include <QGuiApplication>

#include <algorithm>
#include <vector>

namespace {

// Wait cursor for selections large enough to be felt; small ones (every
// mouse move of a drag) leave the cursor alone.
class WaitCursorAbove {
public:
    explicit WaitCursorAbove(long long cells) : m_on(cells > 10000)
    {
        if (m_on) QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~WaitCursorAbove()
    {
        if (m_on) QGuiApplication::restoreOverrideCursor();
    }
    WaitCursorAbove(const WaitCursorAbove&) = delete;
    WaitCursorAbove& operator=(const WaitCursorAbove&) = delete;

private:
    bool m_on;
};

// Beyond this many cells one update of the whole view is cheaper.
constexpr int kCellRedrawLimit = 256;

} // namespace

CGridCtrl::RedrawBatch::RedrawBatch(CGridCtrl& grid) : m_grid(grid), m_visible(grid.GetVisibleNonFixedCellRange()) {}

void CGridCtrl::RedrawBatch::Cell(int nRow, int nCol)
{
    if (m_bWhole || !m_visible.InRange(nRow, nCol)) return;
    if (++m_nCells > kCellRedrawLimit) {
        m_bWhole = true;
        if (m_grid.m_bAllowDraw) m_grid.viewport()->update();
        return;
    }
    m_grid.RedrawCell(nRow, nCol);
}

bool CGridCtrl::SetItemState(int nRow, int nCol, unsigned state)
{
    // The set follows the selected bit asked for, whatever IsCellSelected
    // says while selection is off, so bits and keys never part.
    if (state & STATE_SELECTED) {
        if (IsValid(nRow, nCol)) m_SelectedCellMap.Insert(nRow, nCol);
    } else if (!m_SelectedCellMap.empty()) {
        m_SelectedCellMap.Remove(nRow, nCol);
    }
    if (m_bVirtualMode) return false;
    CGridCellBase* cell = GetCell(nRow, nCol);
    if (!cell) return false;
    cell->SetState(state);
    return true;
}

bool CGridCtrl::IsCellSelected(int nRow, int nCol) const
{
    if (!m_bEnableSelection) return false;
    if (m_bVirtualMode) return m_SelectedCellMap.Contains(nRow, nCol);
    const CGridCellBase* cell = GetCell(nRow, nCol);
    return cell && cell->IsSelected();
}

CCellID CGridCtrl::SetFocusCell(int nRow, int nCol)
{
    const CCellID idPrev = m_idCurrentCell;
    if (CCellID(nRow, nCol) == idPrev) return idPrev;

    if (nRow != -1 && nRow < m_nFixedRows) nRow = m_nFixedRows;
    if (nCol != -1 && nCol < m_nFixedCols) nCol = m_nFixedCols;
    // A place outside the grid (also a fixed cell of a grid without
    // non-fixed rows or columns) is no focus: kept, it would turn into an
    // unmarked focus once the grid grows.
    m_idCurrentCell = IsValid(nRow, nCol) ? CCellID(nRow, nCol) : CCellID();
    if (m_idCurrentCell == idPrev) return idPrev;

    // The cell that loses or takes the focus is redrawn; with focus tracking
    // so are the fixed cells heading its row and column, unless the other
    // cell shares them.
    auto mark = [this](CCellID id, CCellID other, bool focused) {
        if (!IsValid(id)) return;
        const unsigned state = StoredState(id.row, id.col);
        SetItemState(id.row, id.col, focused ? state | STATE_FOCUSED : state & ~unsigned(STATE_FOCUSED));
        RedrawCell(id);
        if (!m_bTrackFocusCell) return;
        if (other.col != id.col)
            for (int row = 0; row < m_nFixedRows; ++row) RedrawCell(row, id.col);
        if (other.row != id.row)
            for (int col = 0; col < m_nFixedCols; ++col) RedrawCell(id.row, col);
    };
    mark(idPrev, m_idCurrentCell, false);
    mark(m_idCurrentCell, idPrev, true);
    emit selectionChanged();
    return idPrev;
}

void CGridCtrl::SetSelectedRange(const CCellRange& range, bool bForceRepaint, bool bSelectCells)
{
    SetSelectedRange(range.GetMinRow(), range.GetMinCol(), range.GetMaxRow(), range.GetMaxCol(), bForceRepaint,
                     bSelectCells);
}

void CGridCtrl::SetSelectedRange(int nMinRow, int nMinCol, int nMaxRow, int nMaxCol, bool bForceRepaint,
                                 bool bSelectCells)
{
    if (!m_bEnableSelection) return;
    ApplySelectedRange(nMinRow, nMinCol, nMaxRow, nMaxCol, bForceRepaint, bSelectCells);
    emit selectionChanged();
}

void CGridCtrl::ApplySelectedRange(int nMinRow, int nMinCol, int nMaxRow, int nMaxCol, bool bForceRepaint,
                                   bool bSelectCells)
{
    const CCellRange range = gridlogic::ClampToNonFixed(CCellRange(nMinRow, nMinCol, nMaxRow, nMaxCol),
                                                        m_nFixedRows, m_nFixedCols);
    const bool rangeInGrid = range.IsValid() && range.GetMaxRow() < m_nRows && range.GetMaxCol() < m_nCols;
    WaitCursorAbove wait(qMax<long long>(m_SelectedCellMap.size(), rangeInGrid ? range.Count() : 0));

    // Redrawing is always deferred to the next paint (Qt paints only inside
    // paint events), so bForceRepaint changes nothing here.
    (void)bForceRepaint;
    RedrawBatch redraw(*this);

    // The kept selection is selected again with every range, except in
    // single-row list mode; without it the selection becomes the range.
    const bool keptSelection = !(m_bListMode && m_bSingleRowSelection) && !m_PrevSelectedCellMap.empty();
    if (bSelectCells) {
        // A drag moves the range by a row or a column at a time: when the
        // selection is still the range selected last, only the cells that
        // enter or leave it change.
        if (!keptSelection && rangeInGrid && MoveSelectedRange(range, redraw)) {
            m_PlainSelectedRange = range;
            m_PlainSelectedStamp = CurrentSelectionStamp();
            return;
        }
        m_PlainSelectedRange = CCellRange();

        // Cells inside the new range stay selected rather than being cleared
        // and set again: the result is the same, and extending a large
        // selection stays cheap.
        DeselectOutside(rangeInGrid ? range : CCellRange(), redraw);

        if (!(m_bListMode && m_bSingleRowSelection)) {
            if (range.GetMinRow() < 0) return;
            if (range.GetMinCol() >= 0 && range.GetMaxRow() >= 0 && range.GetMaxCol() >= 0) {
                for (const CCellID id : m_PrevSelectedCellMap) {
                    if (!IsValid(id)) continue;
                    SetItemState(id.row, id.col, StoredState(id.row, id.col) | STATE_SELECTED);
                    redraw.Cell(id.row, id.col);
                }
            }
        }
    }

    if (!rangeInGrid) return;
    if (bSelectCells) m_SelectedCellMap.Reserve(m_SelectedCellMap.size() + range.Count());
    SetRangeSelected(range, bSelectCells, redraw);
    if (bSelectCells && !keptSelection) {
        m_PlainSelectedRange = range;
        m_PlainSelectedStamp = CurrentSelectionStamp();
    }
}

CGridCtrl::SelectionStamp CGridCtrl::CurrentSelectionStamp() const
{
    return {m_SelectedCellMap.Version(), m_nCellChanges, m_nRows, m_nCols, m_nFixedRows, m_nFixedCols,
            m_bVirtualMode};
}

bool CGridCtrl::MoveSelectedRange(const CCellRange& range, RedrawBatch& redraw)
{
    // Any change of the keys or of a cell object since the last range was
    // selected (a click with Ctrl, a deselected block, a sort, new rows)
    // leaves the stamp behind, and the whole selection is walked instead.
    const CCellRange old = m_PlainSelectedRange;
    if (m_bSelectionBitsUntracked) return false;
    if (!old.IsValid() || !(m_PlainSelectedStamp == CurrentSelectionStamp())) return false;
    if (old.GetMaxRow() >= m_nRows || old.GetMaxCol() >= m_nCols) return false;

    for (const CCellRange& leaving : gridlogic::RangeMinus(old, range)) SetRangeSelected(leaving, false, redraw);
    const std::vector<CCellRange> entering = gridlogic::RangeMinus(range, old);
    qsizetype added = 0;
    for (const CCellRange& part : entering) added += part.Count();
    m_SelectedCellMap.Reserve(m_SelectedCellMap.size() + added);
    for (const CCellRange& part : entering) SetRangeSelected(part, true, redraw);
    return true;
}

void CGridCtrl::SetRangeSelected(const CCellRange& range, bool bSelectCells, RedrawBatch& redraw)
{
    for (int row = range.GetMinRow(); row <= range.GetMaxRow(); ++row)
        for (int col = range.GetMinCol(); col <= range.GetMaxCol(); ++col) {
            if (m_bVirtualMode) {
                if (m_SelectedCellMap.Contains(row, col) == bSelectCells) continue;
                if (bSelectCells) m_SelectedCellMap.Insert(row, col);
                else m_SelectedCellMap.Remove(row, col);
            } else {
                // The cell's bit and its key change together, as
                // SetItemState would change them.
                CGridCellBase* cell = GetCell(row, col);
                if (!cell || bool(cell->GetState() & STATE_SELECTED) == bSelectCells) continue;
                const unsigned state = cell->GetState();
                cell->SetState(bSelectCells ? state | STATE_SELECTED : state & ~unsigned(STATE_SELECTED));
                if (bSelectCells) m_SelectedCellMap.Insert(row, col);
                else m_SelectedCellMap.Remove(row, col);
            }
            redraw.Cell(row, col);
        }
}

void CGridCtrl::DeselectOutside(const CCellRange& keep, RedrawBatch& redraw)
{
    const bool keepAny = keep.IsValid();
    qsizetype kept = 0;
    std::vector<CCellID> dropped;
    auto deselect = [&](int row, int col, CGridCellBase* cell) {
        if (keepAny && keep.InRange(row, col)) {
            ++kept;
            return;
        }
        if (cell) cell->SetState(cell->GetState() & ~unsigned(STATE_SELECTED));
        dropped.push_back({row, col});
        redraw.Cell(row, col);
    };

    const qsizetype cells = qsizetype(m_nRows) * m_nCols;
    if (!m_bVirtualMode && m_SelectedCellMap.size() > cells / 8) {
        // A large selection: walking the cells in memory order is much
        // cheaper than reaching them in the set's hash order. Keys never
        // outlive their cells here (DestroyCell removes them).
        for (int row = 0; row < m_nRows; ++row)
            for (int col = 0; col < m_nCols; ++col) {
                CGridCellBase* cell = (*m_RowData[size_t(row)])[size_t(col)];
                if (cell && (cell->GetState() & STATE_SELECTED)) deselect(row, col, cell);
            }
    } else {
        for (const CCellID id : m_SelectedCellMap) {
            if (!IsValid(id)) {
                dropped.push_back(id); // its cell has left the grid
                continue;
            }
            deselect(id.row, id.col, m_bVirtualMode ? nullptr : GetCell(id.row, id.col));
        }
    }

    if (kept == 0) {
        m_SelectedCellMap.Clear();
    } else if (qsizetype(dropped.size()) <= kept) {
        for (const CCellID id : dropped) m_SelectedCellMap.Remove(id.row, id.col);
    } else {
        CGridSelectionSet remaining;
        remaining.Reserve(kept);
        for (const CCellID id : m_SelectedCellMap)
            if (keep.InRange(id)) remaining.Insert(id.row, id.col);
        m_SelectedCellMap = std::move(remaining);
    }
}

void CGridCtrl::SelectAllCells()
{
    if (!m_bEnableSelection) return;
    SetSelectedRange(m_nFixedRows, m_nFixedCols, m_nRows - 1, m_nCols - 1, false, true);
}

void CGridCtrl::SelectColumns(CCellID currentCell, bool bForceRedraw, bool bSelectCells)
{
    if (!m_bEnableSelection || !IsValid(currentCell) || currentCell.col < m_nFixedCols) return;
    if (m_bSingleColSelection)
        SetSelectedRange(m_nFixedRows, currentCell.col, m_nRows - 1, currentCell.col, bForceRedraw, bSelectCells);
    else
        SetSelectedRange(m_nFixedRows, std::min(m_SelectionStartCell.col, currentCell.col), m_nRows - 1,
                         std::max(m_SelectionStartCell.col, currentCell.col), bForceRedraw, bSelectCells);
}

void CGridCtrl::SelectRows(CCellID currentCell, bool bForceRedraw, bool bSelectCells)
{
    if (!m_bEnableSelection || !IsValid(currentCell) || currentCell.row < m_nFixedRows) return;
    if (m_bListMode && m_bSingleRowSelection)
        SetSelectedRange(currentCell.row, m_nFixedCols, currentCell.row, m_nCols - 1, bForceRedraw, bSelectCells);
    else
        SetSelectedRange(std::min(m_SelectionStartCell.row, currentCell.row), m_nFixedCols,
                         std::max(m_SelectionStartCell.row, currentCell.row), m_nCols - 1, bForceRedraw,
                         bSelectCells);
}

void CGridCtrl::SelectCells(CCellID currentCell, bool bForceRedraw, bool bSelectCells)
{
    if (!m_bEnableSelection || !IsValid(currentCell)) return;
    if (currentCell.row < m_nFixedRows || currentCell.col < m_nFixedCols) return;
    SetSelectedRange(std::min(m_SelectionStartCell.row, currentCell.row),
                     std::min(m_SelectionStartCell.col, currentCell.col),
                     std::max(m_SelectionStartCell.row, currentCell.row),
                     std::max(m_SelectionStartCell.col, currentCell.col), bForceRedraw, bSelectCells);
}

void CGridCtrl::OnSelecting(const CCellID& currentCell)
{
    if (!m_bEnableSelection) return;
    switch (m_MouseMode) {
    case MODE_SELECT_ALL: SelectAllCells(); break;
    case MODE_SELECT_COLUMNS: SelectColumns(currentCell, false, true); break;
    case MODE_SELECT_ROWS: SelectRows(currentCell, false, true); break;
    case MODE_SELECT_CELLS: SelectCells(currentCell, false, true); break;
    default: break;
    }
}

void CGridCtrl::DropSelection()
{
    m_PrevSelectedCellMap.Clear();
    if (m_SelectedCellMap.empty()) return;
    RedrawBatch redraw(*this);
    DeselectOutside(CCellRange(), redraw);
    emit selectionChanged();
}

void CGridCtrl::ResetSelectedRange()
{
    m_PrevSelectedCellMap.Clear();
    SetSelectedRange(-1, -1, -1, -1, false, true);
    SetFocusCell(-1, -1);
}

CCellRange CGridCtrl::GetSelectedCellRange() const
{
    CCellRange selection(m_nRows, m_nCols, -1, -1);
    for (const CCellID id : m_SelectedCellMap) {
        selection.m_nMinRow = std::min(selection.m_nMinRow, id.row);
        selection.m_nMinCol = std::min(selection.m_nMinCol, id.col);
        selection.m_nMaxRow = std::max(selection.m_nMaxRow, id.row);
        selection.m_nMaxCol = std::max(selection.m_nMaxCol, id.col);
    }
    return selection;
}

CCellRange CGridCtrl::GetCellRange() const
{
    return CCellRange(0, 0, m_nRows - 1, m_nCols - 1);
}

void CGridCtrl::OnEditSelectAll()
{
    SendMessageToParent(m_LeftClickDownCell.row, m_LeftClickDownCell.col, LVN_ITEMCHANGING);
    if (m_bEnableSelection) SetSelectedRange(m_nFixedRows, m_nFixedCols, m_nRows - 1, m_nCols - 1, false, true);
    SendMessageToParent(m_idCurrentCell.row, m_idCurrentCell.col, LVN_ITEMCHANGED);
}
