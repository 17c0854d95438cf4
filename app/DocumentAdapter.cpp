// The shell's view of the program's document (document/).
#include "app/ShellDocument.h"
#include "document/WirebenchDoc.h"

namespace {

// Adapts CWirebenchDoc to the shell's document interface and passes the document's two host
// callbacks on to the shell host. Categories are addressed by index. An index with no category
// answers an empty name, picture 2, zero modules or null, and ignores add and remove requests.
class DocumentAdapter : public IShellDocument, private IDocumentHost {
public:
    // The document gets this adapter as its host at once, so its ClearTree and CommitVisibleForm
    // calls come here and reach the shell only after SetHost has supplied a host. Until then they
    // do nothing.
    DocumentAdapter() { m_doc.SetHost(this); }
    ~DocumentAdapter() override
    {
        // The host is dropped before the contents are deleted, so callbacks that the deletion
        // raises are not passed on to the shell host.
        m_pHost = nullptr;
        m_doc.DeleteContents();
    }

    void SetHost(IShellDocumentHost* pHost) override { m_pHost = pHost; }
    bool OnNewDocument() override { return m_doc.OnNewDocument(); }
    void DeleteContents() override { m_doc.DeleteContents(); }
    bool OnOpenDocument(const QString& path, QString* pError) override
    {
        // The document reports failure as a std::string. It is converted and written only when
        // loading fails and the caller passed somewhere to put it.
        std::string error;
        const bool ok = m_doc.OnOpenDocument(path, &error);
        if (!ok && pError)
            *pError = QString::fromStdString(error);
        return ok;
    }
    bool OnSaveDocument(const QString& path, QString* pError) override
    {
        std::string error;
        const bool ok = m_doc.OnSaveDocument(path, &error);
        if (!ok && pError)
            *pError = QString::fromStdString(error);
        return ok;
    }
    bool IsModified() const override { return m_doc.IsModified(); }
    void SetModifiedFlag(bool bModified) override { m_doc.SetModifiedFlag(bModified); }
    QString GetPathName() const override { return m_doc.GetPathName(); }

    bool HasCategory(int i) const override { return m_doc.GetInterface(i) != nullptr; }
    QString CategoryName(int i) const override
    {
        const CInterface* c = m_doc.GetInterface(i);
        return c ? QString::fromStdString(c->m_strName) : QString();
    }
    int CategoryImage(int i) const override
    {
        const CInterface* c = m_doc.GetInterface(i);
        return c ? c->m_nImage : 2;
    }
    int ModuleCount(int i) const override
    {
        const CInterface* c = m_doc.GetInterface(i);
        return c ? c->GetSize() : 0;
    }
    CModule* ModuleAt(int i, int k) const override
    {
        const CInterface* c = m_doc.GetInterface(i);
        return c ? c->GetAt(k) : nullptr;
    }
    CModule* AddModule(int i, unsigned nType) override
    {
        CInterface* c = m_doc.GetInterface(i);
        return c ? c->AddModule(nType) : nullptr;
    }
    void RemoveModule(int i, CModule* pModule) override
    {
        if (CInterface* c = m_doc.GetInterface(i))
            c->RemoveModule(pModule);
    }
    void StartAllModules(CModule* pExcept) override { m_doc.StartAllModules(pExcept); }
    void StopAllModules(CModule* pExcept) override { m_doc.StopAllModules(pExcept); }

private:
    // The document's host callbacks are private here, so only the document, through IDocumentHost,
    // reaches them.
    void ClearTree() override
    {
        if (m_pHost)
            m_pHost->ClearTree();
    }
    void CommitVisibleForm() override
    {
        if (m_pHost)
            m_pHost->CommitVisibleForm();
    }

    CWirebenchDoc m_doc;
    IShellDocumentHost* m_pHost = nullptr;
};

} // namespace

std::unique_ptr<IShellDocument> MakeShellDocument() { return std::make_unique<DocumentAdapter>(); }
