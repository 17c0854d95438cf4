// The document the program runs on while the real one is not linked in: the
// categories in memory, and the module classes this build has.
#include "app/MemoryDocument.h"
#include "engine/Egd.h"
#include "engine/UdpSend.h"
#include "engine/Vip.h"
#include "engine/VipUdp.h"

std::unique_ptr<IShellDocument> MakeShellDocument()
{
    return std::make_unique<MemoryDocument>([](unsigned nType) -> CModule* {
        switch (nType) {
        case kTypeVipInt: return new CVipIntModule(nullptr);
        case kTypeVipReal: return new CVipRealModule(nullptr);
        case kTypeVipGeneric: return new CVipGenericModule(nullptr);
        case kTypeUdpSend: return new CUdpSendModule(nullptr);
        case kTypeEgd: return new CEgdModule(nullptr);
        case kTypeVipUdpGeneric: return new CVipUDPGenericModule(nullptr);
        case kTypeVipUdpInt: return new CVipUDPIntegerModule(nullptr);
        case kTypeVipUdpReal: return new CVipUDPRealModule(nullptr);
        default: return nullptr;
        }
    });
}
