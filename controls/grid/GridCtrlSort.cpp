// Grid control: sorting rows by one column, clicks on fixed cells, and list
// mode. A sort moves whole rows (every cell, fixed columns included, and
// the row height) and remembers the column and direction for the heading's
// arrow.
#include "GridCtrl.h"
#include "GridLogic.h"

#include <QGuiApplication>

#include <numeric>
#include <utility>
#include <vector>

int CGridCtrl::pfnCellTextCompare(const CGridCellBase* cell1, const CGridCellBase* cell2, std::intptr_t data)
{
    (void)data;
    if (!cell1 || !cell2) return 0;
    return QString::compare(cell1->GetText(), cell2->GetText(), Qt::CaseSensitive);
}

bool CGridCtrl::SortRowRange(PFNLVCOMPARE pfnCompare, int col, bool bAscending, std::intptr_t data, int low,
                             int high)
{
    // The transient cells of virtual mode cannot be moved.
    if (m_bVirtualMode || col < 0 || col >= m_nCols) return false;
    if (high == -1) high = m_nRows - 1;
    if (low < 0 || high >= m_nRows || high <= low) return false;
    if (!pfnCompare) pfnCompare = pfnCellTextCompare;
    CancelEditing();

    // A row's cells move together, so exchanging two rows exchanges their
    // row objects; the cell handles stay valid while rows move. `origin`
    // follows which row ended up where.
    std::vector<int> origin(size_t(high - low + 1));
    std::iota(origin.begin(), origin.end(), low);
    gridlogic::SortRows(
        low, high, bAscending, [this, col](int row) { return GetCell(row, col); },
        [pfnCompare, data](const CGridCellBase* a, const CGridCellBase* b) { return pfnCompare(a, b, data); },
        [this, &origin, low](int a, int b) {
            std::swap(m_RowData[size_t(a)], m_RowData[size_t(b)]);
            ++m_nCellChanges;
            std::swap(m_arRowHeights[size_t(a)], m_arRowHeights[size_t(b)]);
            std::swap(origin[size_t(a - low)], origin[size_t(b - low)]);
        });
    FollowMovedRows(low, origin);
    return true;
}

void CGridCtrl::FollowMovedRows(int low, const std::vector<int>& origin)
{
    // The selected and focus bits travelled with their cells; the selection
    // keys, the focus cell and the anchor are moved to where the rows went.
    const int high = low + int(origin.size()) - 1;
    std::vector<int> movedTo(origin.size());
    for (size_t i = 0; i < origin.size(); ++i) movedTo[size_t(origin[i] - low)] = low + int(i);
    auto rowNow = [&](int row) { return row >= low && row <= high ? movedTo[size_t(row - low)] : row; };
    auto follow = [&](CGridSelectionSet& set) {
        if (set.empty()) return;
        CGridSelectionSet moved;
        moved.Reserve(set.size());
        for (const CCellID id : set) moved.Insert(rowNow(id.row), id.col);
        set = std::move(moved);
    };
    follow(m_SelectedCellMap);
    follow(m_PrevSelectedCellMap);
    m_idCurrentCell.row = rowNow(m_idCurrentCell.row);
    m_SelectionStartCell.row = rowNow(m_SelectionStartCell.row);
}

bool CGridCtrl::SortItems(PFNLVCOMPARE pfnCompare, int nCol, bool bAscending, std::intptr_t data)
{
    // A column that does not exist changes nothing: no arrow is promised
    // over it and the selection stays.
    if (nCol < 0 || nCol >= m_nCols) return false;
    CancelEditing();
    if (m_nSortColumn >= 0) InvalidateCellRect(0, m_nSortColumn);
    m_nSortColumn = nCol;
    InvalidateCellRect(0, nCol);
    m_bAscending = bAscending;
    DropSelection();
    SetFocusCell(-1, -1);
    return SortRowRange(pfnCompare, nCol, bAscending, data, m_nFixedRows, -1);
}

bool CGridCtrl::SortTextItems(int nCol, bool bAscending, std::intptr_t data)
{
    return SortItems(m_pfnCompare ? m_pfnCompare : pfnCellTextCompare, nCol, bAscending, data);
}

void CGridCtrl::OnFixedRowClick(CCellID& cell)
{
    if (!IsValid(cell)) return;
    if (m_bSortOnClick) {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        const bool ascending = cell.col == m_nSortColumn ? !m_bAscending : true;
        SortTextItems(cell.col, ascending, 0);
        if (m_bAllowDraw) viewport()->update();
        QGuiApplication::restoreOverrideCursor();
    }
    if (m_bFixedRowSelection) {
        m_MouseMode = cell.col < m_nFixedCols ? MODE_SELECT_ALL : MODE_SELECT_COLUMNS;
        OnSelecting(cell);
    }
}

void CGridCtrl::OnFixedColumnClick(CCellID& cell)
{
    if (!IsValid(cell) || !m_bFixedColumnSelection) return;
    m_MouseMode = cell.row < m_nFixedRows ? MODE_SELECT_ALL : MODE_SELECT_ROWS;
    OnSelecting(cell);
}

void CGridCtrl::SetListMode(bool bEnableListMode)
{
    DropSelection();
    SetFocusCell(-1, -1);
    if (m_nSortColumn >= 0) InvalidateCellRect(0, m_nSortColumn);
    m_nSortColumn = -1;
    m_bListMode = bEnableListMode;
    m_bFixedColumnSelection = false;
    if (m_bAllowDraw) viewport()->update();
}
