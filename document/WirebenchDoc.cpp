#include "document/WirebenchDoc.h"

#include "document/ModuleKinds.h"
#include "engine/Egd.h"
#include "platform/FileRead.h"

#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <cstring>
#include <new>

namespace {

struct DefaultCategory {
    const char* caption;
    int32_t image;
};

constexpr DefaultCategory kDefaults[CWirebenchDoc::kCategoryCount] = {
    {"Miscellaneous", 6}, {"VIP", 2},         {"ModBus", 4}, {"Korvasel", 3}, {"Sisteam", 5},
    {"Ethernet", 7},      {"SYSTEM 21", 8},   {"Ethernet IP", 7}, {"EGD", 7}, {"GCOM", 7},
};

// Object tags of the archive's object stream.
constexpr uint16_t kNewClassTag = 0xFFFF;
constexpr uint16_t kClassTag = 0x8000;
constexpr uint16_t kBigObjectTag = 0x7FFF;
constexpr char kCategoryClass[] = "CInterface";
constexpr uint16_t kCategorySchema = 1;
constexpr uint16_t kMaxClassNameLength = 64;

std::string Printable(const std::string& s)
{
    std::string out = s;
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F)
            c = '?';
    return out;
}

// Reads the object tag before a category. Only a category is allowed there:
// the class itself the first time, a reference to it afterwards. A null
// object or a reference back to a category already read (which would give
// the same category twice) is refused.
void ReadCategoryTag(wb::Archive& ar, std::vector<uint32_t>& classIndices, uint32_t& nextIndex)
{
    const size_t tagAt = ar.Offset();
    uint16_t tag;
    ar >> tag;
    if (tag == kNewClassTag) {
        const size_t schemaAt = ar.Offset();
        uint16_t schema, length;
        ar >> schema >> length;
        if (length == 0 || length > kMaxClassNameLength)
            throw wb::ArchiveError("A class name of " + std::to_string(length) + " characters cannot be right",
                                   schemaAt + 2);
        std::string name(length, '\0');
        ar.Read(name.data(), length);
        if (name != kCategoryClass)
            throw wb::ArchiveError("An object of class \"" + Printable(name) + "\" stands where a category was expected",
                                   tagAt);
        if (schema != kCategorySchema)
            throw wb::ArchiveError("Category schema " + std::to_string(schema) + " is not supported", schemaAt);
        classIndices.push_back(nextIndex++);
    } else if (tag == kBigObjectTag || tag == (kClassTag | kBigObjectTag)) {
        throw wb::ArchiveError("A 32-bit object tag is not supported here", tagAt);
    } else if (tag & kClassTag) {
        const uint32_t index = tag & ~kClassTag;
        if (std::find(classIndices.begin(), classIndices.end(), index) == classIndices.end())
            throw wb::ArchiveError("Class reference " + std::to_string(index) + " names no class read before", tagAt);
    } else if (tag == 0) {
        throw wb::ArchiveError("An empty object stands where a category was expected", tagAt);
    } else {
        throw wb::ArchiveError("A reference to object " + std::to_string(tag) +
                                   " stands where a new category was expected",
                               tagAt);
    }
    ++nextIndex; // the category object itself takes the next index
}

} // namespace

CWirebenchDoc::CWirebenchDoc() = default;

CWirebenchDoc::~CWirebenchDoc()
{
    for (auto& p : m_pInterfaces)
        p.reset();
}

std::unique_ptr<CInterface> CWirebenchDoc::MakeDefaultCategory(int index, bool bLoaded)
{
    const DefaultCategory& d = kDefaults[index];
    return std::make_unique<CInterface>(bLoaded && index == kCategoryS21 ? "System 21" : d.caption, d.image);
}

int32_t CWirebenchDoc::DefaultCategoryImage(int index)
{
    return index >= 0 && index < kCategoryCount ? kDefaults[index].image : kDefaults[kCategoryMisc].image;
}

bool CWirebenchDoc::OnNewDocument()
{
    DeleteContents();
    for (int i = 0; i < kCategoryCount; ++i)
        m_pInterfaces[size_t(i)] = MakeDefaultCategory(i, false);
    AdoptCategories();
    m_bModified = false;
    m_strPathName.clear();
    return true;
}

void CWirebenchDoc::DeleteContents()
{
    if (m_pHost)
        m_pHost->ReleaseModules();
    for (auto& p : m_pInterfaces)
        p.reset();
}

void CWirebenchDoc::AdoptCategories()
{
    for (auto& p : m_pInterfaces)
        if (p)
            p->m_pDocument = this;
}

// ---- the file ---------------------------------------------------------------

void CWirebenchDoc::Serialize(wb::Archive& ar)
{
    if (ar.IsLoading()) {
        Categories loaded = ReadCategories(ar);
        if (!ar.AtEnd())
            ar.Fail(std::to_string(ar.Remaining()) + " bytes follow the end of the document");
        DeleteContents();
        m_pInterfaces = std::move(loaded);
        AdoptCategories();
        return;
    }
    const auto count = uint32_t(std::count_if(m_pInterfaces.begin(), m_pInterfaces.end(),
                                              [](const auto& p) { return p != nullptr; }));
    ar << count;
    bool bClassWritten = false;
    for (auto& p : m_pInterfaces) {
        if (!p)
            continue;
        if (!bClassWritten) {
            ar << kNewClassTag << kCategorySchema << uint16_t(std::strlen(kCategoryClass));
            ar.Write(kCategoryClass, std::strlen(kCategoryClass));
            bClassWritten = true;
        } else {
            ar << uint16_t(kClassTag | 1); // the class is index 1 of the object map
        }
        p->Serialize(ar);
    }
}

CWirebenchDoc::Categories CWirebenchDoc::ReadCategories(wb::Archive& ar)
{
    const size_t countAt = ar.Offset();
    uint32_t count;
    ar >> count;
    if (count > uint32_t(kCategoryCount))
        throw wb::ArchiveError("The file holds " + std::to_string(count) + " categories; at most " +
                                   std::to_string(kCategoryCount) + " are possible",
                               countAt);
    Categories cats;
    std::vector<uint32_t> classIndices;
    uint32_t nextIndex = 1; // index 0 is the null object
    for (uint32_t i = 0; i < count; ++i) {
        ReadCategoryTag(ar, classIndices, nextIndex);
        auto cat = std::make_unique<CInterface>();
        cat->Serialize(ar);
        cats[i] = std::move(cat);
    }
    for (int i = int(count); i < kCategoryCount; ++i)
        cats[size_t(i)] = MakeDefaultCategory(i, true);
    return cats;
}

std::vector<uint8_t> CWirebenchDoc::SaveToBytes()
{
    wb::Archive ar;
    Serialize(ar);
    return ar.Buffer();
}

bool CWirebenchDoc::LoadFromBytes(const uint8_t* data, size_t size, std::string* pError)
{
    try {
        const CProducerIdOnce oneLookup; // the file replaces every EGD module's id
        wb::Archive ar(data, size);
        Serialize(ar);
        return true;
    } catch (const wb::ArchiveError& e) {
        if (pError)
            *pError = std::string("Unexpected file format.\n") + e.what();
    } catch (const std::bad_alloc&) {
        if (pError)
            *pError = "Not enough memory to read the file.";
    }
    return false;
}

// A file error for the user: what failed, the file on a line of its own and
// the reason, so a message box breaks the text between them and never
// inside a phrase.
static std::string FileMessage(const std::string& what, const QString& path, const std::string& reason)
{
    return what + "\n" + path.toStdString() + (reason.empty() ? "" : "\n" + reason);
}

bool CWirebenchDoc::OnOpenDocument(const QString& path, std::string* pError)
{
    std::vector<uint8_t> bytes;
    std::string error;
    if (!wb::ReadRegularFile(QFile::encodeName(path).toStdString(), kMaxDocumentBytes, bytes, error)) {
        if (pError)
            *pError = FileMessage("Cannot open the file", path, error);
        return false;
    }
    std::string detail;
    if (!LoadFromBytes(bytes.data(), bytes.size(), &detail)) {
        // LoadFromBytes says what was wrong; the file is named here.
        if (pError) {
            const size_t nl = detail.find('\n');
            *pError = nl == std::string::npos ? FileMessage(detail, path, {})
                                              : FileMessage(detail.substr(0, nl), path, detail.substr(nl + 1));
        }
        return false;
    }
    m_strPathName = path;
    m_bModified = false;
    return true;
}

bool CWirebenchDoc::OnSaveDocument(const QString& path, std::string* pError)
{
    if (m_pHost && !m_pHost->CommitVisibleForm()) {
        // The file would not hold what the form shows.
        if (pError)
            *pError = FileMessage("The document was not saved", path,
                                  "a field of the shown module holds a value it cannot take");
        return false;
    }
    const std::vector<uint8_t> bytes = SaveToBytes();
    QSaveFile file(path);
    const auto fail = [&](const char* what) {
        if (pError)
            *pError = FileMessage(what, path, file.errorString().toStdString());
        file.cancelWriting();
        return false;
    };
    // Unbuffered, so a short write (disk full, size limit) shows here and not
    // in a flush inside commit() whose failure would not stop the rename.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail("Cannot create the file");
    // A write that stops short (the disk filled up) reports no error; writing
    // the rest then fails with the system's own reason ("No space left on
    // device"), which is what the user gets to read.
    for (qint64 done = 0; done < qint64(bytes.size());) {
        const qint64 n = file.write(reinterpret_cast<const char*>(bytes.data()) + done, qint64(bytes.size()) - done);
        if (n <= 0 || file.error() != QFileDevice::NoError)
            return fail("Cannot write the file");
        done += n;
    }
    if (!file.commit())
        return fail("Cannot save the file");
    m_strPathName = path;
    m_bModified = false;
    return true;
}

// ---- all modules ---------------------------------------------------------------

void CWirebenchDoc::SetAllRunning(bool bRun, CModule* pExcept)
{
    for (auto& cat : m_pInterfaces) {
        if (!cat)
            continue;
        for (int i = 0; i < cat->GetSize(); ++i) {
            CModule* m = cat->GetAt(i);
            if (m == pExcept || (m->m_bRunning != 0) == bRun)
                continue;
            if (bRun)
                m->Start();
            else
                m->Stop();
        }
    }
}

void CWirebenchDoc::StartAllModules(CModule* pExcept) { SetAllRunning(true, pExcept); }

void CWirebenchDoc::StopAllModules(CModule* pExcept) { SetAllRunning(false, pExcept); }
