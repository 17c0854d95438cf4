// Pure text side of the grid's clipboard and drag and drop: the text a copy
// puts on the clipboard and the split of pasted text into lines and fields.
#pragma once

#include "GridDefs.h"

#include <QString>
#include <QStringView>

#include <vector>

namespace gridlogic {

// Private clipboard format beside the plain text of a copy made by a grid.
// Its text splits by tabs only, so a comma inside a cell stays in the cell;
// text without it (from other programs) also splits at commas.
inline constexpr const char* kGridCellsMime = "application/x-wirebench-grid-cells";

// The text of the cells of `range`, row by row: a tab between the fields of
// a row, a line feed between rows, no line end after the last. Rows for
// which `rowShown(row)` and columns for which `colShown(col)` is false are
// left out with their separators. `appendCell(row, col, text)` appends the
// cell's text when the cell counts (selected), nothing otherwise, so the
// text stays rectangular. Texts are written as they are, without quoting.
template <class RowShown, class ColShown, class AppendCell>
QString JoinCellTexts(const CCellRange& range, RowShown rowShown, ColShown colShown, AppendCell appendCell,
                      qsizetype reserve = 0)
{
    QString text;
    text.reserve(reserve);
    bool firstRow = true;
    for (int row = range.GetMinRow(); row <= range.GetMaxRow(); ++row) {
        if (!rowShown(row)) continue;
        if (!firstRow) text += QLatin1Char('\n');
        firstRow = false;
        bool firstCol = true;
        for (int col = range.GetMinCol(); col <= range.GetMaxCol(); ++col) {
            if (!colShown(col)) continue;
            if (!firstCol) text += QLatin1Char('\t');
            firstCol = false;
            appendCell(row, col, text);
        }
    }
    return text;
}

// One line of pasted text as its fields (views into the text). An empty
// line has no fields; a separator at the end of a line adds none.
using PasteLine = std::vector<QStringView>;

// Splits pasted text into lines at each line feed and each line into
// fields. Foreign text: a field ends at a tab or a comma and loses the white
// space around it (so a carriage return goes too). The grid's own format: a
// field ends at a tab only, and only a carriage return at the end of a line
// is removed, so cell texts come back as they were copied.
std::vector<PasteLine> SplitPasteText(QStringView text, bool ownFormat);

} // namespace gridlogic
