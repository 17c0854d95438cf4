/*
 * Fills a four-column grid from a field table. SetMessage sizes and labels the grid, writes the
 * offsets, names and comments, and blanks the values. UpdateValues then formats each field from
 * the stored buffer and invalidates only the cells whose text changed. The table and the buffer
 * are kept as pointers, so UpdateValues reads whatever they hold at the time it runs.
 */
#include "MessageGridCtrl.h"

CMessageGridCtrl::CMessageGridCtrl(QWidget* parent) : CGridCtrl(0, 0, 0, 0, parent) {}

CMessageGridCtrl::~CMessageGridCtrl() = default;

void CMessageGridCtrl::SetMessage(const MessageField* fields, std::span<const std::uint8_t> data)
{
    m_pFields = fields;
    m_pData = data.data();
    // A null buffer is taken as zero bytes long, whatever size the span gave.
    m_nDataSize = m_pData ? data.size() : 0;
    int count = 0;
    while (fields && fields[count].pszName) ++count;
    m_nFieldRows = 1 + count;

    SetRowCount(m_nFieldRows);
    SetFixedRowCount(1);
    SetColumnCount(4);
    SetFixedColumnCount(1);
    const struct { const char* title; int width; } columns[] = {
        {"Offset", 40}, {"Name", 150}, {"Value", 120}, {"Comment", 100},
    };
    for (int col = 0; col < 4; ++col) {
        SetItemText(0, col, QString::fromLatin1(columns[col].title));
        SetColumnWidth(col, columns[col].width);
    }

    // A read-only list in which a click selects one whole row and only the
    // columns can be resized.
    m_bEditable = false;
    ResetSelectedRange();
    m_bEnableSelection = true;
    ResetSelectedRange();
    SetListMode(true);
    m_bSingleRowSelection = true;
    m_bTrackFocusCell = false;
    m_bAllowRowResize = false;
    m_bAllowColumnResize = true;
    m_bDoubleBuffer = true;
    m_bFrameFocus = false;

    for (int row = 1; row < m_nFieldRows; ++row) {
        const MessageField& f = fields[row - 1];
        SetItemText(row, kColOffset, QString::number(f.nOffset));
        SetItemText(row, kColName, QString::fromLatin1(f.pszName));
        SetItemText(row, kColValue, QString());     // nothing of an earlier table stays
        SetItemText(row, kColComment, f.pszComment ? QString::fromLatin1(f.pszComment) : QString());
    }
    Refresh();
    AutoSizeColumn(kColName);
}

QString CMessageGridCtrl::valueText(const MessageField& field) const
{
    // The bytes from the field's offset to the end of the buffer; none when
    // the offset lies outside it.
    std::span<const std::uint8_t> bytes;
    // An offset equal to the size is allowed and gives an empty span, for which FormatValue
    // returns empty text.
    if (m_pData && field.nOffset >= 0 && std::size_t(field.nOffset) <= m_nDataSize)
        bytes = std::span(m_pData + field.nOffset, m_nDataSize - std::size_t(field.nOffset));
    return messagegrid::FormatValue(bytes, field.nType, field.nFormat);
}

void CMessageGridCtrl::UpdateValues()
{
    for (int row = 1; row < m_nFieldRows; ++row) {
        const QString text = valueText(m_pFields[row - 1]);
        // Skipping equal texts keeps unchanged cells from being invalidated on every refresh.
        if (GetItemText(row, kColValue) == text) continue;
        SetItemText(row, kColValue, text);
        InvalidateCellRect(row, kColValue);
    }
}
