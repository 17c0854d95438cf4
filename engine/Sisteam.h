#pragma once
// Sisteam integer and real modules: little-endian value telegrams over TCP
// with a fixed preamble and a kind that marks modules numbered 200 or above.
#include "engine/TypedModule.h"
#include "platform/ByteOrder.h"

#include <string>

inline constexpr int kSisteamPort = 8738;

// 82 bytes, always sent whole.
struct _SISTEAMPADUINT {
    wb::le16 length;     // bytes after this field: 80
    uint8_t preamble[4]; // 02 00 00 65
    wb::le16 size;       // (32 + 6) * 2
    wb::le16 kind;       // 2 for ids of 200 and above, else 1
    wb::le16 idMod100;
    wb::le16 counter;    // 0xFFFF at start
    wb::le32 walkingBit;
    wb::le16 values[32]; // value 0 is the telegram id
};
static_assert(sizeof(_SISTEAMPADUINT) == 82);

// 146 bytes of which 4 n + 18 are sent.
struct _SISTEAMPADUREAL {
    wb::le16 length;     // bytes after this field: 4 n + 16
    uint8_t preamble[4]; // 02 00 00 65
    wb::le16 size;       // (n + 3) * 4
    wb::le16 kind;       // 2 for ids of 200 and above, else 0
    wb::le16 idMod100;
    wb::le16 counter;
    wb::le32 walkingBit;
    wb::lefloat values[32]; // value 0 is the id as a float
};
static_assert(sizeof(_SISTEAMPADUREAL) == 146);

// The id field: the low 16 bits of the id as a signed number, remainder by
// 100 with its sign.
uint16_t SisteamIdMod100(int32_t nId);

// Type id 7.
class CSisteamIntModule : public CTypedModule<_SISTEAMPADUINT> {
public:
    ~CSisteamIntModule() override { Shutdown(); }
    explicit CSisteamIntModule(CInterface* pOwner);
    std::string GetName() override;
    ViewKind GetViewKind() override { return kViewInt; }
    int GetType() override { return kTypeSisteamInt; }
    void BuildTelegram() override;

protected:
    void StartTelegram() override;
};

// Type id 8.
class CSisteamRealModule : public CTypedModule<_SISTEAMPADUREAL> {
public:
    ~CSisteamRealModule() override { Shutdown(); }
    explicit CSisteamRealModule(CInterface* pOwner);
    std::string GetName() override;
    ViewKind GetViewKind() override { return kViewReal; }
    int GetType() override { return kTypeSisteamReal; }
    void BuildTelegram() override;

protected:
    void StartTelegram() override;
    int CurrentTelegramLength() override;
};
