#pragma once
// CAnalogDigitalForm: the block the integer and real value forms share: 32
// analog value edits (1022..1053, four columns of eight), the 32-bit digital
// word as eight edits of four bits (1061..1068), and the Static/Ramp choice
// with its mode text 1014. The derived form converts the analog values.
#include "views/ValueForm.h"

#include <array>
#include <cstdint>

inline constexpr int IDC_DIGITAL0 = 1061;

// Group k of the digital word as the edit shows it: bits 4k+3..4k, '1' or '0'.
QString DigitalGroupText(uint32_t word, int k);
// The digital word from the eight group texts: in the text of group k (its
// first nine characters, length L) a '1' at position j sets bit
// (4k + L - 1 - j) mod 32; other characters set nothing. So "101" gives bits
// 2 and 0 of its group, and a longer text reaches into the groups above.
uint32_t DigitalWordFromTexts(const std::array<QString, 8>& texts);

class CAnalogDigitalForm : public CValueForm {
    Q_OBJECT
public:
    CAnalogDigitalForm(int nFormId, QWidget* parent);

protected:
    // A row under the mode choice for what the derived form adds.
    QWidget* ExtraRow() const { return m_extraRow; }

    void ShowDigital();
    void ReadDigital();
    // Enables analog edits 0..count-1 in Static mode (the others are
    // always disabled) and the digital edits in Static mode.
    void EnableEdits(bool bStatic, int count);

private:
    QWidget* m_extraRow = nullptr;
};
