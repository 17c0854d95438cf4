#pragma once
// CEgdView (view kind 12, form 184): the EGD producer: 32 fields of type
// Byte, Int16, Real or Int32, the producer id as a dotted address and the
// exchange id. The form has no module-number edit.
#include "views/TypedFieldForm.h"

#include <cstdint>

inline constexpr int IDC_EXCHANGE_ID = 1017;
inline constexpr int IDC_PRODUCER_ID = 1151;

// The producer id as shown: its lowest byte first, "%d.%d.%d.%d".
QString ProducerIdText(uint32_t id);
// Reads a dotted address, "a.b.c.d" with each part 0..255 in one to three
// digits and nothing else but blanks around the whole, into
// ((d << 8 | c) << 8 | b) << 8 | a. False, and `id` untouched, for any other
// text ("1.2.3.4x", "1.2.3.4.5", "256.1.1.1").
bool ParseProducerId(const QString& text, uint32_t* id);

class CEgdView : public CTypedFieldForm {
    Q_OBJECT
public:
    explicit CEgdView(QWidget* parent = nullptr);

protected:
    uint32_t* FieldTypes() const override;
    void LoadForm() override;
    bool CommitForm() override;
};
