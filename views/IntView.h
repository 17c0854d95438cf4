#pragma once
// CIntView (view kind 3, form 109): the integer telegram modules (VIP TCP and
// UDP integer, ModBus integer, Sisteam integer): 32 signed 16-bit values and
// the digital word.
#include "views/AnalogDigitalForm.h"

class CIntView : public CAnalogDigitalForm {
    Q_OBJECT
public:
    explicit CIntView(QWidget* parent = nullptr);

protected:
    void LoadForm() override;
    void ShowValues() override;
    void ReadValues() override;
    void ApplyMode(bool bStatic) override { EnableEdits(bStatic, 32); }

private:
    // Value i as the form shows it: signed.
    QString ValueText(int i) const;
};
