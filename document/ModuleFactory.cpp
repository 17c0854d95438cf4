#include "document/ModuleFactory.h"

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
#include <atomic>
#include <vector>

namespace {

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
    if (pOwner)
        p->SetLinkNumber(pOwner->GetSize());
    return p;
}

// Type id, category, class: one row per type the build has, in type order.
const std::vector<ModuleFactoryRow> kTable = {
    {kTypeTechno, 0, &Make<CTechnoModule>},
    {kTypeVipInt, 1, &Make<CVipIntModule>},
    {kTypeVipReal, 1, &Make<CVipRealModule>},
    {kTypeModBusInt, 2, &Make<CModBusIntModule>},
    {kTypeModBusReal, 2, &Make<CModBusRealModule>},
    {kTypeModBusDig512, 2, &Make<CModBusDig512Module>},
    {kTypeKorvaselReal, 3, &Make<CKorvaselRealModule>},
    {kTypeSisteamInt, 4, &Make<CSisteamIntModule>},
    {kTypeSisteamReal, 4, &Make<CSisteamRealModule>},
    {kTypeEthernet, 5, &Make<CEthernetModule>},
    {kTypeListenMaster, 0, &Make<CListenMasterModule>},
    {kTypeS21Master, 6, &MakeS21},
    {kTypeUdpSend, 7, &Make<CUdpSendModule>},
    {kTypeReceive, 0, &Make<CReceiveModule>},
    {kTypeUdpReceive, 0, &Make<CUdpReceiveModule>},
    {kTypeEgd, 8, &Make<CEgdModule>},
    {kTypeGCom, 9, &Make<CGComModule>},
    {kTypeVipGeneric, 1, &Make<CVipGenericModule>},
    {kTypeModbusGeneric, 2, &Make<CModbusGenericModule>},
    {kTypeVipUdpGeneric, 1, &Make<CVipUDPGenericModule>},
    {kTypeVipUdpInt, 1, &Make<CVipUDPIntegerModule>},
    {kTypeVipUdpReal, 1, &Make<CVipUDPRealModule>},
};

std::atomic<ModuleFactoryFn> g_factory{nullptr};

} // namespace

std::span<const ModuleFactoryRow> ModuleFactoryRows() { return kTable; }

const ModuleFactoryRow* FindModuleFactoryRow(unsigned nType)
{
    auto it = std::find_if(kTable.begin(), kTable.end(), [nType](const ModuleFactoryRow& r) {
        return unsigned(r.nType) == nType;
    });
    return it == kTable.end() ? nullptr : &*it;
}

int CategoryForType(unsigned nType)
{
    const ModuleFactoryRow* row = FindModuleFactoryRow(nType);
    return row ? row->nCategory : -1;
}

CModule* CreateModuleByType(unsigned nType, CInterface* pOwner)
{
    if (ModuleFactoryFn fn = g_factory.load())
        return fn(nType, pOwner);
    const ModuleFactoryRow* row = FindModuleFactoryRow(nType);
    return row ? row->create(pOwner) : nullptr;
}

ModuleFactoryFn SetModuleFactory(ModuleFactoryFn fn) { return g_factory.exchange(fn); }
ModuleFactoryFn GetModuleFactory() { return g_factory.load(); }
