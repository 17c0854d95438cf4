// Grid control: a table of cells in rows and columns, of which the first
// rows and columns may be fixed (headers that do not scroll). The grid owns
// its cells, keeps row heights and column widths, scrolls by whole rows and
// columns and offers selection, keyboard and mouse handling, in-place
// editing, clipboard, drag and drop, printing and sorting. It knows nothing
// of what it shows.
//
// One class, split by concern over several sources:
//   GridCtrl.cpp           construction, default cells, font and palette
//   GridCtrlRows.cpp       rows, columns and cell access, virtual mode
//   GridCtrlSelect.cpp     selection and focus
//   GridCtrlSort.cpp       sorting, fixed-cell clicks, list mode
//   GridCtrlEdit.cpp       notifications, modified state, checked sets
//   GridCtrlGeometry.cpp   cell positions and scrolling
//   GridCtrlPaint.cpp      painting
//   GridCtrlClipboard.cpp  clipboard and drag and drop
//   GridCtrlPrint.cpp      printing
//   GridCtrlMouse.cpp      mouse handling
//   GridCtrlKeys.cpp       keyboard handling
//   GridCtrlEditing.cpp    in-place editing
#pragma once

#include "../EditCommands.h"
#include "GridCell.h"
#include "GridDefs.h"
#include "GridDropTarget.h"
#include "GridGeometryLogic.h"
#include "GridNotify.h"
#include "GridPrintInfo.h"
#include "GridSelection.h"
#include "TitleTip.h"

#include <QAbstractScrollArea>
#include <QFont>
#include <QList>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class CInPlaceEdit;
class QMimeData;
class QPainter;
namespace gridinput { struct Axis; }

// Compare function of the sort: two cells and the caller's data; negative
// when the first sorts before the second.
using PFNLVCOMPARE = int (*)(const CGridCellBase* cell1, const CGridCellBase* cell2, std::intptr_t data);
// Virtual mode: fills one cell record instead of the owner.
using GRIDCALLBACK = bool (*)(GRIDDISPINFO* info, std::intptr_t lParam);

// One row of cell pointers, one per column; the grid owns the cells.
using GRID_ROW = std::vector<CGridCellBase*>;

class CGridCtrl : public QAbstractScrollArea, public IEditCommands {
    Q_OBJECT

public:
    explicit CGridCtrl(int nRows = 0, int nCols = 0, int nFixedRows = 0, int nFixedCols = 0,
                       QWidget* parent = nullptr);
    ~CGridCtrl() override;

    // ---- construction, default cells, owner ---------------------------------
    bool Initialise();
    void SetupDefaultCells();
    CGridDefaultCell* GetDefaultCell(bool bFixedRow, bool bFixedCol) const;
    bool IsValid(const CCellID& cell) const { return IsValid(cell.row, cell.col); }
    bool IsValid(int nRow, int nCol) const { return nRow >= 0 && nRow < m_nRows && nCol >= 0 && nCol < m_nCols; }
    bool IsValid(const CCellRange& range) const;

    // The owner asked by notifications; null falls back to the parent widget
    // when it implements IGridNotify.
    void SetNotify(IGridNotify* owner) { m_pNotify = owner; }
    IGridNotify* GetNotify() const { return m_pNotify; }
    // Control id carried by notifications (idFrom) and the click command.
    void SetControlId(int id) { m_nControlId = id; }
    int GetControlId() const { return m_nControlId; }

    // Class of the cells the grid creates; null restores CGridCell.
    void SetDefaultCellFactory(std::function<CGridCellBase*()> factory);
    void SetImageList(const QList<QPixmap>* images) { m_pImageList = images; }
    const QList<QPixmap>* GetImageList() const { return m_pImageList; }
    // Selection on or off; off also clears the selection and the kept one.
    void SetSelectionEnabled(bool bEnable);
    void SetVirtualMode(bool bVirtual);
    void SetCallbackFunc(GRIDCALLBACK pCallback, std::intptr_t lParam) { m_pfnCallback = pCallback; m_lParam = lParam; }

    int GetRowCount() const { return m_nRows; }
    int GetColumnCount() const { return m_nCols; }
    int GetFixedRowCount() const { return m_nFixedRows; }
    int GetFixedColumnCount() const { return m_nFixedCols; }
    CCellID GetFocusCell() const { return m_idCurrentCell; }
    bool GetModified() const { return m_bModified; }
    int GetSortColumn() const { return m_nSortColumn; }
    bool GetSortAscending() const { return m_bAscending; }
    // The cell whose editor is open, and the editor (null when none).
    CCellID GetEditCell() const { return m_idEditCell; }
    QWidget* GetInPlaceEditor() const { return m_pEditWnd; }

    // ---- rows, columns and cell access --------------------------------------
    bool SetRowCount(int nRows = 10);
    bool SetColumnCount(int nCols = 10);
    bool SetFixedRowCount(int nFixedRows = 1);
    bool SetFixedColumnCount(int nFixedCols = 1);
    bool DeleteAllItems();
    int GetRowHeight(int nRow) const;
    int GetColumnWidth(int nCol) const;
    bool SetRowHeight(int nRow, int height);
    bool SetColumnWidth(int nCol, int width);
    bool AutoSizeColumn(int nCol, unsigned nAutoSizeStyle = GVS_DEFAULT, bool bResetScroll = true);
    bool AutoSizeRow(int nRow, bool bResetScroll = true);
    void ExpandColumnsToFit(bool bExpandFixed = true);
    CGridCellBase* GetCell(int nRow, int nCol) const;
    bool SetCell(int nRow, int nCol, CGridCellBase* pCell);
    QString GetItemText(int nRow, int nCol) const;
    bool SetItemText(int nRow, int nCol, const QString& str);
    unsigned GetItemState(int nRow, int nCol) const;
    void ClearCells(CCellRange selection);

    // ---- geometry and scrolling ---------------------------------------------
    long GetFixedRowHeight() const;
    long GetFixedColumnWidth() const;
    long GetVirtualHeight() const;
    long GetVirtualWidth() const;
    CCellID GetTopleftNonFixedCell(bool bForceRecalculation = false);
    CCellRange GetVisibleNonFixedCellRange(QRect* pRect = nullptr, bool bForceRecalculation = false);
    bool GetCellOrigin(int nRow, int nCol, QPoint* p);
    bool GetCellRect(int nRow, int nCol, QRect* pRect);
    CCellID GetCellFromPt(QPoint point, bool bAllowFixedCellCheck = true);
    QPoint GetPointClicked(int nRow, int nCol, const QPoint& point);
    bool IsCellVisible(int nRow, int nCol);
    void EnsureVisible(int nRow, int nCol);
    bool InvalidateCellRect(int nRow, int nCol);
    bool InvalidateCellRect(const CCellRange& range);
    void ResetScrollBars();
    bool SetScrollPos32(int nBar, int nPos, bool bRedraw = true);
    void OnHScroll(unsigned nSBCode);
    void OnVScroll(unsigned nSBCode);
    static unsigned GetMouseScrollLines();

    // ---- painting -----------------------------------------------------------
    void Refresh();
    void EraseBkgnd(QPainter* pDC);
    bool RedrawCell(int nRow, int nCol, QPainter* pDC = nullptr);
    bool RedrawCell(const CCellID& cell, QPainter* pDC = nullptr) { return RedrawCell(cell.row, cell.col, pDC); }
    bool RedrawColumn(int nCol);
    bool RedrawRow(int nRow);

    // ---- selection and focus ------------------------------------------------
    CCellID SetFocusCell(int nRow, int nCol);
    CCellID SetFocusCell(CCellID cell) { return SetFocusCell(cell.row, cell.col); }
    void SetSelectedRange(int nMinRow, int nMinCol, int nMaxRow, int nMaxCol,
                          bool bForceRepaint = false, bool bSelectCells = true);
    void SetSelectedRange(const CCellRange& range, bool bForceRepaint = false, bool bSelectCells = true);
    void SelectAllCells();
    void SelectColumns(CCellID currentCell, bool bForceRedraw = false, bool bSelectCells = true);
    void SelectRows(CCellID currentCell, bool bForceRedraw = false, bool bSelectCells = true);
    void SelectCells(CCellID currentCell, bool bForceRedraw = false, bool bSelectCells = true);
    void OnSelecting(const CCellID& currentCell);
    void ResetSelectedRange();
    CCellRange GetSelectedCellRange() const;
    CCellRange GetCellRange() const;
    bool IsCellSelected(int nRow, int nCol) const;
    bool IsCellSelected(const CCellID& cell) const { return IsCellSelected(cell.row, cell.col); }
    bool SetItemState(int nRow, int nCol, unsigned state);
    int GetSelectedCount() const { return int(m_SelectedCellMap.size()); }
    // Whether Select All is offered (the command's update handler).
    bool CanSelectAll() const { return m_bEnableSelection; }

    // The Edit menu: Cut when editable and something is selected, Copy when
    // something is selected, Paste onto an editable focus cell when the
    // clipboard holds text, Select All when selection is enabled.
    bool IsEditCommandEnabled(EditCommand cmd) const override;
    void RunEditCommand(EditCommand cmd) override;

    // ---- notifications, modified state, editing -----------------------------
    long SendMessageToParent(int nRow, int nCol, int nMessage);
    long SendDisplayRequestToParent(GRIDDISPINFO* pDisplayInfo);
    long SendCacheHintToParent(const CCellRange& range);
    // Posts the command of a click on a cell; it arrives after the click has
    // been handled (queued), as IGridNotify::OnGridCommand and commandPosted.
    void PostCommandToParent();
    void SetModified(bool bModified = true, int nRow = -1, int nCol = -1);
    bool ValidateAndModifyCellContents(int nRow, int nCol, const QString& strText);
    bool IsCellEditable(int nRow, int nCol) const;
    bool IsCellEditable(const CCellID& cell) const { return IsCellEditable(cell.row, cell.col); }
    // The in-place editor ends: the record carries row, column, final text
    // and the key that ended it (lParam).
    void OnEndInPlaceEdit(const GRIDDISPINFO& dispInfo);
    // Closes an open editor without taking its text or notifying anybody
    // (structural changes and destruction).
    void CancelEditing();
    // Called by the cell that opened an editor, and with null editor when
    // it closed.
    void SetInPlaceEditor(const CCellID& cell, QWidget* editor);
    QWidget* GetInPlaceEditor(const CGridCellBase* cell) const;

    // ---- sorting and list mode ----------------------------------------------
    static int pfnCellTextCompare(const CGridCellBase* cell1, const CGridCellBase* cell2, std::intptr_t data);
    bool SortRowRange(PFNLVCOMPARE pfnCompare, int col, bool bAscending, std::intptr_t data, int low, int high);
    bool SortItems(PFNLVCOMPARE pfnCompare, int nCol, bool bAscending, std::intptr_t data = 0);
    bool SortTextItems(int nCol, bool bAscending, std::intptr_t data = 0);
    void SetCompareFunction(PFNLVCOMPARE pfnCompare) { m_pfnCompare = pfnCompare; }
    void SetListMode(bool bEnableListMode = true);
    bool GetListMode() const { return m_bListMode; }

    // ---- virtual operations, in slot order ----------------------------------
    // clipboard and drag and drop
    virtual void CutSelectedText();
    virtual QMimeData* CopyTextFromGrid();
    virtual bool PasteTextToGrid(CCellID cell, const QMimeData* pDataObject, bool bSelectPastedCells = true);
    virtual void OnBeginDrag();
    virtual DROPEFFECT OnDragEnter(const QMimeData* pDataObject, unsigned dwKeyState, QPoint point);
    virtual DROPEFFECT OnDragOver(const QMimeData* pDataObject, unsigned dwKeyState, QPoint point);
    virtual void OnDragLeave();
    virtual bool OnDrop(const QMimeData* pDataObject, DROPEFFECT dropEffect, QPoint point);
    virtual void OnEditCut();
    virtual void OnEditCopy();
    virtual void OnEditPaste();
    virtual void OnEditSelectAll();
    // printing
    virtual void OnBeginPrinting(QPainter* pDC, CGridPrintInfo* pInfo);
    virtual void OnPrint(QPainter* pDC, CGridPrintInfo* pInfo);
    virtual void OnEndPrinting(QPainter* pDC, CGridPrintInfo* pInfo);
    virtual void PrintFixedRowCells(int nStartColumn, int nStopColumn, int& row, QRect& rect,
                                    QPainter* pDC, bool& bFirst);
    virtual void PrintColumnHeadings(QPainter* pDC, CGridPrintInfo* pInfo);
    virtual void PrintHeader(QPainter* pDC, CGridPrintInfo* pInfo);
    virtual void PrintFooter(QPainter* pDC, CGridPrintInfo* pInfo);
    virtual void PrintRows(QPainter* pDC, CGridPrintInfo* pInfo);
    // a picture of the focus cell for a drag; null when it cannot be made
    virtual QPixmap CreateDragImage(QPoint* pHotSpot);
    // fixed-cell clicks
    virtual void OnFixedColumnClick(CCellID& cell);
    virtual void OnFixedRowClick(CCellID& cell);
    // editing
    // `start` tells a click or F2, a key that carries an edit on, or typed text.
    virtual void OnEditCell(int nRow, int nCol, QPoint point, const GridEditStart& start);
    virtual void OnEndEditCell(int nRow, int nCol, QString str);
    virtual bool ValidateEdit(int nRow, int nCol, const QString& str);
    virtual void EndEditing();
    // painting
    virtual void OnDraw(QPainter* pDC);
    // cell factory
    virtual CGridCellBase* CreateCell(int nRow, int nCol);
    virtual void DestroyCell(int nRow, int nCol);

    // ---- mouse and keyboard handlers (also called directly) -----------------
    void OnLButtonDown(unsigned nFlags, QPoint point);
    void OnMouseMove(unsigned nFlags, QPoint point);
    void OnLButtonUp(unsigned nFlags, QPoint point);
    void OnLButtonDblClk(unsigned nFlags, QPoint point);
    void OnRButtonUp(unsigned nFlags, QPoint point);
    void OnTimer(int nIDEvent);
    bool MouseOverRowResizeArea(QPoint point);
    bool MouseOverColumnResizeArea(QPoint point);
    void OnKeyDown(unsigned nChar, unsigned nRepCnt, unsigned nFlags);
    void OnChar(unsigned nChar, unsigned nRepCnt, unsigned nFlags);

signals:
    // Every NMGRIDVIEW notification, after the owner has answered.
    void notified(int code, int row, int column);
    // The command posted after a click on a cell (queued).
    void commandPosted(int controlId);
    // The selection or the focus cell changed (keeps Edit commands current).
    void selectionChanged();

public:
    // ---- public fields the grid's users set directly ------------------------
    GridColor m_crGridBkColour = 0;
    GridColor m_crGridLineColour = GridRGB(192, 192, 192);
    GridColor m_crWindowText = 0;
    GridColor m_crWindowColour = 0;
    GridColor m_cr3DFace = 0;
    GridColor m_crShadow = 0;
    GridColor m_crTTipBackClr = CLR_DEFAULT;
    GridColor m_crTTipTextClr = CLR_DEFAULT;
    bool m_bVirtualMode = false;
    std::intptr_t m_lParam = 0;
    GRIDCALLBACK m_pfnCallback = nullptr;
    int m_nGridLines = GVL_BOTH;
    bool m_bEditable = true;
    bool m_bModified = false;
    bool m_bAllowDragAndDrop = false;
    bool m_bListMode = false;
    bool m_bSingleRowSelection = false;
    bool m_bSingleColSelection = false;
    bool m_bAllowDraw = true;
    bool m_bEnableSelection = true;
    bool m_bFixedColumnSelection = true;
    bool m_bFixedRowSelection = true;
    bool m_bSortOnClick = false;
    bool m_bHandleTabKey = true;
    // Qt's backing store already double-buffers painting; kept as a stored
    // setting only.
    bool m_bDoubleBuffer = true;
    bool m_bTitleTips = true;
    int m_nBarState = 0;
    bool m_bPrintFixedScale = false;
    bool m_bHiddenColUnhide = true;
    bool m_bHiddenRowUnhide = true;
    bool m_bAllowColHide = true;
    bool m_bAllowRowHide = true;
    bool m_bTrackFocusCell = true;
    bool m_bFrameFocus = true;
    unsigned m_nAutoSizeColumnStyle = GVS_BOTH;
    bool m_bAllowRowResize = true;
    bool m_bAllowColumnResize = true;
    bool m_bAscending = true;
    int m_nSortColumn = -1;
    PFNLVCOMPARE m_pfnCompare = nullptr;
    bool m_bPrintColours = true;
    int m_nPrintHeaderLines = 2;
    int m_nPrintFooterLines = 2;
    int m_nPrintLeftMargin = 4;
    int m_nPrintRightMargin = 4;
    int m_nPrintGap = 1;

protected:
    // ---- Qt events ----------------------------------------------------------
    void changeEvent(QEvent* event) override;          // GridCtrl.cpp
    void paintEvent(QPaintEvent* event) override;      // GridCtrlPaint.cpp
    void resizeEvent(QResizeEvent* event) override;    // GridCtrlGeometry.cpp
    void scrollContentsBy(int dx, int dy) override;    // GridCtrlGeometry.cpp
    void wheelEvent(QWheelEvent* event) override;      // GridCtrlGeometry.cpp
    void mousePressEvent(QMouseEvent* event) override;        // GridCtrlMouse.cpp
    void mouseMoveEvent(QMouseEvent* event) override;         // GridCtrlMouse.cpp
    void mouseReleaseEvent(QMouseEvent* event) override;      // GridCtrlMouse.cpp
    void mouseDoubleClickEvent(QMouseEvent* event) override;  // GridCtrlMouse.cpp
    void timerEvent(QTimerEvent* event) override;             // GridCtrlMouse.cpp
    void keyPressEvent(QKeyEvent* event) override;            // GridCtrlKeys.cpp
    bool focusNextPrevChild(bool next) override;              // GridCtrlKeys.cpp
    void dragEnterEvent(QDragEnterEvent* event) override;     // GridCtrlClipboard.cpp
    void dragMoveEvent(QDragMoveEvent* event) override;       // GridCtrlClipboard.cpp
    void dragLeaveEvent(QDragLeaveEvent* event) override;     // GridCtrlClipboard.cpp
    void dropEvent(QDropEvent* event) override;               // GridCtrlClipboard.cpp

    // ---- model internals (GridCtrl*.cpp of the model) -----------------------
    void OnSysColorChange();
    void OnSetFont(const QFont& font);
    // The cell record of virtual mode, filled by the owner; one per grid.
    CGridCellBase* VirtualCell(int nRow, int nCol) const;
    // Redraws changed cells one by one while they are few and visible;
    // beyond that the whole view once, instead of thousands of updates.
    class RedrawBatch {
    public:
        explicit RedrawBatch(CGridCtrl& grid);
        void Cell(int nRow, int nCol);

    private:
        CGridCtrl& m_grid;
        CCellRange m_visible;
        int m_nCells = 0;
        bool m_bWhole = false;
    };
    // Clears the selected bit and key of every selected cell outside `keep`
    // (of all when `keep` is not valid).
    void DeselectOutside(const CCellRange& keep, RedrawBatch& redraw);
    // After rows low.. were reordered (row low + i now holds the row that
    // stood at origin[i]): the selection keys, the kept selection, the focus
    // cell and the anchor move with their rows (GridCtrlSort.cpp).
    void FollowMovedRows(int low, const std::vector<int>& origin);
    // SetSelectedRange once selection is known to be enabled.
    void ApplySelectedRange(int nMinRow, int nMinCol, int nMaxRow, int nMaxCol, bool bForceRepaint,
                            bool bSelectCells);
    // What a selected range rests on: the selection keys and the cells, as
    // they were when it was selected.
    struct SelectionStamp {
        std::uint64_t keys = 0;
        std::uint64_t cells = 0;
        int rows = 0, cols = 0, fixedRows = 0, fixedCols = 0;
        bool virtualMode = false;
        bool operator==(const SelectionStamp&) const = default;
    };
    SelectionStamp CurrentSelectionStamp() const;
    // Moves the selection from the range selected last to `range` by
    // touching only the cells that enter or leave it; false (nothing done)
    // when the selection is not known to be exactly that range.
    bool MoveSelectedRange(const CCellRange& range, RedrawBatch& redraw);
    // Selects (or deselects) the cells of `range` inside the grid whose
    // state differs, keeping bits and keys together.
    void SetRangeSelected(const CCellRange& range, bool bSelectCells, RedrawBatch& redraw);
    // Virtual mode: drops the selection keys of places outside the grid.
    void ForgetKeysOutside();
    // Empties the selection and the kept selection whether or not
    // selection is enabled: before the shape changes, no selected bit or key
    // may be left to land on another cell.
    void DropSelection();
    void SendItemChanging(const CCellID& cell) { SendMessageToParent(cell.row, cell.col, LVN_ITEMCHANGING); }
    IGridNotify* NotifyTarget() const;
    // State bits of a place without asking a virtual-mode owner: the cell's
    // bits, or in virtual mode only the selected bit.
    unsigned StoredState(int nRow, int nCol) const;
    // The checked write shared by the end of an edit and the checked set:
    // writes `str`, asks the cell and the owner, and on refusal puts back
    // `current` together with the modified state of the cell and the grid.
    // True when the new text stays.
    bool ApplyCheckedText(int nRow, int nCol, const QString& str, const QString& current);

    // ---- fields -------------------------------------------------------------
    int m_nRows = 0;
    int m_nFixedRows = 0;
    int m_nCols = 0;
    int m_nFixedCols = 0;
    std::vector<unsigned> m_arRowHeights;
    std::vector<unsigned> m_arColWidths;
    int m_nVScrollMax = 0;
    int m_nHScrollMax = 0;
    std::function<CGridCellBase*()> m_pRtcDefault;
    CGridDefaultCell m_defCell;
    CGridDefaultCell m_defFixedColCell;
    CGridDefaultCell m_defFixedRowCell;
    CGridDefaultCell m_defCornerCell;
    QFont m_PrinterFont;
    const QList<QPixmap>* m_pImageList = nullptr;
    std::vector<GRID_ROW*> m_RowData;
    int m_MouseMode = MODE_IDLE;
    bool m_bLMouseButtonDown = false;
    QPoint m_LeftClickDownPoint;
    QPoint m_LastMousePoint;
    CCellID m_LeftClickDownCell;
    CCellID m_SelectionStartCell;
    CCellID m_idCurrentCell;
    CCellID m_idTopLeftCell;
    int m_nTimerID = 0;
    unsigned m_nTimerInterval = 25;
    int m_nResizeCaptureRange = 3;
    unsigned m_nRowsPerWheelNotch = 3;
    CGridSelectionSet m_SelectedCellMap;
    CGridSelectionSet m_PrevSelectedCellMap;
    // The range that was selected last, as long as the selection is exactly
    // that range and the stamp still holds (invalid otherwise); a changed
    // cell object anywhere counts in m_nCellChanges.
    CCellRange m_PlainSelectedRange;
    SelectionStamp m_PlainSelectedStamp;
    std::uint64_t m_nCellChanges = 0;
    // Set once a selected bit may stand where no key is (a selected cell
    // put in by hand): from then on only the whole walk gives the results
    // the grid has always given.
    bool m_bSelectionBitsUntracked = false;
    CTitleTip m_TitleTip;
    CCellID m_LastDragOverCell;
    CGridDropTarget m_DropTarget;
    QSize m_sizePrintChar;
    int m_nPrintBodyHeight = 0;
    QSize m_sizePrintLogicalPage;
    QSize m_sizePrintPaper;
    int m_nPrintBodyWidth = 0;
    int m_nPrintFirstCol = 0;
    int m_nPrintRow = 0;
    int m_nPrintPageCount = 0;
    int m_nPrintPagesAcross = 0;

    // Owner, control id, the open editor and its cell.
    IGridNotify* m_pNotify = nullptr;
    int m_nControlId = 0;
    QPointer<QWidget> m_pEditWnd;
    CCellID m_idEditCell;
    // Virtual mode: the transient cell GetCell hands out.
    mutable std::unique_ptr<CGridCell> m_pVirtualCell;

    // ---- geometry, painting, clipboard and printing internals ---------------
public:
    // The bar's position (or, with bGetTrackPos, where its slider is being
    // dragged), in pixels of the non-fixed area; nBar is SB_HORZ or SB_VERT.
    int GetScrollPos32(int nBar, bool bGetTrackPos = false) const;
    // Prints the whole grid, page by page; false when the printer cannot
    // be painted on.
    bool Print(QPrinter* pPrinter);

protected:
    // One scroll request on one axis (OnHScroll, OnVScroll).
    void ScrollAxisTo(int nBar, unsigned nSBCode);
    // A bar's own buttons, page clicks and thumb, turned into scroll requests.
    void OnScrollBarAction(int nBar, int action);
    // The date and time printed in the footer ("%c").
    virtual QString PrintDateTimeText() const;
    // Printing: moves the page's logical origin; draws a printed cell's
    // grid lines.
    void SetPrintOrigin(QPainter* pDC, QPoint origin);
    void PrintCellLines(QPainter* pDC, const QRect& rect, int row, int col, bool firstRowOfPage,
                        bool firstCellOfPage);

    int m_nWheelCarry = 0;              // wheel delta below one line, kept
    bool m_bInOnSize = false;           // resize guard of this grid
    bool m_bScrollingFromCode = false;  // the scroll handler repaints itself
    bool m_bScrollBarsWired = false;
    QPoint m_ptPrintOrigin;             // logical point at the paper's top left
    int m_nPrintRowEnd = 0;             // after the last body row of the page
    int m_nPrintColEnd = 0;             // after the last body column of the page

    // ---- input: keys, mouse and in-place editing ------------------------------
    // (GridCtrlKeys.cpp, GridCtrlMouse.cpp, GridCtrlEditing.cpp)
public:
    // Connects the editor a cell has just opened to the grid (CGridCell::Edit).
    void AdoptInPlaceEditor(const CCellID& cell, CInPlaceEdit* editor);

protected:
    bool event(QEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    gridinput::Axis RowAxis() const;
    gridinput::Axis ColumnAxis() const;
    Qt::KeyboardModifiers KeyModifiers() const;
    bool HandleCommandKey(unsigned nChar, bool shift, bool ctrl);
    bool HandleEditKey(unsigned nChar);
    bool MoveFocusByKey(unsigned nChar, bool shift, bool ctrl);
    bool HandleChar(unsigned nChar, const GridEditStart& start);
    void OnImeChar(const QString& text);
    bool IsGridShortcut(const QKeyEvent* event) const;
    bool InTextArea(const CCellID& cell, QPoint point);
    void StartSizing(bool column, QPoint point);
    int ClampedSizingPos(bool column, QPoint point) const;
    void MoveSizingBand(bool column, int pos);
    void HideSizingBand();
    bool UpdateHoverMode(QPoint point);
    void HoverCell(QPoint point);
    void StartAutoScroll();
    void StopAutoScroll();
    void AbandonMouseOperation();

    // Modifiers of the key event being handled; null: the keyboard's state
    // (the auto-scroll timer's keys, the key that ended an edit).
    const Qt::KeyboardModifiers* m_pKeyEventMods = nullptr;
    Qt::KeyboardModifiers m_EndEditMods;     // held with the key that ended the last edit
    bool m_bKeyDefault = false;              // OnKeyDown left the key to default processing
    bool m_bCaptured = false;                // a press took the mouse (it ends on release)
    bool m_bPressIgnored = true;             // the last press stopped early: its release reports nothing
    int m_nAutoScrollTimer = 0;              // Qt's id of the running auto-scroll timer
    int m_nSizingOrigin = 0;                 // origin of the line being sized
    QPointer<QWidget> m_pSizingBand;         // the tracking line while a border is dragged
};
