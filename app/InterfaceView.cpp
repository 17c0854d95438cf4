/*
 * Builds the passive hint pane: a painted picture of the tree popup above a one-line instruction,
 * both centred. The stretch of 1 above and 2 below puts them above the middle.
 */
#include "app/InterfaceView.h"

#include "controls/Dlu.h"
#include "app/Icons.h"

#include <QLabel>
#include <QVBoxLayout>

CInterfaceView::CInterfaceView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("interfaceView"));
    setMinimumSize(DluToPx(500, 350, font()));
    auto* layout = new QVBoxLayout(this);
    auto* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("hintPicture"));
    // Requested at the picture's design size, so it is drawn at scale 1.
    picture->setPixmap(icons::HintPicture(QSize(350, 329)));
    picture->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    auto* text = new QLabel(QStringLiteral("Right click in tree to add modules"), this);
    text->setObjectName(QStringLiteral("hintText"));
    text->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    layout->addStretch(1);
    layout->addWidget(picture);
    layout->addSpacing(8);
    layout->addWidget(text);
    layout->addStretch(2);
}
