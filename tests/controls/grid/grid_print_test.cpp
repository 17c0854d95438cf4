// Printing the grid: page count and page contents through a paint device
// that records the texts drawn on it, and a real PDF of 10,000 rows.
#include "GridViewSupport.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QPaintEngine>
#include <QPainter>
#include <QPrinter>
#include <QStringList>

#include <memory>
#include <vector>

using namespace gridtest;

namespace {

// A page of A4 at 96 dpi whose engine keeps the texts drawn on it.
class RecordingDevice : public QPaintDevice {
public:
    // The colour count is what metric reports for PdmNumColors: the default INT_MAX stands for a
    // full-colour device, while 2 makes it look like a two-colour printer. The engine is built
    // with this device, so its drawing calls land in the public fields below.
    explicit RecordingDevice(int colours = INT_MAX) : m_colours(colours), m_engine(this) {}
    // Texts in drawing order. Page clears only this list, so textColours, lines and fills keep
    // adding up across painters. PrintedCellColours relies on this when it counts fills on one
    // device.
    QStringList texts;
    // Parallel to texts: the pen colour in force when each text was drawn.
    std::vector<QColor> textColours;
    int lines = 0;
    int fills = 0;

    // Every painter opened on this device gets the same member engine. The const_cast is needed
    // because the override is const while QPainter drives the engine through a mutable pointer.
    QPaintEngine* paintEngine() const override { return const_cast<Engine*>(&m_engine); }

protected:
    // Reports a fixed page of 767 by 1097 device pixels at 96 dpi and 32-bit depth, so the grid's
    // page layout does not depend on the machine. Any metric not listed reports 0.
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth: return 767;
        case PdmHeight: return 1097;
        case PdmWidthMM: return 203;
        case PdmHeightMM: return 290;
        case PdmNumColors: return m_colours;
        case PdmDepth: return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 96;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
        default: return 0;
        }
    }

private:
    class Engine : public QPaintEngine {
    public:
        // Declaring every feature keeps QPainter from emulating operations through other calls, so
        // texts arrive here as text items and rectangles as rectangles.
        explicit Engine(RecordingDevice* dev) : QPaintEngine(QPaintEngine::AllFeatures), m_dev(dev) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        // The only call that records content: the item's text and the pen colour read from the
        // current state.
        void drawTextItem(const QPointF&, const QTextItem& item) override
        {
            m_dev->texts << item.text();
            m_dev->textColours.push_back(state->pen().color());
        }
        // Both the floating-point and integer overloads add their counts, so the totals do not
        // depend on which precision the painter uses.
        void drawLines(const QLineF*, int n) override { m_dev->lines += n; }
        void drawLines(const QLine*, int n) override { m_dev->lines += n; }
        void drawRects(const QRectF*, int n) override { m_dev->fills += n; }
        void drawRects(const QRect*, int n) override { m_dev->fills += n; }
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawPath(const QPainterPath&) override {}
        Type type() const override { return QPaintEngine::User; }

    private:
        RecordingDevice* m_dev;
    };
    int m_colours;
    Engine m_engine;
};

class GridPrint : public ::testing::Test {
protected:
    // Runs once before the suite. The display name set here is the text every page header is
    // expected to show.
    static void SetUpTestSuite()
    {
        PinLook();
        QGuiApplication::setApplicationDisplayName(QStringLiteral("Wirebench"));
    }

    // Headings "H<col>", row headings "R<row>", body "c<row>_<col>", inside
    // a titled form (through an untitled panel).
    void Build(int bodyRows)
    {
        // Assigning a new form deletes any previous one, and with it, as Qt children, the previous
        // panel and grid.
        form = std::make_unique<QWidget>();
        form->setWindowTitle(QStringLiteral("Form A"));
        auto* panel = new QWidget(form.get());
        // A heading row above bodyRows body rows and four columns, with one fixed row and one
        // fixed column holding the headings.
        grid = new TestGrid(bodyRows + 1, 4, 1, 1, panel);
        for (int c = 0; c < 4; ++c) grid->SetItemText(0, c, QStringLiteral("H%1").arg(c));
        for (int r = 1; r <= bodyRows; ++r) {
            grid->SetItemText(r, 0, QStringLiteral("R%1").arg(r));
            for (int c = 1; c < 4; ++c) grid->SetItemText(r, c, QStringLiteral("c%1_%2").arg(r).arg(c));
        }
        // Every row is 20 pixels and every column 80, so page breaks follow from the body height
        // alone.
        for (int r = 0; r <= bodyRows; ++r) grid->SetRowHeight(r, 20);
        for (int c = 0; c < 4; ++c) grid->SetColumnWidth(c, 80);
    }

    // Lays the job out on the recording page. Besides returning the page count, it fills grid
    // fields such as m_nPrintBodyHeight that the tests read. The painter ends when it goes out of
    // scope.
    int Begin()
    {
        QPainter p(&device);
        grid->OnBeginPrinting(&p, &info);
        return info.m_nMaxPage;
    }

    // Prints one page. texts is cleared first, so the result holds only this page's texts.
    QStringList Page(int page)
    {
        device.texts.clear();
        QPainter p(&device);
        info.m_nCurPage = page;
        grid->OnPrint(&p, &info);
        return device.texts;
    }

    std::unique_ptr<QWidget> form;
    TestGrid* grid = nullptr;
    RecordingDevice device;
    CGridPrintInfo info;
};

TEST_F(GridPrint, EveryPageHasHeaderHeadingsItsRowsAndFooter)
{
    Build(10);
    // The first pass only measures the body height, and the second pass reuses that value after
    // the row heights change.
    Begin();
    // Two body rows to a page: half the body height each.
    const int half = grid->m_nPrintBodyHeight / 2;
    // Two rows at half the body fit and a third does not. For example, a body of 901 gives 450 per
    // row: 900 fits, 1350 does not. Ten rows then make five pages.
    for (int r = 1; r <= 10; ++r) grid->SetRowHeight(r, half);
    ASSERT_EQ(Begin(), 5);

    for (int page = 1; page <= 5; ++page) {
        const QStringList texts = Page(page);
        EXPECT_TRUE(texts.contains(QStringLiteral("Form A"))) << "the nearest titled ancestor, page " << page;
        EXPECT_TRUE(texts.contains(QStringLiteral("Wirebench"))) << page;
        EXPECT_TRUE(texts.contains(QStringLiteral("Page %1 of 5").arg(page))) << page;
        EXPECT_TRUE(texts.contains(QStringLiteral("H0")) && texts.contains(QStringLiteral("H3")))
            << "headings on every page, page " << page;
        // Page p holds body rows 2p-1 and 2p; for example, page 3 holds rows 5 and 6.
        const int first = 2 * page - 1;
        for (int r = 1; r <= 10; ++r) {
            const bool here = r == first || r == first + 1;
            EXPECT_EQ(texts.contains(QStringLiteral("R%1").arg(r)), here) << "row heading " << r << " on page " << page;
            EXPECT_EQ(texts.contains(QStringLiteral("c%1_3").arg(r)), here) << "row " << r << " on page " << page;
        }
    }
}

TEST_F(GridPrint, ARowTallerThanTheBodyGetsAPageOfItsOwn)
{
    Build(3);
    Begin();
    // Row 2 is 50 pixels taller than the body, so it cannot share a page, and rows 1, 2 and 3 get
    // one page each.
    grid->SetRowHeight(2, grid->m_nPrintBodyHeight + 50);
    ASSERT_EQ(Begin(), 3);
    EXPECT_TRUE(Page(1).contains(QStringLiteral("c1_1")));
    EXPECT_TRUE(Page(2).contains(QStringLiteral("c2_1"))) << "printed, cut off, not lost";
    EXPECT_TRUE(Page(3).contains(QStringLiteral("c3_1")));
}

TEST_F(GridPrint, NoRoomForTheBodyPrintsOnePageWithoutRows)
{
    Build(50);
    // 5000 pixels of headings exceed the 1097-pixel page, leaving the body no height.
    grid->SetRowHeight(0, 5000); // headings taller than the page
    Begin();
    ASSERT_LE(grid->m_nPrintBodyHeight, 0);
    ASSERT_EQ(Begin(), 1) << "not a blank page per row";
    const QStringList texts = Page(1);
    EXPECT_FALSE(texts.contains(QStringLiteral("c1_1")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Page 1 of 1")));
}

TEST_F(GridPrint, AGridWithoutBodyRowsPrintsHeaderAndHeadingsOnly)
{
    Build(0);
    ASSERT_EQ(Begin(), 1);
    const QStringList texts = Page(1);
    EXPECT_TRUE(texts.contains(QStringLiteral("Form A")));
    EXPECT_TRUE(texts.contains(QStringLiteral("H2")));
    // With no body rows, the page is expected to show the header and the headings but no
    // page-number footer.
    EXPECT_FALSE(texts.contains(QStringLiteral("Page 1 of 1")));
}

TEST_F(GridPrint, PrintedCellColours)
{
    Build(2);
    grid->m_nGridLines = GVL_NONE;
    // Corner points are inclusive, so this rect is 80 by 20, the size of one cell.
    const QRect rect(QPoint(0, 0), QPoint(79, 19));
    auto print = [&](RecordingDevice& dev, int row, int col) {
        QPainter p(&dev);
        return grid->GetCell(row, col)->PrintCell(&p, row, col, rect);
    };

    // On a two-colour printer a white text without background is scaled
    // per channel, so it prints dark.
    grid->GetCell(1, 1)->SetTextClr(GridRGB(255, 255, 255));
    RecordingDevice mono(2);
    ASSERT_TRUE(print(mono, 1, 1));
    ASSERT_EQ(mono.textColours.size(), 1u);
    // One text is drawn, in the colour the scaling gives for white, and no background fill is
    // drawn.
    EXPECT_EQ(mono.textColours[0], QColor(76, 150, 28));
    EXPECT_EQ(mono.fills, 0);

    // A body cell with the default background prints no fill; a fixed cell
    // and a cell of its own colour do.
    RecordingDevice colour;
    // Fills accumulate on this device: 0 after the default body cell, 1 after the fixed cell
    // (0,1), and 2 after the cell with its own background.
    print(colour, 1, 2);
    EXPECT_EQ(colour.fills, 0);
    print(colour, 0, 1);
    EXPECT_EQ(colour.fills, 1);
    grid->GetCell(1, 3)->SetBackClr(GridRGB(0, 160, 0));
    print(colour, 1, 3);
    EXPECT_EQ(colour.fills, 2);

    // Without print colours: black text, no background.
    grid->m_bPrintColours = false;
    RecordingDevice plain;
    print(plain, 1, 1);
    print(plain, 1, 3);
    EXPECT_EQ(plain.fills, 0);
    ASSERT_EQ(plain.textColours.size(), 2u);
    EXPECT_EQ(plain.textColours[0], QColor(Qt::black));

    // A null painter, or a rect whose left and right edges coincide, makes PrintCell return false,
    // and nothing is drawn.
    EXPECT_FALSE(grid->GetCell(1, 1)->PrintCell(nullptr, 1, 1, rect));
    RecordingDevice untouched;
    QPainter p(&untouched);
    EXPECT_FALSE(grid->GetCell(1, 1)->PrintCell(&p, 1, 1, QRect(QPoint(5, 5), QPoint(5, 15)))) << "no width";
    EXPECT_TRUE(untouched.texts.isEmpty());
}

TEST_F(GridPrint, TenThousandRowsToPdf)
{
    Build(10000);
    wbtest::TempDir dir;
    const QString file = QString::fromStdString(dir.path()) + QStringLiteral("/grid.pdf");
    QPrinter printer(QPrinter::ScreenResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(file);
    ASSERT_TRUE(grid->Print(&printer));

    // Fit to width: the body holds floor(body / 20) rows of 20 pixels.
    const int perPage = grid->m_nPrintBodyHeight / 20;
    ASSERT_GT(perPage, 0);
    // Ceiling division: with 45 rows a page, (10000 + 44) / 45 = 223 pages, because 222 pages hold
    // only 9990 rows.
    const int expected = (10000 + perPage - 1) / perPage;
    EXPECT_EQ(grid->m_nPrintPageCount, expected);

    QFile pdf(file);
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    const QByteArray bytes = pdf.readAll();
    EXPECT_TRUE(bytes.startsWith("%PDF-"));
    int pages = 0;
    // Counts page objects. The 11 characters of "/Type /Page" also begin "/Type /Pages", so a
    // match followed by 's' is skipped. A match that ends the file is not counted.
    for (qsizetype at = bytes.indexOf("/Type /Page"); at >= 0; at = bytes.indexOf("/Type /Page", at + 1))
        if (at + 11 < bytes.size() && bytes[at + 11] != 's') ++pages;
    EXPECT_EQ(pages, expected);
}

} // namespace
