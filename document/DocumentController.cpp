#include "document/DocumentController.h"

#include "document/ModuleKinds.h"
#include "document/WirebenchDoc.h"
#include "engine/Listen.h"
#include "engine/Module.h"

#include <limits>

namespace {
// The number after n in the copies' count. It runs up to the largest int
// (the largest a form takes) and starts again at 0 past it, as a type's
// numbering rule starts its hundreds again; SetTelegramId folds whatever it
// gets into the type's range, so no copy is left without a number.
int NextNumber(int n) { return n < std::numeric_limits<int>::max() ? n + 1 : 0; }
} // namespace

CDocumentController::CDocumentController(CWirebenchDoc* pDoc, bool bRawEthernet, QObject* parent)
    : QObject(parent), m_pDoc(pDoc), m_bRawEthernet(bRawEthernet)
{
    connect(&m_reconnect, &CReconnectLoop::statesChanged, this, &CDocumentController::statesChanged);
    if (m_pDoc)
        m_pDoc->SetHost(this);
}

CDocumentController::~CDocumentController()
{
    m_reconnect.Stop();
    if (m_pDoc && m_pDoc->Host() == this)
        m_pDoc->SetHost(nullptr);
}

bool CDocumentController::TakesPart(int i) const
{
    return i >= 0 && i < CWirebenchDoc::kCategoryCount && (i != kCategoryEthernet || m_bRawEthernet);
}

CInterface* CDocumentController::Category(int i) const
{
    return TakesPart(i) && m_pDoc ? m_pDoc->GetInterface(i) : nullptr;
}

int CDocumentController::CategoryOf(const CModule* pModule) const
{
    if (!m_pDoc || !pModule)
        return -1;
    for (int i = 0; i < CWirebenchDoc::kCategoryCount; ++i)
        if (const CInterface* category = m_pDoc->GetInterface(i); category && category->Find(pModule) >= 0)
            return i;
    return -1;
}

void CDocumentController::Reset()
{
    std::vector<CModule*> modules;
    for (int i = 0; i < CWirebenchDoc::kCategoryCount; ++i)
        if (const CInterface* category = Category(i))
            for (int k = 0; k < category->GetSize(); ++k)
                modules.push_back(category->GetAt(k));
    m_reconnect.SetModules(modules);
    emit documentReset();
    m_reconnect.Start();
}

void CDocumentController::Clear()
{
    m_reconnect.Stop();
    m_reconnect.SetModules({});
    emit documentCleared();
}

void CDocumentController::MarkModified()
{
    m_pDoc->SetModifiedFlag();
    emit documentModified();
}

CModule* CDocumentController::AddModule(int nCommandId)
{
    const AddCommand* command = FindAddCommand(nCommandId);
    CInterface* category = command ? Category(command->nCategory) : nullptr;
    CModule* m = category ? category->AddModule(command->nType) : nullptr;
    if (!m)
        return nullptr;
    // Before anyone reads the caption: a real module's names its count.
    if (command->nValueCount)
        m->m_nValueCount = command->nValueCount;
    m_reconnect.AddModule(m);
    emit modulesAdded(command->nCategory, {m});
    MarkModified();
    return m;
}

std::vector<CModule*> CDocumentController::CopyModule(CModule* pSource, int nCount)
{
    const int index = CategoryOf(pSource);
    CInterface* category = Category(index);
    if (!category || nCount < 1)
        return {};
    const std::vector<uint8_t> record = pSource->FileRecord();
    const unsigned type = unsigned(pSource->GetType());
    int number = NextNumber(pSource->GetTelegramId());
    std::vector<CModule*> copies;
    for (int k = 0; k < nCount; ++k) {
        CModule* c = category->AddModule(type);
        if (!c)
            break;
        try {
            wb::Archive ar(record.data(), record.size());
            c->Serialize(ar);
        } catch (const wb::ArchiveError&) {
            // Cannot happen for a record the module just wrote; keep the
            // copy with its defaults rather than lose track of it.
        }
        c->SetTelegramId(number);
        number = NextNumber(number);
        m_reconnect.AddModule(c);
        copies.push_back(c);
    }
    if (!copies.empty())
        emit modulesAdded(index, copies);
    // Also when the factory made none: the user asked for copies.
    MarkModified();
    return copies;
}

bool CDocumentController::DeleteModule(CModule* pModule)
{
    if (!pModule)
        return false;
    pModule->StopNotifications();
    const int index = CategoryOf(pModule);
    if (index >= 0)
        m_reconnect.RemoveModule(pModule);
    emit moduleRemoving(pModule);
    if (index < 0) {
        // A connection: stopping it ends it, and its listener reports it
        // gone. The document does not hold it, so it is not modified.
        pModule->Stop();
        return true;
    }
    m_pDoc->GetInterface(index)->RemoveModule(pModule);
    MarkModified();
    return true;
}

void CDocumentController::StartAllModules(CModule* pExcept)
{
    if (m_pDoc)
        m_pDoc->StartAllModules(pExcept);
}

void CDocumentController::StopAllModules(CModule* pExcept)
{
    if (m_pDoc)
        m_pDoc->StopAllModules(pExcept);
}

bool CDocumentController::CommitModule(CModule& module, const std::function<void()>& write)
{
    const std::vector<uint8_t> before = module.FileRecord();
    write();
    if (module.FileRecord() == before)
        return false;
    MarkModified();
    return true;
}

void CDocumentController::AddConnection(CModule* pConnection, CModule* pListener)
{
    if (pConnection && pListener)
        emit connectionAdded(pConnection, pListener);
}

void CDocumentController::RemoveConnection(CModule* pConnection)
{
    if (pConnection)
        emit connectionRemoved(pConnection);
}

void CDocumentController::ConnectionAccepted(CListenModule* pConnection)
{
    if (pConnection)
        AddConnection(pConnection, pConnection->m_pMaster);
}

void CDocumentController::ConnectionEnded(CListenModule* pConnection) { RemoveConnection(pConnection); }
