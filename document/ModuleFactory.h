#pragma once
// The module factory: one table from module type id to the class that is
// built for it and the category (document index) the tree adds it to.
// 11 (accepted listen connections, made by the listener only) and 13 are
// never built here; neither is a type whose class this build does not have.
#include "engine/Module.h"

#include <span>

class CInterface;

struct ModuleFactoryRow {
    int nType;                       // module type id, as stored in the file
    int nCategory;                   // index of the category in the document
    CModule* (*create)(CInterface*); // constructs the class with its owner
};

// All rows, in type id order.
std::span<const ModuleFactoryRow> ModuleFactoryRows();
// The row of a type id, or null when the factory does not build it.
const ModuleFactoryRow* FindModuleFactoryRow(unsigned nType);
// The category index of a type id, or -1.
int CategoryForType(unsigned nType);

// What CInterface::AddModule builds with. The default uses the table above;
// tests put in a factory of their own (null puts the default back) and get
// the previous one.
using ModuleFactoryFn = CModule* (*)(unsigned nType, CInterface* pOwner);
CModule* CreateModuleByType(unsigned nType, CInterface* pOwner);
ModuleFactoryFn SetModuleFactory(ModuleFactoryFn fn);
ModuleFactoryFn GetModuleFactory();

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
