#pragma once
// The VIP telegrams (big-endian) sent as UDP datagrams: the telegram images
// and fill steps of the VIP TCP modules over the datagram socket, peer
// resolution and send tick of CUdpSendModule.
#include "engine/UdpSend.h"
#include "engine/Vip.h"

// Type id 22.
class CVipUDPIntegerModule : public CUdpSendModule {
public:
    ~CVipUDPIntegerModule() override { Shutdown(); }
    explicit CVipUDPIntegerModule(CInterface* pOwner);
    std::string GetName() override;
    ViewKind GetViewKind() override { return kViewInt; }
    int GetType() override { return kTypeVipUdpInt; }
    void BuildTelegram() override;

protected:
    int CurrentTelegramLength() override { return VipIntLength(); }
    void StartTelegram() override { VipStartInt(*this, m_telegram); }
    const uint8_t* GetTelegramBytes() const override { return reinterpret_cast<const uint8_t*>(&m_telegram); }
    int TelegramCapacity() const override { return int(sizeof m_telegram); }

    _VIPPADUINT m_telegram{};
};

// Type id 23.
class CVipUDPRealModule : public CUdpSendModule {
public:
    ~CVipUDPRealModule() override { Shutdown(); }
    explicit CVipUDPRealModule(CInterface* pOwner);
    std::string GetName() override;
    ViewKind GetViewKind() override { return kViewReal; }
    int GetType() override { return kTypeVipUdpReal; }
    void BuildTelegram() override;

protected:
    int CurrentTelegramLength() override;
    void StartTelegram() override { VipStartReal(*this, m_telegram, m_nSendLength); }
    const uint8_t* GetTelegramBytes() const override { return reinterpret_cast<const uint8_t*>(&m_telegram); }
    int TelegramCapacity() const override { return int(sizeof m_telegram); }

    _VIPPADUREAL m_telegram{};
};

// Type id 21. Its telegram holds the whole 4096-byte data area, so the
// default data length is sent whole (4102 bytes).
class CVipUDPGenericModule : public CUdpSendModule, public CGenericModule {
public:
    ~CVipUDPGenericModule() override { Shutdown(); }
    explicit CVipUDPGenericModule(CInterface* pOwner);
    // Both bases have field types and a Serialize: the field types that
    // shape this telegram are the generic layout's (those of the UDP base
    // are only kept for the file); Serialize(ar) is the module block.
    using CGenericModule::m_aFieldTypes;
    using CUdpSendModule::Serialize;
    using CGenericModule::Serialize;

    std::string GetName() override;
    ViewKind GetViewKind() override { return kViewGeneric; }
    int GetType() override { return kTypeVipUdpGeneric; }
    void BuildTelegram() override;
    void SerializeData(wb::Archive& ar, int nVersion) override;

protected:
    int CurrentTelegramLength() override;
    void StartTelegram() override;
    const uint8_t* GetTelegramBytes() const override { return reinterpret_cast<const uint8_t*>(&m_telegram); }
    int TelegramCapacity() const override { return int(sizeof m_telegram); }

    _VIPGENERIC m_telegram{};
};
