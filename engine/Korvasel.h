#pragma once
// Korvasel real-value module: a little-endian value telegram over TCP.
#include "engine/TypedModule.h"
#include "platform/ByteOrder.h"

#include <string>

inline constexpr int kKorvaselPort = 40000;

// 140 bytes of which 4 n + 12 are sent.
struct _KORVASELPADUREAL {
    wb::le16 length;  // 4 n + 12
    wb::le16 zero;
    wb::le16 id;      // low 16 bits of the telegram id
    wb::le16 counter; // 0xFFFF at start
    wb::le32 walkingBit;
    wb::lefloat values[32]; // value 0 is the id as a float
};
static_assert(sizeof(_KORVASELPADUREAL) == 140);

// Type id 6.
class CKorvaselRealModule : public CTypedModule<_KORVASELPADUREAL> {
public:
    ~CKorvaselRealModule() override { Shutdown(); }
    explicit CKorvaselRealModule(CInterface* pOwner);
    std::string GetName() override;
    ViewKind GetViewKind() override { return kViewReal; }
    int GetType() override { return kTypeKorvaselReal; }
    void BuildTelegram() override;

protected:
    void StartTelegram() override;
    int CurrentTelegramLength() override;
};
