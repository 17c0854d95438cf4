#pragma once
// CGenericModule: the field layout of the generic modules, a mix-in beside
// CModule. 32 typed fields (byte, word, real, double word) fill a data area of
// the telegram big-endian, from an offset, with the module's 32 value slots.
#include "platform/Archive.h"

#include <cstdint>

enum FieldType : uint32_t { kFieldByte = 0, kFieldWord = 1, kFieldReal = 2, kFieldDWord = 3 };

// Bytes a field of the type takes in a telegram: byte 1, word 2, real 4,
// double word 4 where the telegram has them (bDWord), else 0 like any other
// code: such a field puts nothing into the telegram.
constexpr int FieldSize(uint32_t type, bool bDWord)
{
    switch (type) {
    case kFieldByte: return 1;
    case kFieldWord: return 2;
    case kFieldReal: return 4;
    case kFieldDWord: return bDWord ? 4 : 0;
    default: return 0;
    }
}

// An integer field of `size` bytes (1, 2 or 4) of a little-endian telegram,
// fed by one four-byte value slot (little-endian). Generated: the field counts
// on in the telegram, wrapping at its width, and the slot takes the new value.
// User values: the slot's value is put, cut to the field's width.
void PutCountingFieldLE(uint8_t* slot, uint8_t* field, int size, bool bGenerate);

class CGenericModule {
public:
    CGenericModule();

    // Writes the fields into [pData, pData + nMax) starting at m_nDataOffset.
    // `values` are the 32 four-byte slots (little-endian, as the module keeps
    // them); when bUserValues is 0 each written field counts on first. Never
    // writes outside the area: a negative offset writes nothing, and a field
    // that reaches past the end is cut there.
    void FillValues(uint8_t* values, uint32_t bUserValues, uint8_t* pData, int nMax);

    // The mix-in's share of the file: 32 type codes, the data length, the
    // data offset. Loading refuses a length or offset outside 0..nMaxArea.
    void Serialize(wb::Archive& ar, int nMaxArea);

    // The data length as a safe bound for the area of size nMax.
    int ClampedDataLength(int nMax) const;

    uint32_t m_aFieldTypes[32];
    int32_t m_nDataOffset = 0;
    int32_t m_nDataLength = 128;
};
