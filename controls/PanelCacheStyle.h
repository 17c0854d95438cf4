#pragma once
// The application style with the frames that cost most to draw kept as
// pictures: the panel of a line edit (a rounded, antialiased outline) and
// the frame of a group box (a scaled nine-part picture). A form repaints
// dozens of edits at every refresh and draws them all anew after every
// switch; each one drawn from its picture is a copy instead of a stroked
// path. The pictures are the style's own drawing, made once per size, state
// and palette and drawn where the style would draw, so nothing looks
// different. Everything else goes to the style unchanged.
//
// A repaint of a few edits inside a group box (a refresh) also leaves out
// what the group box would lay out and draw only to have it clipped away:
// its title and check box when the repaint does not reach them, and the
// places of its parts are kept once worked out.
#include <QFont>
#include <QHash>
#include <QPixmap>
#include <QProxyStyle>
#include <QRect>
#include <QString>

class QStyleOptionFrame;

class CPanelCacheStyle : public QProxyStyle {
    Q_OBJECT
public:
    // Wraps the application's current style (null: the platform's default).
    explicit CPanelCacheStyle(QStyle* base = nullptr);

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl subControl,
                         const QWidget* widget = nullptr) const override;

    // Makes the application's style a CPanelCacheStyle around the style it
    // has (once; a second call changes nothing).
    static void Install();

    // What decides a kept picture's look besides the element.
    struct PictureKey {
        int element, width, height;
        uint state;
        int direction;
        qint64 palette;
        int colorGroup, lineWidth, midLineWidth;
        uint features;
        int shape, fontHeight;
        qreal dpr;
        int extra;
        bool operator==(const PictureKey&) const = default;
    };
    // What decides where a group box's part lies.
    struct PlaceKey {
        QFont font;
        int fontHeight; // the font as measured on the screen the box is on
        QString text;
        QRect rect;
        int subControl, subControls, alignment, direction, lineWidth, midLineWidth;
        uint features, state;
        bool operator==(const PlaceKey&) const = default;
    };

private:
    // A kept picture, and its fully opaque middle apart (drawn as a plain
    // copy; only the rim around it needs blending).
    struct Picture {
        QPixmap whole;
        QPixmap middle;
        QRect middleRect; // in the picture; empty when there is none
    };
    const Picture* Kept(const PictureKey& key, const QStyleOptionFrame& frame, PrimitiveElement element,
                        const QWidget* widget) const;

    mutable QHash<PictureKey, Picture> m_pictures;
    mutable qint64 m_keptPixels = 0;
    mutable QHash<PlaceKey, QRect> m_places;
};

size_t qHash(const CPanelCacheStyle::PictureKey& key, size_t seed = 0);
size_t qHash(const CPanelCacheStyle::PlaceKey& key, size_t seed = 0);
