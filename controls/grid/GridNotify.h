// What the grid tells its owner: the notification records and the owner
// interface. Notifications that need an answer (begin and end of an edit,
// and in virtual mode the display request and the cache hint) go through
// IGridNotify, which returns a value; a grid without an owner takes 0, which
// counts as consent. The informative notifications are also Qt signals of
// the grid.
#pragma once

#include "GridDefs.h"

#include <QFont>
#include <QString>

class QWidget;

#include <cstdint>

// Header of every notification: sender, its control id and the code.
struct NMHDR {
    QWidget* hwndFrom = nullptr;   // the grid, or its in-place editor
    int idFrom = 0;
    int code = 0;
};

struct NMGRIDVIEW {
    NMHDR hdr;
    int iRow = -1;
    int iColumn = -1;
};

// One cell described field by field (virtual mode fetch, and the in-place
// editor's end report).
struct GRIDITEMINFO {
    int row = -1;
    int col = -1;
    unsigned mask = 0;
    unsigned nState = 0;
    unsigned nFormat = 0;
    int iImage = -1;
    GridColor crBkClr = CLR_DEFAULT;
    GridColor crFgClr = CLR_DEFAULT;
    std::intptr_t lParam = 0;
    QFont lfFont;
    unsigned nMargin = 0;
    QString strText;
};

struct GRIDDISPINFO {
    NMHDR hdr;
    GRIDITEMINFO item;
};

struct GRIDCACHEHINT {
    NMHDR hdr;
    CCellRange range;
};

// The grid's owner. Set it with CGridCtrl::SetNotify; without one the grid
// asks its parent widget when that implements this interface. An owner may
// change the grid while it answers.
class IGridNotify {
public:
    virtual ~IGridNotify() = default;
    // NMGRIDVIEW notifications; a result below 0 refuses a begin or end edit.
    virtual long OnGridNotify(const NMGRIDVIEW& nm) { (void)nm; return 0; }
    // Virtual mode: fill the record of the cell it names.
    virtual long OnGridDispInfo(GRIDDISPINFO& info) { (void)info; return 0; }
    // Virtual mode: the range of cells about to be read (all -1: withdrawn).
    virtual long OnGridCacheHint(const GRIDCACHEHINT& hint) { (void)hint; return 0; }
    // The command posted after a click on a cell; arrives after the click
    // has been handled.
    virtual void OnGridCommand(CGridCtrl* grid, int controlId) { (void)grid; (void)controlId; }
};
