// Constants and small value types shared by the grid control, its cells and
// its helpers: cell addresses, colours, state bits, text formats, key codes,
// mouse modes and notification codes. The numbers are the ones the grid's
// owners see in notifications, so they are kept exactly.
#pragma once

#include <QColor>

#include <cstdint>

class CGridCtrl;

// A cell address; (-1, -1) is no cell.
class CCellID {
public:
    int row = -1;
    int col = -1;

    constexpr CCellID() = default;
    constexpr CCellID(int nRow, int nCol) : row(nRow), col(nCol) {}

    constexpr bool IsValid() const { return row >= 0 && col >= 0; }
    constexpr bool operator==(const CCellID& other) const { return row == other.row && col == other.col; }
    constexpr bool operator!=(const CCellID& other) const { return !(*this == other); }
};

// A block of cells; all four bounds are inclusive.
class CCellRange {
public:
    int m_nMinRow = -1;
    int m_nMinCol = -1;
    int m_nMaxRow = -1;
    int m_nMaxCol = -1;

    constexpr CCellRange() = default;
    constexpr CCellRange(int minRow, int minCol, int maxRow, int maxCol)
        : m_nMinRow(minRow), m_nMinCol(minCol), m_nMaxRow(maxRow), m_nMaxCol(maxCol) {}

    constexpr void Set(int minRow, int minCol, int maxRow, int maxCol)
    {
        m_nMinRow = minRow; m_nMinCol = minCol; m_nMaxRow = maxRow; m_nMaxCol = maxCol;
    }
    constexpr int GetMinRow() const { return m_nMinRow; }
    constexpr int GetMinCol() const { return m_nMinCol; }
    constexpr int GetMaxRow() const { return m_nMaxRow; }
    constexpr int GetMaxCol() const { return m_nMaxCol; }
    constexpr int Count() const { return IsValid() ? (m_nMaxRow - m_nMinRow + 1) * (m_nMaxCol - m_nMinCol + 1) : 0; }

    constexpr bool IsValid() const
    {
        return m_nMinRow >= 0 && m_nMinCol >= 0 && m_nMaxRow >= 0 && m_nMaxCol >= 0
            && m_nMinRow <= m_nMaxRow && m_nMinCol <= m_nMaxCol;
    }
    constexpr bool InRange(int row, int col) const
    {
        return row >= m_nMinRow && row <= m_nMaxRow && col >= m_nMinCol && col <= m_nMaxCol;
    }
    constexpr bool InRange(const CCellID& cell) const { return InRange(cell.row, cell.col); }
    constexpr CCellID GetTopLeft() const { return {m_nMinRow, m_nMinCol}; }
    constexpr bool operator==(const CCellRange&) const = default;
};

// Colours are kept as 0x00BBGGRR values with one sentinel, so "the default
// cell's colour" costs four bytes per cell instead of a QColor.
using GridColor = std::uint32_t;
constexpr GridColor CLR_DEFAULT = 0xFF000000u;

constexpr GridColor GridRGB(int r, int g, int b)
{
    return GridColor(r & 0xFF) | (GridColor(g & 0xFF) << 8) | (GridColor(b & 0xFF) << 16);
}
inline QColor GridToQColor(GridColor c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }
inline GridColor GridFromQColor(const QColor& c) { return GridRGB(c.red(), c.green(), c.blue()); }

// Cell state bits.
enum : unsigned {
    STATE_FOCUSED = 0x01,
    STATE_SELECTED = 0x02,
    STATE_DROPHIGHLIGHTED = 0x04,
    STATE_READONLY = 0x08,
    STATE_FIXED = 0x10,
    STATE_FIXEDROW = 0x20,
    STATE_FIXEDCOL = 0x40,
    STATE_MODIFIED = 0x80,
};

// Text format bits of a cell, translated into Qt alignment at draw time.
enum : unsigned {
    DT_TOP = 0x0000,
    DT_LEFT = 0x0000,
    DT_CENTER = 0x0001,
    DT_RIGHT = 0x0002,
    DT_VCENTER = 0x0004,
    DT_BOTTOM = 0x0008,
    DT_WORDBREAK = 0x0010,
    DT_SINGLELINE = 0x0020,
    DT_EXPANDTABS = 0x0040,
    DT_NOCLIP = 0x0100,
    DT_CALCRECT = 0x0400,
    DT_NOPREFIX = 0x0800,
    DT_END_ELLIPSIS = 0x8000,
};

// Key codes the grid works in; Qt keys are translated into these once, at
// the event, and never compared with them directly.
enum : unsigned {
    VK_LBUTTON = 0x01,
    VK_BACK = 0x08,
    VK_TAB = 0x09,
    VK_RETURN = 0x0D,
    VK_SHIFT = 0x10,
    VK_CONTROL = 0x11,
    VK_ESCAPE = 0x1B,
    VK_SPACE = 0x20,
    VK_PRIOR = 0x21,
    VK_NEXT = 0x22,
    VK_END = 0x23,
    VK_HOME = 0x24,
    VK_LEFT = 0x25,
    VK_UP = 0x26,
    VK_RIGHT = 0x27,
    VK_DOWN = 0x28,
    VK_INSERT = 0x2D,
    VK_DELETE = 0x2E,
    VK_F2 = 0x71,
};

// Mouse modes of the grid (5 is not used).
enum : int {
    MODE_IDLE = 0,
    MODE_SELECT_ALL = 1,
    MODE_SELECT_COLUMNS = 2,
    MODE_SELECT_ROWS = 3,
    MODE_SELECT_CELLS = 4,
    MODE_OVER_ROW_BORDER = 6,
    MODE_SIZING_ROW = 7,
    MODE_OVER_COLUMN_BORDER = 8,
    MODE_SIZING_COLUMN = 9,
    MODE_PREPARE_EDIT = 10,
    MODE_PREPARE_DRAG = 11,
    MODE_DRAGGING = 12,
};

// Notification codes sent to the grid's owner.
enum : int {
    NM_CLICK = -2,
    NM_DBLCLK = -3,
    NM_RCLICK = -5,
    LVN_ITEMCHANGING = -100,
    LVN_ITEMCHANGED = -101,
    LVN_BEGINLABELEDIT = -105,
    LVN_ENDLABELEDIT = -106,
    LVN_BEGINDRAG = -109,
    LVN_ODCACHEHINT = -113,
    LVN_GETDISPINFO = -150,
};

// Fields of a GRIDITEMINFO that hold a value.
enum : unsigned {
    GVIF_TEXT = 0x0001,
    GVIF_IMAGE = 0x0002,
    GVIF_PARAM = 0x0004,
    GVIF_STATE = 0x0008,
    GVIF_BKCLR = 0x0010,
    GVIF_FGCLR = 0x0020,
    GVIF_FORMAT = 0x0040,
    GVIF_FONT = 0x0080,
    GVIF_MARGIN = 0x0100,
    GVIF_ALL = 0xFFFFFFFFu,
};

// Which rows AutoSizeColumn measures.
enum : unsigned {
    GVS_DEFAULT = 0,
    GVS_HEADER = 1,
    GVS_DATA = 2,
    GVS_BOTH = 3,
};

// Grid lines.
enum : int {
    GVL_NONE = 0,
    GVL_HORZ = 1,
    GVL_VERT = 2,
    GVL_BOTH = 3,
};

// Edit commands the grid answers, and drop effects of drag and drop.
enum : int {
    ID_EDIT_COPY = 57634,
    ID_EDIT_CUT = 57635,
    ID_EDIT_PASTE = 57637,
    ID_EDIT_SELECT_ALL = 57642,
};
using DROPEFFECT = unsigned;
enum : unsigned {
    DROPEFFECT_NONE = 0,
    DROPEFFECT_COPY = 1,
    DROPEFFECT_MOVE = 2,
};
constexpr unsigned MK_CONTROL = 0x0008;

// Control id of the in-place editor, id of the auto-scroll timer.
constexpr int IDC_INPLACE_CONTROL = 8;
constexpr int AUTOSCROLL_TIMER_ID = 513;
