#pragma once
// A shown grid with fixed sizes, a recording owner and access to the mouse
// and keyboard state, for the input tests.
#include "GridCtrl.h"
#include "InPlaceEdit.h"

#include "EventLoop.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWindow>

#include <cctype>
#include <string>
#include <vector>

namespace gridtest {

struct Note {
    int code, row, col;
    bool operator==(const Note&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Note& n)
{
    return os << "{" << n.code << " " << n.row << "," << n.col << "}";
}

// Owner that records every notification and answers begin and end edit as told.
struct RecordingOwner : IGridNotify {
    std::vector<Note> notes;
    long beginEditAnswer = 0;
    long endEditAnswer = 0;
    int commands = 0;
    long OnGridNotify(const NMGRIDVIEW& nm) override
    {
        notes.push_back({nm.hdr.code, nm.iRow, nm.iColumn});
        if (nm.hdr.code == LVN_BEGINLABELEDIT) return beginEditAnswer;
        if (nm.hdr.code == LVN_ENDLABELEDIT) return endEditAnswer;
        return 0;
    }
    void OnGridCommand(CGridCtrl*, int) override
    {
        notes.push_back({0, 0, 0});         // {0,0,0} marks the posted command
        ++commands;
    }
};

class TestGrid : public CGridCtrl {
public:
    using CGridCtrl::CGridCtrl;
    using CGridCtrl::m_LeftClickDownCell;
    using CGridCtrl::m_MouseMode;
    using CGridCtrl::m_nTimerID;
    using CGridCtrl::m_SelectionStartCell;
    using CGridCtrl::m_TitleTip;
};

// rows x cols with one fixed row and column, rows 20 px high, the fixed
// column 30 px and the others 50 px wide, every cell named "r,c".
struct Fixture {
    RecordingOwner owner;       // outlives the window: closing it ends an open edit, which notifies
    QWidget window;
    TestGrid* grid = nullptr;

    explicit Fixture(int rows = 6, int cols = 6, QSize size = QSize(400, 200))
    {
        window.resize(size + QSize(20, 20));
        grid = new TestGrid(rows, cols, 1, 1, &window);
        grid->setGeometry(QRect(QPoint(10, 10), size));
        for (int r = 0; r < rows; ++r) grid->SetRowHeight(r, 20);
        for (int c = 0; c < cols; ++c) grid->SetColumnWidth(c, c == 0 ? 30 : 50);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) grid->SetItemText(r, c, QString("%1,%2").arg(r).arg(c));
        grid->SetModified(false);
        grid->SetNotify(&owner);
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        grid->setFocus();
        grid->ResetScrollBars();
    }

    // Focus, anchor and selection on one cell, without notifications.
    void Focus(int row, int col)
    {
        grid->ResetSelectedRange();
        grid->SetFocusCell(row, col);
        grid->m_SelectionStartCell = CCellID(row, col);
        grid->SetSelectedRange(row, col, row, col);
        owner.notes.clear();
    }

    CInPlaceEdit* Editor() const { return grid->viewport()->findChild<CInPlaceEdit*>(); }
    // The editor that is open and not on its way out.
    CInPlaceEdit* OpenEditor() const { return qobject_cast<CInPlaceEdit*>(grid->GetInPlaceEditor()); }

    QPoint CellCenter(int row, int col) const
    {
        QRect r;
        grid->GetCellRect(row, col, &r);
        return r.center();
    }
    // A double click as the platform delivers it: press, release, double
    // click, release, through the window.
    void DoubleClick(QPoint viewportPoint, Qt::KeyboardModifiers mods = {})
    {
        QTest::mouseDClick(window.windowHandle(), Qt::LeftButton, mods,
                           grid->viewport()->mapTo(&window, viewportPoint));
    }
};

// Test names of a parameter table from each case's `name`.
struct CaseName {
    template <class Info>
    std::string operator()(const Info& info) const
    {
        std::string n = info.param.name;
        for (char& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    }
};

} // namespace gridtest
