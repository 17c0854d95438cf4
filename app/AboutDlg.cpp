/*
 * Builds the modal about box in its constructor alone. A 32-pixel application icon spans both grid
 * rows, the caller's title and a fixed description sit beside it, and a default OK button accepts
 * the dialog.
 */
#include "app/AboutDlg.h"

#include "controls/Dlu.h"
#include "app/Icons.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

CAboutDlg::CAboutDlg(const QString& strTitle, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("About Wirebench"));
    auto* layout = new QGridLayout(this);
    auto* icon = new QLabel(this);
    icon->setPixmap(icons::AppIcon().pixmap(32, 32));
    icon->setAlignment(Qt::AlignTop);
    auto* title = new QLabel(strTitle, this);
    title->setObjectName(QStringLiteral("id1073"));
    auto* line2 = new QLabel(QStringLiteral("A test tool for receivers of process-data telegrams"), this);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(icon, 0, 0, 2, 1);
    layout->addWidget(title, 0, 1);
    layout->addWidget(line2, 1, 1);
    layout->addWidget(ok, 0, 2, Qt::AlignTop);
    layout->setColumnStretch(1, 1);
    // The minimum size is given in dialog units and converted with this dialog's font, so a larger
    // font gives a larger box.
    setMinimumSize(DluToPx(235, 55, font()));
}
