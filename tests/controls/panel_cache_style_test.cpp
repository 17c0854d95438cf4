// The style that keeps line-edit panels and group-box frames as pictures
// paints what the style it wraps paints (to a rounding step of a blended
// colour): a whole widget and a
// repaint of a few pieces of it (as a refresh repaints changed edits), from
// new pictures and from kept ones, for edits enabled, disabled and
// read-only and for titled, untitled and checkable group boxes. A repaint
// that reaches a group box's title draws it; one below it leaves it out and
// looks the same.
#include "PanelCacheStyle.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QImage>
#include <QLineEdit>
#include <QPixmapCache>
#include <QStyleFactory>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace {

struct Fixture {
    std::unique_ptr<QStyle> style;
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    QList<QLineEdit*> edits;
    QList<QGroupBox*> titled;

    explicit Fixture(QStyle* s) : style(s)
    {
        auto* top = new QVBoxLayout(window.get());
        auto* data = new QGroupBox(QStringLiteral("Data"), window.get());
        top->addWidget(data);
        auto* inData = new QVBoxLayout(data);
        auto* values = new QGroupBox(QStringLiteral("Analog values"), data);
        auto* untitled = new QGroupBox(data);
        auto* checkable = new QGroupBox(QStringLiteral("Checked"), data);
        checkable->setCheckable(true);
        inData->addWidget(values);
        inData->addWidget(untitled);
        inData->addWidget(checkable);
        titled << data << values << checkable;
        auto* grid = new QGridLayout(values);
        for (int i = 0; i < 6; ++i) {
            auto* e = new QLineEdit(QString::number(i * 1111), values);
            e->setEnabled(i != 4);
            e->setReadOnly(i == 5);
            grid->addWidget(e, i / 2, i % 2);
            edits << e;
        }
        auto* state = new QLineEdit(QStringLiteral("Connected"), untitled);
        (new QVBoxLayout(untitled))->addWidget(state);
        edits << state;
        auto* checked = new QLineEdit(QStringLiteral("Checked"), checkable);
        (new QVBoxLayout(checkable))->addWidget(checked);
        edits << checked;
        window->setStyle(style.get());
        for (QWidget* w : window->findChildren<QWidget*>())
            w->setStyle(style.get());
        window->resize(360, 380);
        window->ensurePolished();
        top->activate();
    }

    QImage Render(const QRegion& region = QRegion()) const
    {
        QImage image(window->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::magenta); // what is left unpainted shows
        window->render(&image, QPoint(), region);
        return image;
    }

    // A repaint of the inner text areas of some edits, as their text changes.
    QRegion Changed() const
    {
        QRegion region;
        for (int i : {0, 3, 5, 6, 7}) {
            const QLineEdit* e = edits[i];
            region += QRect(e->mapTo(window.get(), QPoint(3, 3)), e->size() - QSize(6, 6));
        }
        return region;
    }

    // Thin strips across the boxes' titles and check box, and one just
    // under a title: a repaint that reaches a title by a few pixels.
    QRegion Titles() const
    {
        QRegion region;
        for (const QGroupBox* box : titled) {
            const QPoint at = box->mapTo(window.get(), QPoint(0, 0));
            const int h = box->fontMetrics().height();
            region += QRect(at.x() + 2, at.y() + h / 2, box->width() - 4, 2);
            region += QRect(at.x() + 2, at.y() + h + 2, box->width() - 4, 3);
        }
        return region;
    }
};

// The largest difference of one colour channel between the two pictures
// (256 when their sizes differ). A picture blended in one step may round a
// blended channel one step off from the same drawing done in place.
int LargestDifference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return 256;
    int most = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            for (int shift : {0, 8, 16, 24})
                most = std::max(most, std::abs(int((p >> shift) & 0xff) - int((q >> shift) & 0xff)));
        }
    return most;
}

} // namespace

TEST(PanelCacheStyle, PaintsWhatTheWrappedStylePaintsWholeAndInPieces)
{
    QPixmapCache::clear();
    Fixture plain(QStyleFactory::create(QStringLiteral("Fusion")));
    Fixture kept(new CPanelCacheStyle(QStyleFactory::create(QStringLiteral("Fusion"))));
    ASSERT_EQ(plain.Changed(), kept.Changed());
    const QImage whole = plain.Render();
    const QImage pieces = plain.Render(plain.Changed());
    const QImage titles = plain.Render(plain.Titles());
    for (int pass = 0; pass < 2; ++pass) { // pictures made, then pictures kept
        EXPECT_LE(LargestDifference(kept.Render(), whole), 1) << pass;
        EXPECT_LE(LargestDifference(kept.Render(kept.Changed()), pieces), 1) << pass;
        EXPECT_LE(LargestDifference(kept.Render(kept.Titles()), titles), 1) << pass;
    }
}

TEST(PanelCacheStyle, InstallWrapsTheApplicationStyleOnce)
{
    const QString name = QApplication::style()->name();
    CPanelCacheStyle::Install();
    auto* first = qobject_cast<CPanelCacheStyle*>(QApplication::style());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->baseStyle()->name(), name);
    CPanelCacheStyle::Install();
    EXPECT_EQ(QApplication::style(), first);
}
