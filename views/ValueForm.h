#pragma once
// CValueForm: what the forms of modules with user values share: the choice
// between "Static" values the user types and "Ramp" values the module makes.
// In Static mode the refresh takes the values the user typed into the
// module; in Ramp mode it shows the module's values. A derived form says how
// its values are shown and read and what the mode enables.
#include "views/ModuleView.h"

#include <cstdint>

// A byte or a 16-bit value is typed as either reading of its bits.
inline constexpr int64_t kMin8 = -128, kMax8 = 255;
inline constexpr int64_t kMin16 = -32768, kMax16 = 65535;

class QButtonGroup;
class QRadioButton;

class CValueForm : public CModuleView {
    Q_OBJECT
public:
    using CModuleView::CModuleView;

    bool IsStatic() const;
    // The handler of both radio buttons: the module's mode changes at once.
    void OnBnClickedStaticRamp();

protected:
    // Module values into the edits, and typed edits into the module (both
    // with the module's mutex held).
    virtual void ShowValues() = 0;
    virtual void ReadValues() = 0;
    // Enables what the mode allows (after a radio click, a start or a stop).
    virtual void ApplyMode(bool bStatic) = 0;
    // A value edit is named as its group names the values: "Analog value 5".
    QString FieldName(int nID) const override;

    // The radio pair 1012 "Static", 1013 "Ramp", in a row of their own with
    // the sunken mode text 1014 when `withModeText` (returned as the row).
    QWidget* NewModeRow(QWidget* parent, bool withModeText);

    void LoadForm() override;
    bool CommitForm() override;
    void RefreshForm() override;
    void OnStartTook() override;

private:
    QRadioButton* m_static = nullptr;
    QRadioButton* m_ramp = nullptr;
};
