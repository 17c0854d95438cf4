#pragma once
// CRealView (view kind 4, form 110): the real telegram modules (ModBus,
// Korvasel, Sisteam and VIP UDP real): the first "Number of inputs" of the
// 32 float values, and the digital word. The value boxes follow the number
// as soon as a commit takes it: those the module sends show its values, the
// others are empty and disabled and never read.
#include "views/AnalogDigitalForm.h"

#include <QSpinBox>

#include <functional>

inline constexpr int IDC_INPUTS = 1071;
inline constexpr int IDC_INPUTS_SPIN = 1072;

// The number of inputs one arrow press gives: one more up to 32, one less
// down to 0.
int RealInputsStep(int position, bool bUp);

// The number-of-inputs edit with its arrows. Any typed number is taken (the
// commit clamps it); the arrows step by the form's rule.
class CInputsSpinBox : public QSpinBox {
    Q_OBJECT
public:
    CInputsSpinBox(std::function<int(int, bool)> step, QWidget* parent);
    void stepBy(int steps) override;

protected:
    StepEnabled stepEnabled() const override { return StepUpEnabled | StepDownEnabled; }

private:
    std::function<int(int, bool)> m_step;
};

class CRealView : public CAnalogDigitalForm {
    Q_OBJECT
public:
    explicit CRealView(QWidget* parent = nullptr) : CRealView(RealInputsStep, parent) {}

protected:
    CRealView(std::function<int(int, bool)> step, QWidget* parent);

    void LoadForm() override;
    bool CommitForm() override;
    void RefreshForm() override;
    void ShowValues() override;
    void ReadValues() override;
    void ApplyMode(bool bStatic) override;
    // The number of inputs the module takes for a typed one: 0 to 32 here.
    virtual int InputsFor(int typed) const;

    int Count() const;

private:
    QString ValueText(int i) const;
    // The first `count` values and the digital word (ReadValues reads as
    // many values as the module sends).
    void ReadValuesUpTo(int count);
};
