#pragma once
// The module factory: builds the class of a module type id from the table of
// module kinds (document/ModuleKinds.h). 11 (accepted listen connections,
// made by the listener only) and 13 are never built here.
#include "document/ModuleKinds.h"
#include "engine/Module.h"

class CInterface;

// What CInterface::AddModule builds with. The default uses the table of
// module kinds; tests put in a factory of their own (null puts the default
// back) and get the previous one.
using ModuleFactoryFn = CModule* (*)(unsigned nType, CInterface* pOwner);
CModule* CreateModuleByType(unsigned nType, CInterface* pOwner);
ModuleFactoryFn SetModuleFactory(ModuleFactoryFn fn);

// Puts a factory in for its lifetime and the previous one back afterwards.
class ScopedModuleFactory {
public:
    explicit ScopedModuleFactory(ModuleFactoryFn fn) : m_previous(SetModuleFactory(fn)) {}
    ~ScopedModuleFactory() { SetModuleFactory(m_previous); }
    ScopedModuleFactory(const ScopedModuleFactory&) = delete;
    ScopedModuleFactory& operator=(const ScopedModuleFactory&) = delete;

private:
    ModuleFactoryFn m_previous;
};
