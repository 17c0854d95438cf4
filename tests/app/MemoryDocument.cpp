/*
 * Holds a document as a list of optional categories, each with a name, an image and the modules it
 * owns, which the factory makes from type ids. New documents take their categories from the
 * defaults table. Open parses a whole file into a separate list and takes it over only on success,
 * and save writes the same layout back. Every module is disconnected before it is dropped.
 */
#include "MemoryDocument.h"

#include <QFile>
#include <QSaveFile>

namespace {

struct DefaultCategory {
    const char* caption;
    int image;
};

// Gives the name and image for each category index. A new document starts with these, and a file
// that holds fewer categories gets them for the rest.
constexpr DefaultCategory kDefaults[IShellDocument::kCategoryCount] = {
    {"Miscellaneous", 6}, {"VIP", 2},       {"ModBus", 4},      {"Korvasel", 3}, {"Sisteam", 5},
    {"Ethernet", 7},      {"SYSTEM 21", 8}, {"Ethernet IP", 7}, {"EGD", 7},      {"GCOM", 7},
};

} // namespace

MemoryDocument::MemoryDocument(Factory factory) : m_factory(std::move(factory)) {}

MemoryDocument::~MemoryDocument()
{
    // The host is dropped first, so DeleteContents does not clear its tree while the document is
    // being destroyed.
    m_pHost = nullptr;
    DeleteContents();
}

bool MemoryDocument::OnNewDocument()
{
    DeleteContents();
    m_categories.clear();
    m_categories.resize(kCategoryCount);
    for (int i = 0; i < kCategoryCount; ++i)
        m_categories[size_t(i)] = Category{kDefaults[i].caption, kDefaults[i].image, {}};
    m_bModified = false;
    m_strPathName.clear();
    return true;
}

void MemoryDocument::DeleteContents()
{
    if (m_pHost)
        m_pHost->ClearTree();
    for (auto& c : m_categories) {
        if (!c)
            continue;
        // Modules are disconnected before clear() destroys them.
        for (auto& m : c->modules)
            m->Disconnect();
    }
    m_categories.clear();
}

// A simple image of its own: per category name, image, module count, then
// per module its type id and its module record.
MemoryDocument::Categories MemoryDocument::Read(const QByteArray& bytes) const
{
    wb::Archive ar(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
    // Categories past the stored count take their defaults with no modules. For example, a count
    // of 3 loads categories 0 to 2 from the file and fills the others from kDefaults.
    const int32_t count = ar.ReadBoundedInt(0, kCategoryCount, "Category count");
    Categories cats(kCategoryCount);
    for (int i = 0; i < kCategoryCount; ++i) {
        Category c;
        if (i < count) {
            ar >> c.name;
            int32_t image;
            ar >> image;
            c.image = image;
            const int32_t n = ar.ReadBoundedInt(0, 100000, "Module count");
            for (int32_t k = 0; k < n; ++k) {
                uint32_t type;
                ar >> type;
                // An unknown type or a missing factory ends the read. The module is stored before
                // Serialize runs, so every module made so far belongs to cats and is freed as the
                // exception leaves.
                CModule* m = m_factory ? m_factory(type) : nullptr;
                if (!m)
                    throw wb::ArchiveError("Module type " + std::to_string(type) + " is not known", ar.Offset());
                c.modules.emplace_back(m);
                m->Serialize(ar);
            }
        } else {
            c.name = kDefaults[i].caption;
            c.image = kDefaults[i].image;
        }
        cats[size_t(i)] = std::move(c);
    }
    return cats;
}

bool MemoryDocument::OnOpenDocument(const QString& path, QString* pError)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (pError)
            *pError = QStringLiteral("Cannot open the file \"%1\": %2").arg(path, file.errorString());
        return false;
    }
    Categories cats;
    try {
        cats = Read(file.readAll());
    } catch (const wb::ArchiveError& e) {
        if (pError)
            *pError = QStringLiteral("Unexpected file format.\n%1").arg(QString::fromStdString(e.what()));
        return false;
    }
    // The old contents go only after the new ones have parsed, so a bad file leaves the open
    // document as it was.
    DeleteContents();
    m_categories = std::move(cats);
    m_strPathName = path;
    m_bModified = false;
    return true;
}

bool MemoryDocument::OnSaveDocument(const QString& path, QString* pError)
{
    // Edits in the host's visible form are committed before the modules are serialized.
    if (m_pHost)
        m_pHost->CommitVisibleForm();
    wb::Archive ar;
    // Every category must hold a value here, as OnNewDocument and OnOpenDocument leave them. The
    // count written is the one Read bounds by kCategoryCount.
    ar << int32_t(m_categories.size());
    for (auto& c : m_categories) {
        ar << c->name << int32_t(c->image) << int32_t(c->modules.size());
        for (auto& m : c->modules) {
            ar << uint32_t(m->GetType());
            m->Serialize(ar);
        }
    }
    // QSaveFile replaces the target only on commit, so a failed write leaves the previous file in
    // place.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(reinterpret_cast<const char*>(ar.Buffer().data()), qint64(ar.Buffer().size())) !=
            qint64(ar.Buffer().size()) ||
        !file.commit()) {
        if (pError)
            *pError = QStringLiteral("Cannot save the file \"%1\": %2").arg(path, file.errorString());
        return false;
    }
    m_strPathName = path;
    m_bModified = false;
    return true;
}

bool MemoryDocument::HasCategory(int i) const
{
    return i >= 0 && size_t(i) < m_categories.size() && m_categories[size_t(i)].has_value();
}

QString MemoryDocument::CategoryName(int i) const
{
    return HasCategory(i) ? QString::fromStdString(m_categories[size_t(i)]->name) : QString();
}

int MemoryDocument::CategoryImage(int i) const { return HasCategory(i) ? m_categories[size_t(i)]->image : 2; }

int MemoryDocument::ModuleCount(int i) const
{
    return HasCategory(i) ? int(m_categories[size_t(i)]->modules.size()) : 0;
}

CModule* MemoryDocument::ModuleAt(int i, int k) const
{
    // ModuleCount is 0 for a missing category, so this check also rejects a bad i.
    if (k < 0 || k >= ModuleCount(i))
        return nullptr;
    return m_categories[size_t(i)]->modules[size_t(k)].get();
}

CModule* MemoryDocument::AddModule(int i, unsigned nType)
{
    if (!HasCategory(i) || !m_factory)
        return nullptr;
    CModule* m = m_factory(nType);
    if (!m)
        return nullptr;
    auto& list = m_categories[size_t(i)]->modules;
    // The telegram id is the module's position at insertion, so the third module added to a
    // category gets 2. Removals do not renumber the rest.
    m->SetTelegramId(int(list.size()));
    list.emplace_back(m);
    return m;
}

void MemoryDocument::RemoveModule(int i, CModule* pModule)
{
    if (!pModule)
        return;
    // The module is disconnected even when the category or the module is not found. When it is
    // found, erase destroys it, and the caller's pointer is no longer valid.
    pModule->Disconnect();
    if (!HasCategory(i))
        return;
    auto& list = m_categories[size_t(i)]->modules;
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->get() == pModule) {
            list.erase(it);
            return;
        }
    }
}

void MemoryDocument::StartAllModules(CModule* pExcept)
{
    // Skips pExcept and modules already running, so Start is called only on stopped modules.
    // StopAllModules mirrors this.
    for (auto& c : m_categories)
        if (c)
            for (auto& m : c->modules)
                if (m.get() != pExcept && !m->m_bRunning)
                    m->Start();
}

void MemoryDocument::StopAllModules(CModule* pExcept)
{
    for (auto& c : m_categories)
        if (c)
            for (auto& m : c->modules)
                if (m.get() != pExcept && m->m_bRunning)
                    m->Stop();
}
