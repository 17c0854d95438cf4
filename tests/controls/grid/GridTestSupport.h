// Shared pieces of the grid tests: a probe that opens the grid's internals
// to the invariant check, and an owner that records what it is told.
#pragma once

#include "GridCtrl.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

class GridProbe : public CGridCtrl {
public:
    using CGridCtrl::CGridCtrl;
    using CGridCtrl::m_arColWidths;
    using CGridCtrl::m_arRowHeights;
    using CGridCtrl::m_idCurrentCell;
    using CGridCtrl::m_MouseMode;
    using CGridCtrl::m_PlainSelectedRange;
    using CGridCtrl::m_PrevSelectedCellMap;
    using CGridCtrl::m_RowData;
    using CGridCtrl::m_SelectedCellMap;
    using CGridCtrl::m_SelectionStartCell;
    using CGridCtrl::m_LeftClickDownCell;
    using CGridCtrl::ApplyCheckedText;

    // Returns the default cell used for a given combination of fixed row and fixed column,
    // dereferenced.
    const CGridDefaultCell& DefCell(bool fixedRow, bool fixedCol) const { return *GetDefaultCell(fixedRow, fixedCol); }

    // Converts the selection map's cell ids into (row, col) pairs, so the result can be compared
    // directly with the selected bits gathered by BrokenInvariant.
    std::set<std::pair<int, int>> SelectedKeys() const
    {
        std::set<std::pair<int, int>> out;
        for (const CCellID id : m_SelectedCellMap) out.insert({id.row, id.col});
        return out;
    }
};

// One notification as the owner saw it.
struct Seen {
    int code;
    int row;
    int col;
    bool operator==(const Seen&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Seen& s)
{
    return os << "{" << s.code << "," << s.row << "," << s.col << "}";
}

class RecordingOwner : public IGridNotify {
public:
    std::vector<Seen> seen;
    std::vector<CCellRange> hints;
    int dispRequests = 0;
    long answerBegin = 0;
    long answerEnd = 0;
    // Filled only when grid is set. It is read during the end-edit notification, so it shows the
    // cell text at that moment, before the answer is returned.
    std::string lastProposal; // the cell text while the end of an edit is asked
    CGridCtrl* grid = nullptr;

    long OnGridNotify(const NMGRIDVIEW& nm) override
    {
        seen.push_back({nm.hdr.code, nm.iRow, nm.iColumn});
        if (nm.hdr.code == LVN_BEGINLABELEDIT) return answerBegin;
        if (nm.hdr.code == LVN_ENDLABELEDIT) {
            if (grid) lastProposal = grid->GetItemText(nm.iRow, nm.iColumn).toStdString();
            return answerEnd;
        }
        return 0;
    }
    // Counts each request and fills the text as "r<row>c<col>"; row 2, column 3 gives "r2c3".
    long OnGridDispInfo(GRIDDISPINFO& info) override
    {
        ++dispRequests;
        info.item.strText = QStringLiteral("r%1c%2").arg(info.item.row).arg(info.item.col);
        return 0;
    }
    // Keeps every hinted range in arrival order.
    long OnGridCacheHint(const GRIDCACHEHINT& hint) override
    {
        hints.push_back(hint.range);
        return 0;
    }
};

// Everything the model promises about its own shape and state. Returns an
// empty string when all hold, else the first broken one.
inline std::string BrokenInvariant(GridProbe& g)
{
    const int rows = g.GetRowCount(), cols = g.GetColumnCount();
    const int fr = g.GetFixedRowCount(), fc = g.GetFixedColumnCount();
    // The fixed counts may equal the totals, so a grid made entirely of fixed rows passes this
    // check.
    if (fr < 0 || fr > rows) return "fixed rows outside 0..rows";
    if (fc < 0 || fc > cols) return "fixed columns outside 0..cols";
    // Row heights, column widths and row objects must each have exactly one entry per row or
    // column.
    if (int(g.m_arRowHeights.size()) != rows) return "row heights not one per row";
    if (int(g.m_arColWidths.size()) != cols) return "column widths not one per column";
    if (int(g.m_RowData.size()) != rows) return "row objects not one per row";
    int focused = 0;
    std::set<std::pair<int, int>> selectedBits;
    for (int r = 0; r < rows; ++r) {
        // A null row object and a row of the wrong length fail in the same way.
        if (!g.m_RowData[size_t(r)] || int(g.m_RowData[size_t(r)]->size()) != cols)
            return "row " + std::to_string(r) + " not as long as the column count";
        for (int c = 0; c < cols; ++c) {
            const CGridCellBase* cell = g.GetCell(r, c);
            if (!cell) return "missing cell";
            const unsigned s = cell->GetState();
            // Each cell's state bits must match its position. With one fixed row and one fixed
            // column, cell (0,3) needs FIXEDROW and FIXED set and FIXEDCOL clear, while (2,3)
            // needs all three clear.
            const bool fixedRow = r < fr, fixedCol = c < fc;
            if (bool(s & STATE_FIXEDROW) != fixedRow || bool(s & STATE_FIXEDCOL) != fixedCol
                || bool(s & STATE_FIXED) != (fixedRow || fixedCol))
                return "fixed bits wrong at " + std::to_string(r) + "," + std::to_string(c);
            // Focus bits are counted so that the check after the loop can require exactly one of
            // them when a focus cell exists.
            if (s & STATE_FOCUSED) {
                ++focused;
                if (g.GetFocusCell() != CCellID(r, c)) return "focus bit away from the focus cell";
            }
            if (s & STATE_SELECTED) {
                selectedBits.insert({r, c});
                if (fixedRow || fixedCol) return "selected cell in the fixed area";
            }
            // A modified cell is allowed only while the grid itself reports being modified.
            if (!g.GetModified() && (s & STATE_MODIFIED)) return "cell modified while the grid is not";
        }
    }
    const CCellID focus = g.GetFocusCell();
    // A default CCellID means no focus, and then no cell may carry the focus bit.
    if (focus != CCellID()) {
        if (!g.IsValid(focus)) return "focus outside the grid";
        if (focus.row < fr || focus.col < fc) return "focus in the fixed area";
        if (focused != 1) return "focus cell without its bit";
    } else if (focused != 0) {
        return "focus bit without a focus cell";
    }
    // The selected bits on the cells and the selection map must name the same cells. A cell
    // present in only one of them fails here.
    if (selectedBits != g.SelectedKeys()) return "selection set and cell bits differ";
    return {};
}
