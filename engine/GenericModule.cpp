/*
 * Implements the generic field layout. PutCountingFieldLE counts one little-endian integer field
 * on in place. FillValues walks the 32 typed fields, writing each one big-endian from its value
 * slot into a bounded area. Generated values are written back into the little-endian slots, so the
 * next fill continues from them. Serialize stores the type codes, the data length and the data
 * offset.
 */
#include "engine/GenericModule.h"

#include "platform/ByteOrder.h"

#include <algorithm>
#include <bit>

CGenericModule::CGenericModule() { std::fill(std::begin(m_aFieldTypes), std::end(m_aFieldTypes), uint32_t(kFieldReal)); }

void PutCountingFieldLE(uint8_t* slot, uint8_t* field, int size, bool bGenerate)
{
    uint32_t v = 0;
    if (bGenerate) {
        // Example: a 1-byte field holding 0xFF gives v = 0x100, which the mask makes 0, and the
        // slot then holds 0.
        for (int k = 0; k < size; ++k)
            v |= uint32_t(field[k]) << (8 * k);
        ++v;
        // A 4-byte field is not masked, because a shift by 32 is undefined; uint32_t wraps by
        // itself.
        if (size < 4)
            v &= (1u << (8 * size)) - 1u;
        wb::PutU32LE(slot, v);
    } else {
        v = wb::GetU32LE(slot);
    }
    for (int k = 0; k < size; ++k)
        field[k] = uint8_t(v >> (8 * k));
}

int CGenericModule::ClampedDataLength(int nMax) const { return std::clamp<int32_t>(m_nDataLength, 0, nMax); }

void CGenericModule::FillValues(uint8_t* values, uint32_t bUserValues, uint8_t* pData, int nMax)
{
    if (m_nDataOffset < 0 || nMax <= 0)
        return;
    const bool generate = bUserValues == 0;
    int pos = m_nDataOffset;
    uint8_t wire[4];
    // Stops after 32 fields or once pos reaches the end of the area.
    for (int k = 0; k < 32 && pos < nMax; ++k) {
        uint8_t* slot = values + 4 * k;
        uint32_t v = wb::GetU32LE(slot);
        int size = 0;
        switch (m_aFieldTypes[k]) {
        case kFieldByte:
            if (generate)
                v = (v & 0xFFFFFF00u) | ((v + 1) & 0xFFu);
            wire[0] = uint8_t(v);
            size = 1;
            break;
        case kFieldWord:
            if (generate)
                v = (v & 0xFFFF0000u) | ((v + 1) & 0xFFFFu);
            wb::PutU16BE(wire, uint16_t(v));
            size = 2;
            break;
        case kFieldReal: {
            if (generate) {
                float f = std::bit_cast<float>(v);
                // Counts up to 100000, then starts again at -100000; a NaN also fails the test and
                // restarts there.
                f = f < 100000.0f ? f + 1.0f : -100000.0f;
                v = std::bit_cast<uint32_t>(f);
            }
            wb::PutU32BE(wire, v);
            size = 4;
            break;
        }
        case kFieldDWord:
            if (generate)
                ++v;
            wb::PutU32BE(wire, v);
            size = 4;
            break;
        default:
            // Skips the slot write and does not advance pos.
            continue; // an unknown code takes no room
        }
        wb::PutU32LE(slot, v);
        // Example: with nMax 10 and pos 8, a real writes 2 bytes, pos becomes 12, and the loop
        // ends.
        const int fits = std::min(size, nMax - pos);
        std::copy(wire, wire + fits, pData + pos);
        pos += size;
    }
}

void CGenericModule::Serialize(wb::Archive& ar, int nMaxArea)
{
    if (ar.IsStoring()) {
        for (uint32_t t : m_aFieldTypes)
            ar << t;
        ar << m_nDataLength << m_nDataOffset;
        return;
    }
    // Type codes are read unchecked; an unknown code later takes no room.
    for (uint32_t& t : m_aFieldTypes)
        ar >> t;
    m_nDataLength = ar.ReadBoundedInt(0, nMaxArea, "Data length");
    m_nDataOffset = ar.ReadBoundedInt(0, nMaxArea, "Data offset");
}
