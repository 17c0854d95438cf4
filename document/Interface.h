#pragma once
// CInterface: one module category of the document. It has a caption and a
// tree image, owns its modules in tree order, builds new modules by type id
// (numbering them from the count before the append) and reads and writes its
// record of the document file. Its listeners report their connections to it,
// and it passes the reports on to its document.
#include "engine/Listen.h"
#include "engine/Module.h"
#include "platform/Archive.h"

#include <cstdint>
#include <string>
#include <vector>

class CWirebenchDoc;

class CInterface : public IConnectionReports {
public:
    // A category as the file creates it: empty caption, image 2.
    CInterface();
    CInterface(std::string strName, int32_t nImage);
    // Disconnects every module in list order, then deletes them.
    ~CInterface() override;

    CInterface(const CInterface&) = delete;
    CInterface& operator=(const CInterface&) = delete;

    // Builds a module of the type, numbers it from the current count and
    // appends it. Null (nothing changes) for 11, 13, above 23 or a type the
    // factory does not build.
    CModule* AddModule(unsigned nType);
    // Disconnects the module; when the list holds it, deletes it and closes
    // the gap. Always true.
    bool RemoveModule(CModule* pModule);

    // Index of the module in the list, -1 for null or a module not held.
    int Find(const CModule* pModule) const;
    int GetSize() const { return int(m_modules.size()); }
    CModule* GetAt(int i) const { return (i >= 0 && i < GetSize()) ? m_modules[size_t(i)].get() : nullptr; }

    // The category record: u32 version 1 (ignored on load), caption, i32
    // image, u32 module count, then per module its u32 type id and its
    // module block. Loading expects an empty list; a damaged record or a type
    // the factory does not build throws wb::ArchiveError (the caller drops
    // the whole category).
    void Serialize(wb::Archive& ar);

    // A listener of the category accepted a connection, or one ended: told
    // to the document's host, when the category is in a document that has one.
    void ConnectionAccepted(CListenModule* pConnection) override;
    void ConnectionEnded(CListenModule* pConnection) override;

    std::vector<ModulePtr> m_modules;
    std::string m_strName;
    int32_t m_nImage = 2;
    // The document that holds the category (not owned); null while a file
    // is read into it and for a category of no document.
    CWirebenchDoc* m_pDocument = nullptr;
};
