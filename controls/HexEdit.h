// Hex editor control: a byte buffer shown as rows of an address column, a hex
// column and a text column, with an optional header that decodes the bytes at
// the caret. Typing overwrites bytes in place; the length never changes.
#pragma once

#include "EditCommands.h"
#include "HexEditLogic.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QFont>
#include <QPoint>
#include <QRawFont>
#include <QRect>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class QMenu;
class QMimeData;
class QTimer;

class CHexEditBase : public QAbstractScrollArea, public IEditCommands
{
    Q_OBJECT
public:
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    static constexpr const char* kBinaryDataMime = "application/x-qt-windows-mime;value=\"BinaryData\"";
    enum { ID_EDIT_COPY = 57634, ID_EDIT_PASTE = 57637, ID_EDIT_SELECT_ALL = 57642 };

    explicit CHexEditBase(QWidget* parent = nullptr);
    ~CHexEditBase() override;

    virtual void SetReadOnly(bool readOnly, bool redraw = true);
    virtual void OnExtendContextMenu(QMenu& menu);

    // Copies the bytes; the control owns the copy.
    void SetData(const std::uint8_t* data, std::uint32_t length, bool redraw = true);
    // Shows and edits the caller's memory in place. The caller keeps it alive
    // and unchanged in size until the next SetData/SetDirectDataPtr call.
    void SetDirectDataPtr(std::uint8_t* data, std::uint32_t length, bool redraw = true);

    void SetBytesPerRow(std::uint32_t count, bool automatic, bool redraw = true);
    void SetShowAddress(bool show, bool redraw = true);
    void SetShowAscii(bool show, bool redraw = true);
    void SetShowValueHeader(bool show, bool redraw = true);
    void SetAddressSize(std::uint8_t digits, bool redraw = true);
    // Stand-in for the multi-line edit style: inset, rows and scroll bars.
    void SetMultiLine(bool multiLine, bool redraw = true);

    void SetEditCaretPos(std::uint32_t byte, bool highNibble);
    void SetHighlighted(std::uint32_t from, std::uint32_t to, bool makeVisible = false, bool redraw = true);
    void MakeVisible(std::uint32_t from, std::uint32_t to, bool redraw = true);
    bool IsSelection() const { return m_selStart != kNone && m_selEnd != kNone; }
    void ScrollByRows(std::int64_t rows, bool redraw = true);
    void ScrollByPixels(std::int64_t pixels, bool redraw = true);
    void SetScrollPositionY(std::uint64_t row, bool redraw = true);
    void SetScrollPositionX(std::int64_t pixels, bool redraw = true);
    void HitTest(QPoint pt, std::uint32_t& byte, bool& highNibble);
    void MoveCurrentAddress(std::int64_t delta, bool highNibble);
    void OnEditInput(QChar ch);

    // Read access for views and tests.
    const std::uint8_t* Data() const { return m_data; }
    std::uint32_t Length() const { return m_length; }
    bool IsReadOnly() const { return m_readOnly; }
    std::uint32_t CaretByte() const { return m_caretByte; }
    bool CaretHighNibble() const { return m_highNibble; }
    std::uint32_t SelectionStart() const { return m_selStart; }
    std::uint32_t SelectionEnd() const { return m_selEnd; }
    std::uint32_t SelectionAnchor() const { return m_anchor; }
    std::uint32_t HighlightStart() const { return m_hlStart; }
    std::uint32_t HighlightEnd() const { return m_hlEnd; }
    std::uint64_t TopRow() const { return m_topRow; }
    std::int64_t HorizontalScroll() const { return m_hScroll; }
    const hexedit::Layout& GetLayout();       // computed on demand
    QRect CaretRect() const { return m_caretVisible ? m_caretRect : QRect(); }
    QFont EditFont() const { return m_font; }

    QMenu* BuildContextMenu();                 // caller owns the menu

    // The Edit menu: Copy and Select All, and Paste of "BinaryData" into a
    // writable editor; never Cut, since the length does not change.
    bool IsEditCommandEnabled(EditCommand cmd) const override;
    void RunEditCommand(EditCommand cmd) override;

public slots:
    void OnEditCopy();
    void OnEditPaste();
    void OnEditSelectAll();

signals:
    void Changed();                            // after a typed digit or a non-empty paste

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;
    // Shows the context menu; tests replace it to inspect the menu instead.
    virtual void ExecContextMenu(QMenu& menu, QPoint globalPos);

private:
    void SetBuffer(std::uint8_t* data, std::uint32_t length, bool owned, bool redraw);
    void MarkDirty();
    void AfterOptionChange(bool redraw);
    void SetShown(bool& part, bool show, bool redraw);   // address, ASCII or value header
    void EnsureLayout();
    void CalculatePaintingDetails();
    void UpdateScrollbars();
    void ScheduleScrollbarUpdate();
    void PlaceCaret();
    void HideCaret();
    bool HasData() const { return m_data != nullptr && m_length != 0; }
    static bool ClipboardHasBinaryData();
    void NotifyParent() { emit Changed(); }
    void ApplyFont(const QFont& f);

    void PaintValueHeader(QPainter& p);
    void PaintAddresses(QPainter& p);
    void PaintHexData(QPainter& p);
    void PaintAsciiData(QPainter& p);
    void DrawCells(QPainter& p, std::int64_t x, std::int64_t rowTop, const char* chars, std::size_t n,
                   const QColor& color);

    // Buffer
    std::unique_ptr<std::uint8_t[]> m_owned;
    std::uint8_t* m_data = nullptr;
    std::uint32_t m_length = 0;

    // Settings
    std::uint32_t m_bytesPerRowSetting = 16;
    std::uint32_t m_addressDigits = 8;
    bool m_autoBytesPerRow = false;
    bool m_showAddress = false, m_showAscii = false, m_showHeader = false;
    bool m_multiLine = true;
    bool m_readOnly = false;

    // Ranges, caret, scrolling
    std::uint32_t m_hlStart = kNone, m_hlEnd = kNone;
    std::uint32_t m_selStart = kNone, m_selEnd = kNone;
    std::uint32_t m_anchor = kNone, m_movingEnd = kNone;
    std::uint32_t m_caretByte = 0;
    bool m_highNibble = true;
    std::uint64_t m_topRow = 0;
    std::int64_t m_hScroll = 0;
    int m_wheelAccum = 0;
    bool m_shiftDown = false;          // Shift state of the key event being handled

    // Layout
    hexedit::Layout m_layout;
    bool m_layoutDirty = true;
    bool m_scrollUpdatePending = false;
    bool m_settingBars = false;        // bar values set from code, not by the user
    bool m_inBarUpdate = false;

    // Caret
    QRect m_caretRect;
    bool m_caretVisible = false;
    bool m_caretBlinkOn = true;
    QTimer* m_blink = nullptr;

    // Font and its glyphs
    QFont m_font;
    QRawFont m_raw;
    quint32 m_glyph[128] = {};
    int m_ascent = 0;
    bool m_applyingFont = false;

    // Colours
    QColor m_clrAddressBk{90, 0, 0}, m_clrAddressText{255, 0, 0};
    QColor m_clrHeaderBk{0, 20, 0}, m_clrHeaderText{0, 255, 0};
    QColor m_clrHighlightBk{0, 90, 210}, m_clrHighlightText{0, 200, 0}, m_clrHighlightFrame{0, 255, 255};
    QColor m_clrHexText{0, 0, 255}, m_clrHexBk{180, 210, 190}, m_clrWindowBk{210, 210, 210};
    QColor m_clrSelText, m_clrSelBk, m_clrSelFocusText, m_clrSelFocusBk;

    QString m_copyText = QStringLiteral("Copy");
    QString m_pasteText = QStringLiteral("Paste");
};
