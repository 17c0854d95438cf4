#pragma once
// The category hint view: fills the right-hand pane while a category is
// selected and tells the user how to add modules. Nothing to refresh or
// commit.
#include "views/BaseView.h"

#include <QWidget>

class CInterfaceView : public QWidget, public CBaseView {
public:
    explicit CInterfaceView(QWidget* parent = nullptr);

    void UpdateModule() override {}
    void UpdateControls() override {}
    QWidget* Widget() override { return this; }
};
