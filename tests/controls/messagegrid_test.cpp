// The message grid laid out over field tables and buffers: rows and columns,
// values at and beyond the end of the buffer, a second table replacing the
// first, and what a refresh writes.
#include "MessageGridCtrl.h"

#include "EventLoop.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QPaintEvent>
#include <QRegion>
#include <QStringList>

#include <array>

namespace {

// Collects one column's text over every row, including the header in row 0.
QStringList column(const CGridCtrl& g, int col)
{
    QStringList out;
    for (int row = 0; row < g.GetRowCount(); ++row) out << g.GetItemText(row, col);
    return out;
}

// Each entry gives name, offset, type, format and comment. The table ends at the entry with a null
// name. A null comment shows as an empty cell.
const MessageField kThree[] = {
    {"Length", 0, kFieldShort, kFormatDecimal, "Message Length"},
    {"Flags", 2, kFieldUChar, kFormatBinary, nullptr},
    {"Code", 3, kFieldUChar, kFormatHex, "code"},
    {nullptr, 0, 0, 0, nullptr},
};

} // namespace

TEST(MessageGrid, LaysOutATable)
{
    const std::array<std::uint8_t, 4> buf{0x10, 0x00, 0x81, 0xFF};
    CMessageGridCtrl g;
    // SetMessage builds one header row plus one row per field, under four columns: Offset, Name,
    // Value and Comment. The value cells stay empty until UpdateValues.
    g.SetMessage(kThree, buf);
    EXPECT_EQ(g.GetRowCount(), 4);
    EXPECT_EQ(g.GetFixedRowCount(), 1);
    EXPECT_EQ(g.GetColumnCount(), 4);
    EXPECT_EQ(g.GetFixedColumnCount(), 1);
    // Here FieldRowCount equals GetRowCount, header included.
    EXPECT_EQ(g.FieldRowCount(), 4);
    EXPECT_EQ(column(g, 0), QStringList({"Offset", "0", "2", "3"}));
    EXPECT_EQ(column(g, 1), QStringList({"Name", "Length", "Flags", "Code"}));
    EXPECT_EQ(column(g, 2), QStringList({"Value", "", "", ""}));
    EXPECT_EQ(column(g, 3), QStringList({"Comment", "Message Length", "", "code"}));
    EXPECT_EQ(g.GetColumnWidth(0), 40);
    EXPECT_EQ(g.GetColumnWidth(2), 120);
    EXPECT_EQ(g.GetColumnWidth(3), 100);
    EXPECT_TRUE(g.GetListMode());
    EXPECT_FALSE(g.m_bEditable);
    EXPECT_TRUE(g.m_bSingleRowSelection);
    EXPECT_FALSE(g.m_bAllowRowResize);
    EXPECT_TRUE(g.m_bAllowColumnResize);
    EXPECT_FALSE(g.IsCellEditable(1, 2));

    g.UpdateValues();
    // Length reads bytes 0x10 and 0x00 as the short 16. Flags shows 0x81 in binary, and Code shows
    // 0xFF in hex.
    EXPECT_EQ(column(g, 2), QStringList({"Value", "16", "1000 0001 ", "0xff"}));
}

TEST(MessageGrid, EmptyTablesGiveTheHeaderOnly)
{
    const MessageField empty[] = {{nullptr, 0, 0, 0, nullptr}};
    const std::array<std::uint8_t, 2> buf{};
    // A table whose first entry is the terminator and a null table pointer both give the header
    // row only.
    for (const MessageField* table : {empty, static_cast<const MessageField*>(nullptr)}) {
        CMessageGridCtrl g;
        g.SetMessage(table, buf);
        EXPECT_EQ(g.GetRowCount(), 1);
        EXPECT_EQ(g.GetColumnCount(), 4);
        g.UpdateValues();
        EXPECT_EQ(g.GetItemText(0, 2), QStringLiteral("Value"));
    }
}

TEST(MessageGrid, FieldsAtAndBeyondTheEndOfTheBuffer)
{
    const MessageField fields[] = {
        {"first", 0, kFieldUShort, kFormatDecimal, ""},
        {"last byte", 5, kFieldUChar, kFormatHex, ""},
        {"last two", 4, kFieldShort, kFormatHex, ""},
        {"straddles the end", 5, kFieldShort, kFormatDecimal, ""},
        {"at the end", 6, kFieldUChar, kFormatDecimal, ""},
        {"far beyond", 1000, kFieldULong, kFormatDecimal, ""},
        {"before it", -1, kFieldUChar, kFormatDecimal, ""},
        {"unknown type", 0, 9, kFormatDecimal, ""},
        {nullptr, 0, 0, 0, nullptr},
    };
    const std::array<std::uint8_t, 6> buf{0x34, 0x12, 0, 0, 0xCD, 0xAB};
    CMessageGridCtrl g;
    g.SetMessage(fields, buf);
    g.UpdateValues();
    EXPECT_EQ(column(g, 2), QStringList({"Value", "4660", "0xab", "0xabcd", "", "", "", "", "??"}));

    // Without a buffer every known field is empty.
    g.SetMessage(fields, {});
    g.UpdateValues();
    EXPECT_EQ(column(g, 2), QStringList({"Value", "", "", "", "", "", "", "", "??"}));
}

TEST(MessageGrid, ASecondTableReplacesTheFirst)
{
    const MessageField big[] = {
        {"a", 0, kFieldUChar, kFormatDecimal, "ca"}, {"b", 1, kFieldUChar, kFormatDecimal, "cb"},
        {"c", 2, kFieldUChar, kFormatDecimal, "cc"}, {nullptr, 0, 0, 0, nullptr},
    };
    const MessageField small[] = {
        {"x", 1, kFieldChar, kFormatDecimal, "cx"}, {"y", 0, kFieldChar, kFormatDecimal, nullptr},
        {nullptr, 0, 0, 0, nullptr},
    };
    const std::array<std::uint8_t, 3> first{1, 2, 3};
    const std::array<std::uint8_t, 2> second{0xFF, 0xFE};
    CMessageGridCtrl g;
    g.SetMessage(big, first);
    g.UpdateValues();
    ASSERT_EQ(column(g, 2), QStringList({"Value", "1", "2", "3"}));

    // The smaller table shrinks the grid to three rows and clears the value cells, which
    // UpdateValues then fills: 0xFE as char is -2 and 0xFF is -1.
    g.SetMessage(small, second);
    EXPECT_EQ(g.GetRowCount(), 3);
    EXPECT_EQ(column(g, 0), QStringList({"Offset", "1", "0"}));
    EXPECT_EQ(column(g, 1), QStringList({"Name", "x", "y"}));
    EXPECT_EQ(column(g, 2), QStringList({"Value", "", ""}));     // no stale value
    EXPECT_EQ(column(g, 3), QStringList({"Comment", "cx", ""}));
    g.UpdateValues();
    EXPECT_EQ(column(g, 2), QStringList({"Value", "-2", "-1"}));

    // And back to a longer table: the new rows start empty too.
    g.SetMessage(big, first);
    EXPECT_EQ(column(g, 2), QStringList({"Value", "", "", ""}));
}

TEST(MessageGrid, ARefreshWritesOnlyTheValuesThatChanged)
{
    std::array<std::uint8_t, 4> buf{1, 2, 3, 4};
    const MessageField fields[] = {
        {"a", 0, kFieldUChar, kFormatDecimal, ""}, {"b", 1, kFieldUChar, kFormatDecimal, ""},
        {"c", 2, kFieldUShort, kFormatHex, ""}, {nullptr, 0, 0, 0, nullptr},
    };
    CMessageGridCtrl g;
    g.SetMessage(fields, buf);
    g.UpdateValues();
    // Clearing STATE_MODIFIED on every value cell means only the next update can set it again.
    for (int row = 1; row < 4; ++row) g.SetItemState(row, 2, g.GetItemState(row, 2) & ~unsigned(STATE_MODIFIED));

    buf[1] = 20;
    g.UpdateValues();
    // Field c reads bytes 3 and 4 as 0x0403, shown without leading zeros. Only b's text changed,
    // so only row 2 gets the modified flag.
    EXPECT_EQ(column(g, 2), QStringList({"Value", "1", "20", "0x403"}));
    EXPECT_FALSE(g.GetItemState(1, 2) & STATE_MODIFIED);
    EXPECT_TRUE(g.GetItemState(2, 2) & STATE_MODIFIED);
    EXPECT_FALSE(g.GetItemState(3, 2) & STATE_MODIFIED);
}

namespace {

// Records the regions the viewport paints.
class PaintRecorder : public QObject
{
public:
    QRegion painted;
    int paints = 0;
protected:
    // Adds each paint event's region to the total and counts the event. It returns the base result
    // so the paint still goes ahead.
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Paint) {
            painted += static_cast<QPaintEvent*>(e)->region();
            ++paints;
        }
        return QObject::eventFilter(o, e);
    }
};

} // namespace

TEST(MessageGrid, ARefreshRepaintsOnlyTheChangedValues)
{
    std::array<std::uint8_t, 12> buf{};
    std::vector<MessageField> fields;
    for (int i = 0; i < 12; ++i) fields.push_back({"field", i, kFieldUChar, kFormatDecimal, "comment"});
    fields.push_back({nullptr, 0, 0, 0, nullptr});
    CMessageGridCtrl g;
    g.resize(500, 400);
    g.SetMessage(fields.data(), buf);
    g.UpdateValues();
    g.show();
    PaintRecorder rec;
    g.viewport()->installEventFilter(&rec);
    // The recorder sees nothing until the shown grid's first paint arrives.
    ASSERT_TRUE(wbtest::WaitFor([&] { return rec.paints > 0; }));
    // Settled: no paint for 50 ms (within a bounded time).
    for (int i = 0, seen = -1; i < 40 && seen != rec.paints; ++i) {
        seen = rec.paints;
        wbtest::Pump(std::chrono::milliseconds(50));
    }

    // A refresh that changes nothing paints nothing.
    rec.painted = QRegion();
    rec.paints = 0;
    g.UpdateValues();
    wbtest::Pump(std::chrono::milliseconds(50));
    EXPECT_EQ(rec.paints, 0);

    // Two values change: only their cells are painted.
    buf[2] = 7;
    buf[5] = 9;
    g.UpdateValues();
    ASSERT_TRUE(wbtest::WaitFor([&] { return rec.paints > 0; }));
    QRect cell3, cell6;
    ASSERT_TRUE(g.GetCellRect(3, 2, &cell3));
    ASSERT_TRUE(g.GetCellRect(6, 2, &cell6));
    EXPECT_EQ(g.GetItemText(3, 2), QStringLiteral("7"));
    EXPECT_FALSE(rec.painted.isEmpty());
    const QRect bounds = rec.painted.boundingRect();
    EXPECT_GE(bounds.left(), cell3.left());
    EXPECT_LE(bounds.right(), cell3.right() + 1);
    // Everything painted, minus the two changed value cells each grown by one pixel, must be
    // empty.
    EXPECT_TRUE((rec.painted - (QRegion(cell3.adjusted(-1, -1, 1, 1)) + QRegion(cell6.adjusted(-1, -1, 1, 1)))).isEmpty())
        << "painted outside the two changed cells";
}

TEST(MessageGrid, TheNameColumnFitsItsLongestName)
{
    const MessageField fields[] = {
        {"A rather long field name that needs room", 0, kFieldUChar, kFormatDecimal, ""},
        {"x", 1, kFieldUChar, kFormatDecimal, ""},
        {nullptr, 0, 0, 0, nullptr},
    };
    const std::array<std::uint8_t, 2> buf{};
    CMessageGridCtrl g;
    g.SetMessage(fields, buf);
    // The name column is at least as wide as the longest name's text advance in the grid's font.
    EXPECT_GE(g.GetColumnWidth(1), QFontMetrics(g.font()).horizontalAdvance(QString::fromLatin1(fields[0].pszName)));

    const MessageField shortNames[] = {{"ab", 0, kFieldUChar, kFormatDecimal, ""}, {nullptr, 0, 0, 0, nullptr}};
    g.SetMessage(shortNames, buf);
    // A table of short names narrows the column again, below 150 but not to zero.
    EXPECT_LT(g.GetColumnWidth(1), 150);
    EXPECT_GT(g.GetColumnWidth(1), 0);
}
