// The style that keeps line-edit panels and group-box frames as pictures
// paints what the style it wraps paints (to a rounding step of a blended
// colour): a whole widget and a
// repaint of a few pieces of it (as a refresh repaints changed edits), from
// new pictures and from kept ones, for edits enabled, disabled and
// read-only and for titled and untitled group boxes.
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

    explicit Fixture(QStyle* s) : style(s)
    {
        auto* top = new QVBoxLayout(window.get());
        auto* data = new QGroupBox(QStringLiteral("Data"), window.get());
        top->addWidget(data);
        auto* inData = new QVBoxLayout(data);
        auto* values = new QGroupBox(QStringLiteral("Analog values"), data);
        auto* untitled = new QGroupBox(data);
        inData->addWidget(values);
        inData->addWidget(untitled);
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
        window->setStyle(style.get());
        for (QWidget* w : window->findChildren<QWidget*>())
            w->setStyle(style.get());
        window->resize(360, 300);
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
        for (int i : {0, 3, 5, 6}) {
            const QLineEdit* e = edits[i];
            region += QRect(e->mapTo(window.get(), QPoint(3, 3)), e->size() - QSize(6, 6));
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
    for (int pass = 0; pass < 2; ++pass) { // pictures made, then pictures kept
        EXPECT_LE(LargestDifference(kept.Render(), whole), 1) << pass;
        EXPECT_LE(LargestDifference(kept.Render(kept.Changed()), pieces), 1) << pass;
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
