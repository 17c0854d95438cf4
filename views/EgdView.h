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
// Reads "a.b.c.d" as "%d.%d.%d.%d" does (each part a whole signed number,
// blanks before it allowed, anything after the fourth ignored) into
// ((d << 8 | c) << 8 | b) << 8 | a, so a part outside 0..255 spills into the
// bytes above it (`fits`, when given, tells whether all four lie in
// 0..255). False, and `id` untouched, when four numbers do not scan.
bool ParseProducerId(const QString& text, uint32_t* id, bool* fits = nullptr);

class CEgdView : public CTypedFieldForm {
    Q_OBJECT
public:
    explicit CEgdView(QWidget* parent = nullptr);

protected:
    uint32_t* FieldTypes() const override;
    void LoadForm() override;
    bool CommitForm() override;
};
