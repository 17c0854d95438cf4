#pragma once
// Dialog units to pixels by the classic base-unit rule, so forms keep the
// proportions they were designed in whatever the font.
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
