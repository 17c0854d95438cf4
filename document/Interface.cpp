/*
 * Keeps a category's modules in owned pointers, builds them through the factory after checking the
 * kind table, and reads or writes the category record. Loading appends each module with AddModule,
 * so its numbering and type checks match those of an interactive add, and then lets the module
 * read its own block. Connection reports go on to the document's host when the category has a
 * document with a host.
 */
#include "document/Interface.h"

#include "document/ModuleFactory.h"
#include "document/WirebenchDoc.h"

#include <algorithm>

namespace {
// The smallest module record: type id, version, empty host, six 32-bit fields.
constexpr size_t kMinModuleRecord = 4 + 4 + 1 + 6 * 4;
} // namespace

CInterface::CInterface() = default;

CInterface::CInterface(std::string strName, int32_t nImage) : m_strName(std::move(strName)), m_nImage(nImage) {}

CInterface::~CInterface()
{
    // Every module is disconnected, in list order, before clear deletes any of them.
    for (auto& m : m_modules)
        m->Disconnect();
    m_modules.clear(); // each is shut down (timer waited for) and deleted
}

CModule* CInterface::AddModule(unsigned nType)
{
    if (!FindBuildableKind(nType))
        return nullptr;
    CModule* p = CreateModuleByType(nType, this);
    if (!p)
        return nullptr;
    ModulePtr module(p);
    // Numbered with the count before the append: the first module of an empty category gets 0, the
    // next one 1.
    module->SetTelegramId(GetSize());
    m_modules.push_back(std::move(module));
    return p;
}

bool CInterface::RemoveModule(CModule* pModule)
{
    if (!pModule)
        return true;
    // The module is disconnected even when this list does not hold it.
    pModule->Disconnect();
    const int i = Find(pModule);
    if (i >= 0)
        m_modules.erase(m_modules.begin() + i);
    return true;
}

int CInterface::Find(const CModule* pModule) const
{
    if (!pModule)
        return -1;
    auto it = std::find_if(m_modules.begin(), m_modules.end(), [pModule](const ModulePtr& m) {
        return m.get() == pModule;
    });
    return it == m_modules.end() ? -1 : int(it - m_modules.begin());
}

void CInterface::Serialize(wb::Archive& ar)
{
    if (ar.IsStoring()) {
        ar << uint32_t(1) << m_strName << m_nImage << uint32_t(m_modules.size());
        for (auto& m : m_modules) {
            ar << uint32_t(m->GetType());
            m->Serialize(ar);
        }
        return;
    }
    uint32_t version;
    ar >> version; // read and ignored
    ar >> m_strName >> m_nImage;
    const size_t countAt = ar.Offset();
    uint32_t count;
    ar >> count;
    // Each module needs at least kMinModuleRecord bytes (33), so a count that cannot fit in the
    // remaining bytes is rejected before any module is built. For example, with 100 bytes
    // remaining at most 3 modules pass.
    if (count > ar.Remaining() / kMinModuleRecord)
        throw wb::ArchiveError("The module count " + std::to_string(count) + " of category \"" + m_strName +
                                   "\" is more than the file can hold",
                               countAt);
    for (uint32_t i = 0; i < count; ++i) {
        const size_t typeAt = ar.Offset();
        uint32_t type;
        ar >> type;
        // A type id that AddModule refuses throws an error that reports the offset of that type
        // id.
        CModule* m = AddModule(type);
        if (!m)
            throw wb::ArchiveError("Unknown or unsupported module type " + std::to_string(type) + " in category \"" +
                                       m_strName + "\"",
                                   typeAt);
        m->Serialize(ar);
    }
}

void CInterface::ConnectionAccepted(CListenModule* pConnection)
{
    if (IDocumentHost* host = m_pDocument ? m_pDocument->Host() : nullptr)
        host->ConnectionAccepted(pConnection);
}

void CInterface::ConnectionEnded(CListenModule* pConnection)
{
    if (IDocumentHost* host = m_pDocument ? m_pDocument->Host() : nullptr)
        host->ConnectionEnded(pConnection);
}
