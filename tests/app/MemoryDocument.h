#pragma once
// A document kept in memory with a factory given from outside: the test
// double for modules that report what happens to them. Its file is a simple
// image of its own, not the program's document file.
#include "app/ShellDocument.h"
#include "engine/Module.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

class MemoryDocument : public IShellDocument {
public:
    using Factory = std::function<CModule*(unsigned nType)>;

    explicit MemoryDocument(Factory factory);
    ~MemoryDocument() override;

    void SetHost(IShellDocumentHost* pHost) override { m_pHost = pHost; }
    bool OnNewDocument() override;
    void DeleteContents() override;
    bool OnOpenDocument(const QString& path, QString* pError) override;
    bool OnSaveDocument(const QString& path, QString* pError) override;
    bool IsModified() const override { return m_bModified; }
    void SetModifiedFlag(bool bModified = true) override { m_bModified = bModified; }
    QString GetPathName() const override { return m_strPathName; }
    bool HasCategory(int i) const override;
    QString CategoryName(int i) const override;
    int CategoryImage(int i) const override;
    int ModuleCount(int i) const override;
    CModule* ModuleAt(int i, int k) const override;
    CModule* AddModule(int i, unsigned nType) override;
    void RemoveModule(int i, CModule* pModule) override;
    void StartAllModules(CModule* pExcept) override;
    void StopAllModules(CModule* pExcept) override;

private:
    struct Category {
        std::string name;
        int image = 2;
        std::vector<ModulePtr> modules;
    };
    using Categories = std::vector<std::optional<Category>>;

    Categories Read(const QByteArray& bytes) const;

    Factory m_factory;
    Categories m_categories;
    IShellDocumentHost* m_pHost = nullptr;
    bool m_bModified = false;
    QString m_strPathName;
};
