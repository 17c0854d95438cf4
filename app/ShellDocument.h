#pragma once
// The shell's one view of the document: what the tree, the frame and the
// single-document controller need, and nothing else. Categories are named by
// their index (0..9), the identity the rest of the program uses for them.
// A real implementation sits over the document of document/; a small one in
// memory serves the tests.
#include <QString>

#include <memory>

class CModule;

// What the document asks of the window around it.
class IShellDocumentHost {
public:
    virtual ~IShellDocumentHost() = default;
    // Drops the tree's nodes, its timers and the shown module form before
    // the categories go away.
    virtual void ClearTree() = 0;
    // Makes the shown form write its controls into its module.
    virtual void CommitVisibleForm() = 0;
};

class IShellDocument {
public:
    static constexpr int kCategoryCount = 10;

    virtual ~IShellDocument() = default;

    virtual void SetHost(IShellDocumentHost* pHost) = 0;

    // Clears the contents and makes the ten empty categories.
    virtual bool OnNewDocument() = 0;
    // Clears the tree, then deletes the categories and their modules.
    virtual void DeleteContents() = 0;
    // Reads the file. On failure: false, the message for the user in
    // *pError, and the document, its path and its modified flag untouched.
    virtual bool OnOpenDocument(const QString& path, QString* pError) = 0;
    // Commits the shown form, then writes the file (the old file stays whole
    // when writing fails).
    virtual bool OnSaveDocument(const QString& path, QString* pError) = 0;

    virtual bool IsModified() const = 0;
    virtual void SetModifiedFlag(bool bModified = true) = 0;
    virtual QString GetPathName() const = 0;

    // Categories, by index. A category that does not exist has no name,
    // no modules and accepts none.
    virtual bool HasCategory(int i) const = 0;
    virtual QString CategoryName(int i) const = 0;
    virtual int CategoryImage(int i) const = 0;
    virtual int ModuleCount(int i) const = 0;
    virtual CModule* ModuleAt(int i, int k) const = 0;
    // The category's factory: builds, numbers and appends; null when the
    // type is not built.
    virtual CModule* AddModule(int i, unsigned nType) = 0;
    // Disconnects the module and, when the category holds it, deletes it.
    virtual void RemoveModule(int i, CModule* pModule) = 0;

    virtual void StartAllModules(CModule* pExcept) = 0;
    virtual void StopAllModules(CModule* pExcept) = 0;
};

// The document the program runs with.
std::unique_ptr<IShellDocument> MakeShellDocument();
