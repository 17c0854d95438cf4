// The cells of the grid control. The grid creates cells through a factory
// (normally CGridCell), addresses them only through CGridCellBase and asks
// them to draw, print, measure and edit themselves. An attribute left at its
// "default" marker (-1, CLR_DEFAULT, no font) is taken from one of the grid's
// four default cells, chosen by the cell's fixed-row and fixed-column bits.
// Cells are plain objects, not QObjects: a grid may hold half a million.
#pragma once

#include "GridDefs.h"
#include "GridEditStart.h"

#include <QFont>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <cstdint>
#include <memory>

class QPainter;
class QWidget;

class CGridCellBase {
public:
    CGridCellBase() = default;
    CGridCellBase(const CGridCellBase&) = delete;
    virtual ~CGridCellBase() = default;

    virtual void SetText(const QString* text) = 0;
    void SetText(const QString& text) { SetText(&text); }
    virtual void SetImage(int nImage) = 0;
    virtual void SetData(std::intptr_t lParam) = 0;
    virtual void SetState(unsigned nState) { m_nState = nState; }
    virtual void SetFormat(unsigned nFormat) = 0;
    virtual void SetTextClr(GridColor clr) = 0;
    virtual void SetBackClr(GridColor clr) = 0;
    virtual void SetFont(const QFont* font) = 0;
    virtual void SetMargin(unsigned nMargin) = 0;
    virtual void SetGrid(CGridCtrl* grid) = 0;
    virtual void SetCoords(int row, int col) = 0;

    virtual const QString& GetText() const = 0;
    virtual const QString& GetTipText() const { return GetText(); }
    virtual int GetImage() const = 0;
    virtual std::intptr_t GetData() const = 0;
    virtual unsigned GetState() const { return m_nState; }
    virtual unsigned GetFormat() const = 0;
    virtual GridColor GetTextClr() const = 0;
    virtual GridColor GetBackClr() const = 0;
    // The cell's own font, else its default cell's; null when neither has one.
    virtual const QFont* GetFont() const = 0;
    // The font to draw with: GetFont, or the application font when it is null.
    virtual QFont GetFontObject() const = 0;
    virtual CGridCtrl* GetGrid() const = 0;
    virtual QWidget* GetEditWnd() const = 0;
    virtual unsigned GetMargin() const = 0;
    virtual CGridCellBase* GetDefaultCell() const;

    virtual bool IsDefaultFont() const = 0;
    virtual bool IsEditing() const = 0;
    // These read the stored bits: a default cell's forced read-only bit does
    // not show in IsReadOnly.
    bool IsFocused() const { return m_nState & STATE_FOCUSED; }
    bool IsFixed() const { return m_nState & STATE_FIXED; }
    bool IsFixedCol() const { return m_nState & STATE_FIXEDCOL; }
    bool IsFixedRow() const { return m_nState & STATE_FIXEDROW; }
    bool IsSelected() const { return m_nState & STATE_SELECTED; }
    bool IsReadOnly() const { return m_nState & STATE_READONLY; }
    bool IsModified() const { return m_nState & STATE_MODIFIED; }
    bool IsDropHighlighted() const { return m_nState & STATE_DROPHIGHLIGHTED; }

    // Copies the attributes; format and margin arrive resolved, default
    // colours and a default font stay default.
    virtual CGridCellBase& operator=(const CGridCellBase& cell);
    virtual void Reset() { m_nState = 0; }

    // Drawing, printing and measuring. `rect` is inclusive (right = left +
    // width - 1), in the painter's coordinates.
    virtual bool Draw(QPainter* pDC, int nRow, int nCol, QRect rect, bool bEraseBkgnd = true);
    virtual bool GetTextRect(QRect* pRect);
    virtual bool GetTipTextRect(QRect* pRect) { return GetTextRect(pRect); }
    virtual QSize GetTextExtent(const QString& str, QPainter* pDC = nullptr);
    virtual QSize GetCellExtent(QPainter* pDC);
    virtual bool PrintCell(QPainter* pDC, int nRow, int nCol, QRect rect);

    // Editing. `point` is relative to the cell, (-1, -1) from the keyboard;
    // `start` is the click, key or typed text that starts the edit.
    virtual bool Edit(int nRow, int nCol, QRect rect, QPoint point, unsigned nID, const GridEditStart& start)
    {
        (void)nRow; (void)nCol; (void)rect; (void)point; (void)nID; (void)start;
        return false;
    }
    virtual bool ValidateEdit(const QString& str) { (void)str; return true; }
    virtual void EndEdit() {}
    virtual void OnEndEdit() {}

    virtual void OnMouseEnter() {}
    virtual void OnMouseOver() {}
    virtual void OnMouseLeave() {}
    virtual void OnClick(QPoint pointCellRelative) { (void)pointCellRelative; }
    virtual void OnClickDown(QPoint pointCellRelative) { (void)pointCellRelative; }
    virtual void OnRClick(QPoint pointCellRelative) { (void)pointCellRelative; }
    virtual void OnDblClick(QPoint pointCellRelative) { (void)pointCellRelative; }
    virtual bool OnSetCursor();

protected:
    unsigned m_nState = 0;
};

class CGridCell : public CGridCellBase {
public:
    CGridCell();
    ~CGridCell() override;

    using CGridCellBase::SetText;
    void SetText(const QString* text) override { m_strText = text ? *text : QString(); }
    void SetImage(int nImage) override { m_nImage = nImage; }
    void SetData(std::intptr_t lParam) override { m_lParam = lParam; }
    void SetFormat(unsigned nFormat) override { m_nFormat = nFormat; }
    void SetTextClr(GridColor clr) override { m_crFgClr = clr; }
    void SetBackClr(GridColor clr) override { m_crBkClr = clr; }
    void SetFont(const QFont* font) override;
    void SetMargin(unsigned nMargin) override { m_nMargin = nMargin; }
    void SetGrid(CGridCtrl* grid) override { m_pGrid = grid; }
    void SetCoords(int row, int col) override { (void)row; (void)col; }

    const QString& GetText() const override { return m_strText; }
    int GetImage() const override { return m_nImage; }
    std::intptr_t GetData() const override { return m_lParam; }
    unsigned GetFormat() const override;
    GridColor GetTextClr() const override { return m_crFgClr; }
    GridColor GetBackClr() const override { return m_crBkClr; }
    const QFont* GetFont() const override;
    QFont GetFontObject() const override;
    CGridCtrl* GetGrid() const override { return m_pGrid; }
    QWidget* GetEditWnd() const override;
    unsigned GetMargin() const override;

    bool IsDefaultFont() const override { return !m_plfFont; }
    bool IsEditing() const override { return m_bEditing; }

    using CGridCellBase::operator=;
    void Reset() override;

    bool Edit(int nRow, int nCol, QRect rect, QPoint point, unsigned nID, const GridEditStart& start) override;
    void EndEdit() override;
    void OnEndEdit() override;

protected:
    // Field order keeps the cell small (88 bytes): the bool and the 32-bit
    // fields fill the gaps between the pointers.
    int m_nImage = -1;
    unsigned m_nFormat = unsigned(-1);
    GridColor m_crFgClr = CLR_DEFAULT;
    GridColor m_crBkClr = CLR_DEFAULT;
    unsigned m_nMargin = unsigned(-1);
    bool m_bEditing = false;
    QString m_strText;
    std::intptr_t m_lParam = 0;
    std::unique_ptr<QFont> m_plfFont;
    CGridCtrl* m_pGrid = nullptr;
    // The open editor is kept by the grid (only one exists at a time, and
    // it is guarded there against deleting itself); GetEditWnd asks it.
};

// One of the grid's four default cells: it carries the default width,
// height and font and is always read-only.
class CGridDefaultCell : public CGridCell {
public:
    CGridDefaultCell();

    unsigned GetState() const override { return m_nState | STATE_READONLY; }
    void SetState(unsigned nState) override { (void)nState; }
    void SetData(std::intptr_t lParam) override { (void)lParam; }
    // Also sizes the defaults from the font: margin = width of " ", width and
    // height from " XXXXXXXXXXXX " (height * 3 / 2). Null changes nothing.
    void SetFont(const QFont* font) override;
    const QFont* GetFont() const override { return &m_Font; }
    QFont GetFontObject() const override { return m_Font; }

    unsigned GetExtraStyle() const { return m_dwExtraStyle; }
    void SetExtraStyle(unsigned dwStyle) { m_dwExtraStyle = dwStyle; }
    int GetWidth() const { return m_nWidth; }
    int GetHeight() const { return m_nHeight; }
    void SetWidth(int nWidth) { m_nWidth = nWidth; }
    void SetHeight(int nHeight) { m_nHeight = nHeight; }

protected:
    int m_nWidth = 30;
    int m_nHeight = 10;
    QFont m_Font;
    unsigned m_dwExtraStyle = 0;
};
