#pragma once
// CDig512View (view kind 5, form 111): the ModBus Dig512 module: 512 digital
// values as 32 words of 16 bits, each shown in a digit edit (word i in
// 1022+i, bit 15 leftmost), Static or Ramp.
#include "views/ValueForm.h"

#include <array>
#include <cstdint>

class CDigEdit;

class CDig512View : public CValueForm {
    Q_OBJECT
public:
    explicit CDig512View(QWidget* parent = nullptr);

protected:
    void LoadForm() override;
    void ShowValues() override;
    void ReadValues() override;
    void ApplyMode(bool bStatic) override;

private:
    std::array<CDigEdit*, 32> m_words{};
    // The words the form last showed: a word is taken back only when the
    // user changed its digits since.
    std::array<uint16_t, 32> m_shown{};
};
