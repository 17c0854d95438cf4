#pragma once
// Dialog units to pixels, so forms keep the proportions they were designed
// in whatever the font. The horizontal base unit is the average width of the
// 52 Latin letters, rounded to the nearest pixel; the vertical one is the
// font's height. A horizontal dialog unit is a quarter of the first, a
// vertical one an eighth of the second (rounded down).
#include <QFont>
#include <QFontMetrics>
#include <QSize>

inline QSize DluToPx(int w, int h, const QFont& font)
{
    const QFontMetrics fm(font);
    const int baseX = (fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 26 + 1) / 2;
    const int baseY = fm.height();
    return QSize(w * baseX / 4, h * baseY / 8);
}
