#pragma once
// VIP telegrams: big-endian value telegrams with a length, an id and a
// counter. The TCP modules here send them on a stream (the length field lets
// the peer cut the stream); the UDP modules send the same images as
// datagrams, so the wire images and their fill steps are free functions over
// any CModule.
#include "engine/GenericModule.h"
#include "engine/TypedModule.h"
#include "platform/ByteOrder.h"

#include <cstdint>
#include <string>

inline constexpr int kVipPort = 5001;
inline constexpr int kVipGenericArea = 4096; // data area of _VIPGENERIC

// Integer telegram, 74 bytes, always sent whole.
struct _VIPPADUINT {
    wb::be16 length;       // 74
    wb::be16 id;           // low 16 bits of the telegram id
    wb::be16 counter;      // 0xFFFF at start, so the first telegram carries 0
    wb::be16 values[32];   // value 0 is the telegram id
    wb::be32 walkingBit;
};
static_assert(sizeof(_VIPPADUINT) == 74);

// Real telegram, 138 bytes of which 4 n + 10 are sent.
struct _VIPPADUREAL {
    wb::be16 length;       // 4 n + 10
    wb::be16 id;
    wb::be16 counter;
    wb::be32 walkingBit;
    wb::befloat values[32]; // value 0 is the telegram id as a float
};
static_assert(sizeof(_VIPPADUREAL) == 138);

// Generic telegram, 4102 bytes of which L + 6 are sent (L = data length).
struct _VIPGENERIC {
    wb::be16 length;       // L + 6
    wb::be16 id;
    wb::be16 counter;
    uint8_t data[kVipGenericArea];
};
static_assert(sizeof(_VIPGENERIC) == 4102);

// Bytes sent per telegram, for a value count or data length out of any
// source (a file, a form): clamped so nothing past the image is ever sent.
inline constexpr int VipIntLength() { return int(sizeof(_VIPPADUINT)); }
int VipRealLength(int32_t nValueCount);   // 4 n + 10, n clamped to 0..32
int VipGenericLength(int32_t nDataLength); // L + 6, L clamped to 0..4096

// Start steps: header (length, id, counter 0xFFFF) and value 0 = id. The
// caller holds the module mutex and passes the length it latched, which is
// also the number of bytes it sends until the next start.
void VipStartInt(CModule& m, _VIPPADUINT& t);
void VipStartReal(CModule& m, _VIPPADUREAL& t, int nLength);
void VipStartGeneric(CModule& m, _VIPGENERIC& t, int nLength);

// Build steps: the next telegram from the module's values (ramps and walking
// bit unless user values are on), counter + 1. The caller holds the mutex.
void VipBuildInt(CModule& m, _VIPPADUINT& t);
void VipBuildReal(CModule& m, _VIPPADUREAL& t, int32_t nValueCount);
void VipBuildGeneric(CModule& m, CGenericModule& g, _VIPGENERIC& t);

// Type id 1.
class CVipIntModule : public CTypedModule<_VIPPADUINT> {
public:
    ~CVipIntModule() override { Shutdown(); }
    explicit CVipIntModule(CInterface* pOwner);
    std::string GetName() override;
    ViewKind GetViewKind() override { return kViewInt; }
    int GetType() override { return kTypeVipInt; }
    void BuildTelegram() override;

protected:
    void StartTelegram() override;
};

// Type id 2.
class CVipRealModule : public CTypedModule<_VIPPADUREAL> {
public:
    ~CVipRealModule() override { Shutdown(); }
    explicit CVipRealModule(CInterface* pOwner);
    std::string GetName() override;
    ViewKind GetViewKind() override { return kViewVipReal; }
    int GetType() override { return kTypeVipReal; }
    void BuildTelegram() override;

protected:
    void StartTelegram() override;
    int CurrentTelegramLength() override;
};

// Type id 19.
class CVipGenericModule : public CTypedModule<_VIPGENERIC>, public CGenericModule {
public:
    ~CVipGenericModule() override { Shutdown(); }
    explicit CVipGenericModule(CInterface* pOwner);
    std::string GetName() override;
    ViewKind GetViewKind() override { return kViewGeneric; }
    int GetType() override { return kTypeVipGeneric; }
    void BuildTelegram() override;
    void SerializeData(wb::Archive& ar, int nVersion) override;

protected:
    void StartTelegram() override;
    int CurrentTelegramLength() override;
};
