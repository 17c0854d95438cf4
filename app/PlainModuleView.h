#pragma once
// The form shown for a module whose own form view this build does not
// have: read-only caption, state, last error and number, refreshed by the
// tree's timer. The per-protocol forms take its place as they arrive.
#include "views/BaseView.h"

#include <QWidget>

class QLabel;
class QLineEdit;

class CPlainModuleView : public QWidget, public CBaseView {
public:
    explicit CPlainModuleView(CModule* pModule, QWidget* parent = nullptr);

    void UpdateModule() override {}
    void UpdateControls() override;
    CModule* GetModule() const override { return m_pModule; }
    void OnStartStop() override;
    void Detach() override;
    QWidget* Widget() override { return this; }

private:
    CModule* m_pModule;
    QLineEdit* m_caption;
    QLineEdit* m_state;
    QLineEdit* m_error;
    QLineEdit* m_host;
    QLineEdit* m_number;
    QLabel* m_running;
};
