#pragma once
// The application style with the frames that cost most to draw kept as
// pictures: the panel of a line edit (a rounded, antialiased outline) and
// the frame of a group box (a scaled nine-part picture). A form repaints
// dozens of edits at every refresh and draws them all anew after every
// switch; each one drawn from its picture is a copy instead of a stroked
// path. The pictures are the style's own drawing, made once per size, state
// and palette and drawn where the style would draw, so nothing looks
// different. Everything else goes to the style unchanged.
#include <QProxyStyle>

class CPanelCacheStyle : public QProxyStyle {
    Q_OBJECT
public:
    // Wraps the application's current style (null: the platform's default).
    explicit CPanelCacheStyle(QStyle* base = nullptr);

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;

    // Makes the application's style a CPanelCacheStyle around the style it
    // has (once; a second call changes nothing).
    static void Install();
};
