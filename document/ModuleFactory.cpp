/*
 * An installed function, held atomically, replaces the kind table entirely. With none installed,
 * the table's create builds the module, or null comes back for an id that cannot be built.
 */
#include "document/ModuleFactory.h"

#include <atomic>

namespace {
std::atomic<ModuleFactoryFn> g_factory{nullptr};
} // namespace

CModule* CreateModuleByType(unsigned nType, CInterface* pOwner)
{
    if (ModuleFactoryFn fn = g_factory.load())
        return fn(nType, pOwner);
    const ModuleKind* kind = FindBuildableKind(nType);
    return kind ? kind->create(pOwner) : nullptr;
}

ModuleFactoryFn SetModuleFactory(ModuleFactoryFn fn) { return g_factory.exchange(fn); }
