#include "document/ModuleFactory.h"

#include "engine/Egd.h"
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

// Type id, category, class: one row per type the build has, in type order.
const std::vector<ModuleFactoryRow> kTable = {
    {kTypeVipInt, 1, &Make<CVipIntModule>},
    {kTypeVipReal, 1, &Make<CVipRealModule>},
    {kTypeUdpSend, 7, &Make<CUdpSendModule>},
    {kTypeEgd, 8, &Make<CEgdModule>},
    {kTypeVipGeneric, 1, &Make<CVipGenericModule>},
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
