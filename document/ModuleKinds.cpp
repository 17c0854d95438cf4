/*
 * Holds the one table of module kinds and answers lookups on it by type id, by whether a category
 * can build the kind, by category, and by Modules menu command id. Each row pairs a type id with
 * its category, form, new-node picture, an optional constructor and up to three menu entries.
 * BuildableKinds and AddCommands derive their lists from the table once, on first call, so they
 * keep table order. Every lookup scans linearly and returns the first match, as a pointer into a
 * static container that lives as long as the program.
 */
#include "document/ModuleKinds.h"

#include "document/Interface.h"
#include "engine/Egd.h"
#include "engine/Ethernet.h"
#include "engine/GCom.h"
#include "engine/Korvasel.h"
#include "engine/Listen.h"
#include "engine/Modbus.h"
#include "engine/Receive.h"
#include "engine/S21.h"
#include "engine/Sisteam.h"
#include "engine/Techno.h"
#include "engine/UdpSend.h"
#include "engine/Vip.h"
#include "engine/VipUdp.h"

#include <algorithm>
#include <iterator>

namespace {

// The plain constructor for kinds that need nothing beyond their owner.
template <class T>
CModule* Make(CInterface* pOwner)
{
    return new T(pOwner);
}

// An S21 link takes its number, and so its ports, from the count of modules
// its category holds when it is made.
CModule* MakeS21(CInterface* pOwner)
{
    auto* p = new CS21MasterModule(pOwner);
    // The link number is the count of modules the category holds before this one joins: with two
    // S21 links already there, the new one gets 2. Without an owner it keeps what the constructor
    // set.
    if (pOwner)
        p->SetLinkNumber(pOwner->GetSize());
    return p;
}

// A listener reports its connections to the category that holds it.
CModule* MakeListener(CInterface* pOwner)
{
    auto* p = new CListenMasterModule(pOwner);
    p->SetConnectionReports(pOwner);
    return p;
}

// New nodes of the built kinds start with the not-connected picture; only the accepted-connection
// row uses the connected one.
constexpr int kNew = kPictureNotConnected;

// type id, category, form, picture, class, menu entries (id, caption, value count)[, separator before]
const std::vector<ModuleKind> kKinds = {
    {kTypeTechno, kCategoryMisc, kViewTechno, kNew, &Make<CTechnoModule>, {{{2147, "Technostring"}}}},
    {kTypeListenMaster, kCategoryMisc, kViewListenMaster, kNew, &MakeListener, {{{2148, "TCP Listen"}}}},
    {kTypeListen, kCategoryMisc, kViewListen, kPictureConnected, nullptr, {}},
    {kTypeReceive, kCategoryMisc, kViewReceive, kNew, &Make<CReceiveModule>, {{{2163, "TCP Receive"}}}},
    {kTypeUdpReceive, kCategoryMisc, kViewReceive, kNew, &Make<CUdpReceiveModule>, {{{2164, "UDP Receive"}}}},
    {kTypeVipInt, kCategoryVip, kViewInt, kNew, &Make<CVipIntModule>, {{{2149, "TCP Integer"}}}},
    {kTypeVipReal, kCategoryVip, kViewVipReal, kNew, &Make<CVipRealModule>,
     {{{2150, "TCP Real 8", 8}, {2151, "TCP Real 16", 16}, {2152, "TCP Real 32", 32}}}},
    {kTypeVipGeneric, kCategoryVip, kViewGeneric, kNew, &Make<CVipGenericModule>, {{{2167, "TCP Generic"}}}},
    {kTypeVipUdpInt, kCategoryVip, kViewInt, kNew, &Make<CVipUDPIntegerModule>, {{{2170, "UDP Integer"}}}, true},
    {kTypeVipUdpReal, kCategoryVip, kViewReal, kNew, &Make<CVipUDPRealModule>,
     {{{2171, "UDP Real 8", 8}, {2172, "UDP Real 16", 16}, {2173, "UDP Real 32", 32}}}},
    {kTypeVipUdpGeneric, kCategoryVip, kViewGeneric, kNew, &Make<CVipUDPGenericModule>, {{{2169, "UDP Generic"}}}},
    {kTypeModBusInt, kCategoryModBus, kViewInt, kNew, &Make<CModBusIntModule>, {{{2153, "Integer"}}}},
    {kTypeModBusReal, kCategoryModBus, kViewReal, kNew, &Make<CModBusRealModule>, {{{2154, "Real"}}}},
    {kTypeModBusDig512, kCategoryModBus, kViewDig512, kNew, &Make<CModBusDig512Module>, {{{2155, "Dig512"}}}},
    {kTypeModbusGeneric, kCategoryModBus, kViewGeneric, kNew, &Make<CModbusGenericModule>, {{{2168, "Generic"}}}},
    {kTypeKorvaselReal, kCategoryKorvasel, kViewReal, kNew, &Make<CKorvaselRealModule>, {{{2157, "Real"}}}},
    {kTypeSisteamInt, kCategorySisteam, kViewInt, kNew, &Make<CSisteamIntModule>, {{{2158, "Integer"}}}},
    {kTypeSisteamReal, kCategorySisteam, kViewReal, kNew, &Make<CSisteamRealModule>, {{{2159, "Real"}}}},
    {kTypeEthernet, kCategoryEthernet, kViewEthernet, kNew, &Make<CEthernetModule>, {{{2160, "RawEther"}}}},
    {kTypeS21Master, kCategoryS21, kViewS21Master, kNew, &MakeS21, {{{2161, "Add S21 Link Module"}}}},
    {kTypeUdpSend, kCategoryEthernetIp, kViewEthernetIpUdp, kNew, &Make<CUdpSendModule>,
     {{{2162, "Ethernet IP UDP module"}}}},
    {kTypeEgd, kCategoryEgd, kViewEgd, kNew, &Make<CEgdModule>, {{{2165, "EGD module"}}}},
    {kTypeGCom, kCategoryGcom, kViewGcom, kNew, &Make<CGComModule>, {{{2166, "Add GCOM module"}}}},
};

} // namespace

std::span<const ModuleKind> ModuleKinds() { return kKinds; }

std::span<const ModuleKind> BuildableKinds()
{
    // Built once, on the first call. Rows with a null create are dropped, so the accepted
    // connection is left out.
    static const std::vector<ModuleKind> buildable = [] {
        std::vector<ModuleKind> v;
        std::copy_if(kKinds.begin(), kKinds.end(), std::back_inserter(v), [](const ModuleKind& k) { return k.create; });
        return v;
    }();
    return buildable;
}

const ModuleKind* FindModuleKind(unsigned nType)
{
    // The stored id is compared as unsigned, so it matches the unsigned argument directly.
    const auto it = std::find_if(kKinds.begin(), kKinds.end(),
                                 [nType](const ModuleKind& k) { return unsigned(k.nType) == nType; });
    // A pointer into kKinds, valid for the whole run.
    return it == kKinds.end() ? nullptr : &*it;
}

const ModuleKind* FindBuildableKind(unsigned nType)
{
    const ModuleKind* kind = FindModuleKind(nType);
    // A kind without a constructor yields null, as an unknown id does, so callers need only one
    // check.
    return kind && kind->create ? kind : nullptr;
}

int CategoryForType(unsigned nType)
{
    const ModuleKind* kind = FindModuleKind(nType);
    // -1 marks an id that no row carries.
    return kind ? kind->nCategory : -1;
}

const std::vector<AddCommand>& AddCommands()
{
    static const std::vector<AddCommand> commands = [] {
        std::vector<AddCommand> v;
        // Commands follow table order. Unused entries (nId 0) are skipped, so a row contributes
        // one to three commands. The VIP real row, for example, yields three commands with value
        // counts 8, 16 and 32.
        for (const ModuleKind& k : kKinds)
            for (const AddEntry& e : k.add)
                if (e.nId)
                    v.push_back({e.nId, k.nCategory, unsigned(k.nType), e.nValueCount, e.caption});
        return v;
    }();
    return commands;
}

const AddCommand* FindAddCommand(int nId)
{
    const auto& v = AddCommands();
    const auto it = std::find_if(v.begin(), v.end(), [nId](const AddCommand& c) { return c.nId == nId; });
    // Points into the static vector of AddCommands, so the pointer stays valid for the whole run.
    return it == v.end() ? nullptr : &*it;
}
