#pragma once
// CWirebenchDoc: the document. It owns the ten categories in their fixed
// order, makes them for a new document, reads and writes them as the ".tcp"
// file, and starts or stops all modules at once.
//
// Loading parses into new categories and swaps them in only when the whole
// file was read, so a damaged file leaves the open document as it was.
// Saving writes through QSaveFile, so a failed save leaves the old file whole.
//
// The file (little-endian, no header): u32 category count (10), then per
// category an object tag (the first time FF FF, u16 schema 1, u16 10,
// "CInterface"; later 01 80, a reference to that class) and the category
// record (see CInterface::Serialize). Nothing else may stand where a
// category is expected.
#include "document/Interface.h"
#include "platform/Archive.h"

#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// What the document needs from what shows it: the document's controller
// (CDocumentController) implements it, tests use a fake. The connections
// that the document's listeners report reach it through their categories.
class IDocumentHost : public IConnectionReports {
public:
    // Whatever holds the modules (the reconnection loop, the tree and its
    // form) lets go of them before the categories go away.
    virtual void ReleaseModules() = 0;
    // Makes the visible form write its controls into its module. False when
    // the form refused a field (and has told the user): nothing is saved.
    virtual bool CommitVisibleForm() = 0;
};

class CWirebenchDoc {
public:
    static constexpr int kCategoryCount = 10;
    // The largest file opened as a document. The largest module record (the
    // text module with its 4,999-character template) takes about 5 KB, so
    // this holds over 12,000 of them; a larger file is refused unread.
    static constexpr size_t kMaxDocumentBytes = size_t(64) << 20;

    CWirebenchDoc();
    ~CWirebenchDoc();
    CWirebenchDoc(const CWirebenchDoc&) = delete;
    CWirebenchDoc& operator=(const CWirebenchDoc&) = delete;

    void SetHost(IDocumentHost* pHost) { m_pHost = pHost; }
    IDocumentHost* Host() const { return m_pHost; }

    // Clears the contents and makes the ten empty categories.
    bool OnNewDocument();
    // Has the host release the modules, then deletes the ten categories
    // (their modules are disconnected and deleted).
    void DeleteContents();
    // Reads the file; on failure returns false with the message for the user
    // and leaves the document (and its modified flag) as it was.
    bool OnOpenDocument(const QString& path, std::string* pError);
    // Commits the visible form, then writes the file atomically.
    bool OnSaveDocument(const QString& path, std::string* pError);

    // The document file as bytes, and back. LoadFromBytes has the guarantees
    // of OnOpenDocument (it does not touch the path or the modified flag).
    std::vector<uint8_t> SaveToBytes();
    bool LoadFromBytes(const uint8_t* data, size_t size, std::string* pError);

    // Stores the ten categories into a storing archive.
    void Serialize(wb::Archive& ar);

    // Categories 0..9 in list order: start every module that is not running /
    // stop every one that is, leaving pExcept alone.
    void StartAllModules(CModule* pExcept);
    void StopAllModules(CModule* pExcept);

    CInterface* GetInterface(int i) const
    {
        return (i >= 0 && i < kCategoryCount) ? m_pInterfaces[size_t(i)].get() : nullptr;
    }

    bool IsModified() const { return m_bModified; }
    void SetModifiedFlag(bool bModified = true) { m_bModified = bModified; }
    const QString& GetPathName() const { return m_strPathName; }

    using Categories = std::array<std::unique_ptr<CInterface>, kCategoryCount>;

    // The caption and image of a category the document makes itself; when
    // a loaded file lacks it, index 6 is captioned "System 21".
    static std::unique_ptr<CInterface> MakeDefaultCategory(int index, bool bLoaded);
    // The tree picture a new document gives category `index` (0..9).
    static int32_t DefaultCategoryImage(int index);

    // Reads a whole document file into new categories (throws wb::ArchiveError).
    static Categories ReadCategories(wb::Archive& ar);

    Categories m_pInterfaces;

private:
    // Makes the categories in m_pInterfaces report to this document.
    void AdoptCategories();
    // Starts (or stops) every module whose state differs, pExcept aside.
    void SetAllRunning(bool bRun, CModule* pExcept);

    IDocumentHost* m_pHost = nullptr;
    bool m_bModified = false;
    QString m_strPathName;
};
