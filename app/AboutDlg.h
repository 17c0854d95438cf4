#pragma once
// The about box: icon, the program title with its version (label 1073) and a
// second line, OK at the top right.
#include <QDialog>

class CAboutDlg : public QDialog {
public:
    explicit CAboutDlg(const QString& strTitle, QWidget* parent = nullptr);
};
