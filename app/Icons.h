#pragma once
// The program's pictures, painted in code: the ten tree pictures (20 x 20),
// the toolbar's nine, the application icon and the hint view's picture.
#include <QIcon>
#include <QPixmap>
#include <QVector>

namespace icons {

// 0 connected (yellow plug), 1 not connected (red plug), 2 VIP, 3 Korvasel,
// 4 ModBus, 5 Sisteam, 6 Miscellaneous, 7 Ethernet family, 8 SYSTEM 21,
// 9 unused.
const QVector<QIcon>& TreeIcons();

enum ToolPicture { kNew, kOpen, kSave, kCut, kCopy, kPaste, kStartAll, kStopAll, kAbout };
QIcon ToolIcon(ToolPicture p);

QIcon AppIcon();
QPixmap HintPicture(const QSize& size);

} // namespace icons
